#pragma once

#include <functional>
#include <string>

#include "app/desktop/desktop_link.hpp"
#include "app/error_line.hpp"
#include "app/history/kept_runs.hpp"
#include "app/run/runs.hpp"
#include "app/screen_flow.hpp"
#include "app/service/writing_service.hpp"
#include "generation/system_prompt.hpp"
#include "profile/user_profile.hpp"

namespace penwright {

// The whole state of the window, in parts with one owner each: the screens move
// the flow, the profile and the instructions are the user's texts, the service
// room keeps the writing service, the run controller the runs, the history room
// the kept runs and saved instructions, the window the
// desktop link, and error_line.cpp says what the red line shows. A screen takes
// the parts it draws; the run controller and the frame update take the whole.
struct AppState {
    ScreenFlow flow;
    UserProfile profile;
    std::string instructions;
    std::string system_prompt = DEFAULT_SYSTEM_PROMPT;
    WritingService service;
    Runs runs;
    KeptRuns history;
    DesktopLink desktop;
    ErrorLine error;

    // A state with start-up values and fresh channels (each send calls `wake`,
    // which may be empty); nothing is loaded.
    explicit AppState(const std::function<void()>& wake = {});

    // Builds the start-up state: the profile from disk, the first screen from the
    // first-run marker, the settings file (an unusable one is set aside and the
    // error line says so), the API key from the environment, or else from the
    // keyring or its file on a worker (load_api_key), and the typing route. The
    // style and the display scale are the window's (WindowScale).
    static AppState create(std::function<void()> wake = {});
};

}  // namespace penwright
