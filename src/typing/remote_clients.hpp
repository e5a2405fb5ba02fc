#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace penwright {

// A program that shows another computer's screen, or a virtual machine's, in a
// window of its own and passes keys on to it: keyboard keys reach what runs
// there, characters sent as themselves do not.
struct RemoteClient {
    enum class Kind { RemoteDesktop, VirtualMachine };
    Kind kind = Kind::RemoteDesktop;
    std::string name;  // the program's name that matched, without ".exe": "xfreerdp", "mstsc"
};

// The client a window belongs to, by the names the system gives its program (X11:
// WM_CLASS, its instance and its class; Windows: the executable's file name),
// compared without regard to case; nothing for any other program.
std::optional<RemoteClient> remote_client(std::span<const std::string> program_names);

}  // namespace penwright
