/*
 * Builds the window's state in two steps. The constructor hands `wake` to the service and the runs
 * and readies HTTP; create() then fills in what is kept on disk and picks the first screen.
 * Unusable settings or history become a message in s.error, and the start goes on.
 */
#include "app/app_state.hpp"

#include "app/service/api_key_actions.hpp"
#include "app/service/settings_store.hpp"
#include "common/log.hpp"
#include "generation/http_client.hpp"
#include "history/run_history.hpp"
#include "profile/data_folder.hpp"
#include "profile/profile_store.hpp"

namespace penwright {

AppState::AppState(const std::function<void()>& wake) : service(wake), runs(wake) {
    // Here, on the GUI thread, before any generation worker can need it.
    prepare_http_client();
}

AppState AppState::create(std::function<void()> wake) {
    AppState s{wake};
    s.profile = load_profile();
    LoadedSettings loaded = load_settings();
    // Must come before open_history, which takes keep_history and keep_days from here; otherwise
    // the start-up values would decide what is kept.
    s.service.settings = loaded.settings;
    if (loaded.notice) show_trouble(s.error, Trouble::SettingsFileSetAside, std::move(*loaded.notice));
    if (auto set_aside = open_history(s.history, history_path(), s.service.settings.keep_history,
                                      s.service.settings.keep_days, unix_now()))
        show_trouble(s.error, Trouble::HistorySetAside, std::move(*set_aside));
    const bool first_run = !first_run_complete();
    log().info("Is first run: {}", first_run ? "true" : "false");
    s.flow.screen = first_run ? Screen::Welcome : Screen::Main;
    load_api_key(s.service);
    s.desktop.typing_route = find_typing_route(s.desktop.own_window_focused);
    return s;
}

}  // namespace penwright
