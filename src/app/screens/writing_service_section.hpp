#pragma once

#include "app/app_state.hpp"

namespace penwright {

// Settings' "Writing service" section: the service, its address and its model, each
// saved to settings.json as it changes and taken by the next run. The model is
// chosen from the list the service gives.
void draw_writing_service_section(AppState& s);

// Asks the chosen service for its models on a worker thread; the list arrives on
// s.models_rx and pump_model_list takes it. A list asked for earlier is dropped.
// While the key is looked for, the list waits for it (load_api_key).
void request_model_list(AppState& s);

// Takes the lists that arrived; true when one did. Called each frame.
bool pump_model_list(AppState& s);

// A list got by other means (Check lists the models to try the key): shown as if
// request_model_list had fetched it.
void take_model_list(AppState& s, std::expected<std::vector<std::string>, std::string> models);

}  // namespace penwright
