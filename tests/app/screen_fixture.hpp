#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/screens/widgets.hpp"
#include "profile/profile_store.hpp"
#include "test_environment.hpp"
#include "ui_driver.hpp"

namespace penwright::testing {

// "w1 w2 ... wn"
inline std::string words(int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += (i > 1 ? " w" : "w") + std::to_string(i);
    return out;
}

inline UserProfile profile(std::string first, std::string last, std::string extra_info = {}) {
    UserProfile p;
    p.first_name = std::move(first);
    p.last_name = std::move(last);
    p.extra_info = std::move(extra_info);
    return p;
}

// Text of a disabled widget: the text colour dimmed by the style's DisabledAlpha.
inline ImU32 dimmed_text_colour() {
    ImVec4 c = ImGui::GetStyle().Colors[ImGuiCol_Text];
    c.w *= ImGui::GetStyle().DisabledAlpha;
    return ImGui::ColorConvertFloat4ToU32(c);
}

// The program as a user meets it: a data folder of its own in a temporary folder,
// the state built by the start-up code, and frames drawn by the headless driver.
class ScreenTest : public ::testing::Test {
protected:
    ScratchFolder temp;
    ScopedEnv xdg{"XDG_CONFIG_HOME", temp.path().string()};
    ScopedEnv home{"HOME", (temp.path() / "home").string()};
    // No test reaches the keyring of the session it runs in.
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp.path() / "no-bus").string()};
    ScopedEnv key{"ANTHROPIC_API_KEY", "test-key"};
    UiDriver ui;
    AppState s = AppState::create();

    void SetUp() override { ui.show(s); }

    // A new start of the program with what is on disk now.
    void restart() { s = AppState::create(); }

    void open(Screen screen) {
        s.flow.screen = screen;
        ui.frame();
    }

    void click(std::string_view text) {
        ASSERT_TRUE(ui.click_text(text)) << "no visible \"" << text << "\" in:\n" << ui.screen_text();
    }

    // A run in `phase`, as its workers would have brought it there; none runs.
    penwright::Run& enter(RunPhase phase) {
        s.runs.current.emplace();
        s.runs.current->number = 1;
        s.runs.current->phase = phase;
        // A countdown entered here has just begun: one long over would start the
        // generation on the next frame.
        s.runs.current->started = std::chrono::steady_clock::now();
        return *s.runs.current;
    }
    bool in(RunPhase phase) const { return s.runs.current && s.runs.current->phase == phase; }

    std::filesystem::path data_folder() const { return temp.path() / "Penwright"; }
    std::filesystem::path profile_file() const { return data_folder() / "penwright_profile.json"; }
    std::filesystem::path marker_file() const { return data_folder() / ".first_run_complete"; }

    // Makes every later write of `path` fail, also for root: a folder stands in its place.
    void block(const std::filesystem::path& path) {
        std::filesystem::remove(path);
        std::filesystem::create_directories(path / "in-the-way");
    }
    void unblock(const std::filesystem::path& path) { std::filesystem::remove_all(path); }

    ImU32 text_colour() const { return style_colour(ImGuiCol_Text); }

    const DrawnText& shown(std::string_view text) {
        const DrawnText* t = ui.find(text);
        if (t == nullptr) {
            ADD_FAILURE() << "no visible \"" << text << "\" in:\n" << ui.screen_text();
            static const DrawnText none{};
            return none;
        }
        return *t;
    }
};

}  // namespace penwright::testing
