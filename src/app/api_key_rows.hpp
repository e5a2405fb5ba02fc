#pragma once

namespace penwright {

struct AppState;

// Finds the key of the service in s.key (find_api_key) and makes it the run's
// key; at start and whenever the service changes. Never logs the key.
void load_api_key(AppState& s);

// The key rows of the writing service: where the run's key comes from (only its
// last four characters are ever shown), a masked field that takes a paste, and
// Save, Check and Remove. Where no keyring answers they say so and offer the
// file only the user can read.
void draw_api_key_rows(AppState& s);

// Takes the answer of a finished Check; called once per frame, so the answer
// shows wherever the user has gone meanwhile.
void pump_key_check(AppState& s);

}  // namespace penwright
