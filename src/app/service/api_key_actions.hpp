#pragma once

namespace penwright {

struct WritingService;

// What the key rows do with the service's key, each on a worker thread where it
// asks the keyring or the service (a locked keyring waits for its password), and
// what comes back taken by pump_key_answers. Never logs the key.

// Makes the service's key the run's key: its environment variable's at once, else
// the one kept in the keyring or its file, found on a worker. At start and
// whenever the service changes.
void load_api_key(WritingService& w);

// Keeps the key in the field in the keyring; the run's key once it is stored.
void save_key(WritingService& w);
// Where no keyring answers: keeps it in a file only the user can read.
void keep_key_in_file(WritingService& w);
// Removes the saved key from the keyring and its file.
void remove_saved_key(WritingService& w);
// Asks the service for its models with the key in the field, or with the run's
// key when the field is empty.
void check_key(WritingService& w);

// Takes the answers of the key's workers: a finished Check, and the keyring's
// Find, Save or Remove. Called once per frame, so each answer shows wherever the
// user has gone meanwhile.
void pump_key_answers(WritingService& w);

}  // namespace penwright
