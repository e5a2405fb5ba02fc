#pragma once

namespace penwright {

struct WritingService;

// The key rows of the writing service: where the run's key comes from (only its
// last four characters are ever shown), a masked field that takes a paste, and
// Save, Check and Remove; Save and Remove ask the keyring on a worker thread
// (api_key_actions.hpp), the buttons disabled meanwhile. Where no keyring answers
// they say so and offer the file only the user can read.
void draw_api_key_rows(WritingService& w);

}  // namespace penwright
