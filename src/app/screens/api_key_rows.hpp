#pragma once

namespace penwright {

struct AppState;

// Makes the service's key the run's key: its environment variable's at once, else
// the one kept in the keyring or its file, found on a worker thread (a locked
// keyring waits for its password) and taken by pump_key_rows. At start and
// whenever the service changes. Never logs the key.
void load_api_key(AppState& s);

// The key rows of the writing service: where the run's key comes from (only its
// last four characters are ever shown), a masked field that takes a paste, and
// Save, Check and Remove; Save and Remove ask the keyring on a worker thread,
// the buttons disabled meanwhile. Where no keyring answers they say so and offer
// the file only the user can read.
void draw_api_key_rows(AppState& s);

// Takes the answers of the key rows' workers: a finished Check, and the keyring's
// Find, Save or Remove. Called once per frame, so each answer shows wherever the
// user has gone meanwhile.
void pump_key_rows(AppState& s);

}  // namespace penwright
