#include "typing/precise_sleep.hpp"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <thread>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace penwright {
namespace {

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Windows 11 coarsens the timers of a process whose windows are hidden or in the
// background unless it opts out, and Penwright is always in the background while
// it types.
void opt_out_of_timer_throttling() {
    PROCESS_POWER_THROTTLING_STATE state{};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    state.ControlMask = PROCESS_POWER_THROTTLING_EXECUTION_SPEED | PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
    state.StateMask = 0;  // controlled and switched off
    SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state);
}

// The default timer ticks every 15.6 ms; a high-resolution waitable timer (Windows
// 10 1803 and later) wakes within about half a millisecond. Older systems get a
// plain timer and its tick.
UniqueHandle make_timer() {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer == nullptr) timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    return UniqueHandle{timer};
}

}  // namespace

void precise_sleep_until(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    if (steady_clock::now() >= deadline) return;
    opt_out_of_timer_throttling();
    const UniqueHandle timer = make_timer();
    // The timer runs on the interrupt clock and the steady clock on the performance
    // counter, so a wake-up can come a little early: check and wait again.
    for (auto left = deadline - steady_clock::now(); left > 0ns; left = deadline - steady_clock::now()) {
        const auto ticks = duration_cast<duration<LONGLONG, std::ratio<1, 10'000'000>>>(left).count();
        LARGE_INTEGER due;
        due.QuadPart = -std::max<LONGLONG>(ticks, 1);  // negative: relative, in 100 ns units
        if (!timer || !SetWaitableTimerEx(timer.get(), &due, 0, nullptr, nullptr, nullptr, 0)) {
            std::this_thread::sleep_for(left);
            continue;
        }
        WaitForSingleObject(timer.get(), INFINITE);
    }
}

}  // namespace penwright
