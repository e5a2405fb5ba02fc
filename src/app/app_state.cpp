#include "app/app_state.hpp"

#include "app/desktop/desktop.hpp"
#include "app/screens/api_key_rows.hpp"
#include "app/service/settings_store.hpp"
#include "common/log.hpp"
#include "generation/http_client.hpp"
#include "profile/data_folder.hpp"
#include "profile/profile_store.hpp"
#include "typing/keyboard.hpp"

namespace penwright {

namespace app_state_detail {

template <typename T>
struct ChannelEnds {
    Sender<T> tx;
    Receiver<T> rx;
};

template <typename T>
ChannelEnds<T> channel(const std::function<void()>& wake) {
    auto [tx, rx] = make_channel<T>(wake);
    return {std::move(tx), std::move(rx)};
}

// Both ends of each channel, so the constructor can move each into place.
struct Channels {
    ChannelEnds<TypingReport> report;
    ChannelEnds<RunResult> result;
    ChannelEnds<ModelListResult> models;
    ChannelEnds<KeyCheckResult> key_check;
    ChannelEnds<KeyringCallResult> keyring;
};

Channels make_channels(const std::function<void()>& wake) {
    return {channel<TypingReport>(wake), channel<RunResult>(wake), channel<ModelListResult>(wake),
            channel<KeyCheckResult>(wake), channel<KeyringCallResult>(wake)};
}

}  // namespace app_state_detail

AppState::AppState(const std::function<void()>& wake) : AppState(app_state_detail::make_channels(wake)) {}

AppState::AppState(app_state_detail::Channels&& c)
    : key(std::move(c.key_check.tx), std::move(c.key_check.rx), std::move(c.keyring.tx), std::move(c.keyring.rx)),
      report_tx(std::move(c.report.tx)),
      report_rx(std::move(c.report.rx)),
      result_tx(std::move(c.result.tx)),
      result_rx(std::move(c.result.rx)),
      models_tx(std::move(c.models.tx)),
      models_rx(std::move(c.models.rx)) {
    // Here, on the GUI thread, before any generation worker can need it.
    prepare_http_client();
}

AppState AppState::create(std::function<void()> wake) {
    AppState s{wake};
    s.profile = load_profile();
    LoadedSettings loaded = load_settings();
    s.settings = loaded.settings;
    s.error_message = std::move(loaded.notice);
    const bool first_run = !first_run_complete();
    log().info("Is first run: {}", first_run ? "true" : "false");
    s.screen = first_run ? Screen::Welcome : Screen::Main;
    use_service_settings(s);
    s.typing_route = find_typing_route(s.own_window_focused);
    return s;
}

void use_service_settings(AppState& s) {
    const ApiConfig chosen = api_config_with_environment(s.settings.service, s.settings.base_url, s.settings.model);
    s.api_config.service = chosen.service;
    s.api_config.base_url = chosen.base_url;
    s.api_config.model = chosen.model;
    load_api_key(s);
}

}  // namespace penwright
