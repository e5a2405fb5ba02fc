#pragma once

// fake_portal.py, started by the test on the private session bus that
// dbus-run-session gives it, and the test's own line to it: its settings, and
// what it was asked.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>

namespace penwright::testing {

class FakePortal {
public:
    // Starts the stand-in; returns once it owns the portal's name.
    static pid_t start(const char* script) {
        int out[2];
        if (::pipe(out) != 0) return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::execl("/usr/bin/python3", "python3", script, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        char line[16] = {};
        FILE* from = ::fdopen(out[0], "r");
        const bool ready = std::fgets(line, sizeof(line), from) != nullptr && std::string(line) == "ready\n";
        std::fclose(from);
        if (!ready) {
            stop(pid);
            return -1;
        }
        return pid;
    }
    static void stop(pid_t pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }

    FakePortal() { EXPECT_GE(sd_bus_open_user(&bus_), 0); }
    ~FakePortal() { sd_bus_flush_close_unref(bus_); }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    // The remote-desktop portal's version and its answer to Start (0 allowed, 1 declined, 99 never).
    void configure(std::uint32_t version, std::uint32_t start_answer) {
        call("Configure", "uu", version, start_answer);
    }
    // How the shortcuts portal behaves ("bind", "create" as Plasma 5, "absent"), its
    // answer to BindShortcuts, and the key it names for a bound shortcut.
    void configure_shortcuts(const char* mode, std::uint32_t bind_answer, const char* trigger) {
        call("ConfigureShortcuts", "sus", mode, bind_answer, trigger);
    }
    // The user presses the shortcut with this id.
    void press(const char* shortcut) { call("Press", "s", shortcut); }

    // What the stand-in was asked since the last look, and the sessions it holds.
    nlohmann::json take_calls() {
        sd_bus_message* reply = nullptr;
        EXPECT_GE(sd_bus_call_method(bus_, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                     "org.penwright.FakePortal", "TakeCalls", nullptr, &reply, ""),
                  0);
        const char* text = "{}";
        sd_bus_message_read(reply, "s", &text);
        auto json = nlohmann::json::parse(text);
        sd_bus_message_unref(reply);
        return json;
    }
    // The calls taken until no session is open any more, or as they stand after
    // `limit`: a program closes a session without waiting for the answer, so its
    // Close may reach the portal after a question of the test's own.
    nlohmann::json take_calls_once_closed(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        nlohmann::json all = take_calls();
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!all["open_sessions"].empty() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            nlohmann::json more = take_calls();
            for (auto& c : more["calls"]) all["calls"].push_back(c);
            all["open_sessions"] = more["open_sessions"];
        }
        return all;
    }

    static nlohmann::json call_named(const nlohmann::json& calls, const std::string& method) {
        for (const auto& c : calls["calls"])
            if (c["method"] == method) return c;
        return nullptr;
    }

private:
    template <typename... Args>
    void call(const char* method, const char* signature, Args... args) {
        EXPECT_GE(sd_bus_call_method(bus_, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                     "org.penwright.FakePortal", method, nullptr, nullptr, signature, args...),
                  0)
            << method;
    }

    sd_bus* bus_ = nullptr;
};

}  // namespace penwright::testing
