#include "typing/remote_clients.hpp"

#include <algorithm>

namespace penwright {
namespace {

enum class Match { Exact, Prefix, Contains };

struct KnownClient {
    std::string_view pattern;  // lower case, without ".exe"
    Match match;
    RemoteClient::Kind kind;
};

using enum RemoteClient::Kind;

// The programs that show a remote desktop or a virtual machine in a window of
// their own. X11 names are WM_CLASS instances or classes; Windows names are
// executables, compared without their ".exe".
constexpr KnownClient KNOWN_CLIENTS[] = {
    // Remote desktops
    {"freerdp", Match::Contains, RemoteDesktop},  // xfreerdp, wlfreerdp, sdl-freerdp, xfreerdp3
    {"mstsc", Match::Exact, RemoteDesktop},
    {"msrdc", Match::Exact, RemoteDesktop},
    {"msrdcw", Match::Exact, RemoteDesktop},
    {"remmina", Match::Contains, RemoteDesktop},  // remmina, org.remmina.Remmina
    {"rdesktop", Match::Exact, RemoteDesktop},
    {"krdc", Match::Exact, RemoteDesktop},
    {"vinagre", Match::Exact, RemoteDesktop},
    {"org.gnome.connections", Match::Exact, RemoteDesktop},
    {"wfica", Match::Prefix, RemoteDesktop},  // wfica (Linux), wfica32.exe
    {"cdviewer", Match::Exact, RemoteDesktop},
    {"vncviewer", Match::Contains, RemoteDesktop},  // vncviewer, xtightvncviewer, ssvncviewer, Vncviewer
    {"tvnviewer", Match::Exact, RemoteDesktop},
    {"teamviewer", Match::Exact, RemoteDesktop},
    {"anydesk", Match::Exact, RemoteDesktop},
    {"rustdesk", Match::Exact, RemoteDesktop},
    {"nxplayer", Match::Prefix, RemoteDesktop},  // nxplayer.bin
    {"remote-viewer", Match::Exact, RemoteDesktop},
    // Virtual machines
    {"virt-viewer", Match::Exact, VirtualMachine},
    {"virt-manager", Match::Exact, VirtualMachine},
    {"qemu", Match::Prefix, VirtualMachine},  // qemu, qemu-system-x86_64
    {"virtualbox machine", Match::Exact, VirtualMachine},
    {"virtualboxvm", Match::Exact, VirtualMachine},
    {"vmware", Match::Prefix, VirtualMachine},  // vmware, vmware-vmx, Vmware
    {"vmplayer", Match::Exact, VirtualMachine},
    {"vmconnect", Match::Exact, VirtualMachine},
    {"org.gnome.boxes", Match::Exact, VirtualMachine},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool matches(const KnownClient& client, std::string_view name) {
    switch (client.match) {
        case Match::Exact: return name == client.pattern;
        case Match::Prefix: return name.starts_with(client.pattern);
        case Match::Contains: return name.find(client.pattern) != std::string_view::npos;
    }
    return false;
}

// A program name without an executable's ".exe".
std::string_view without_exe(std::string_view name) {
    constexpr std::string_view EXE = ".exe";
    if (name.size() < EXE.size()) return name;
    const std::string_view tail = name.substr(name.size() - EXE.size());
    const bool exe = std::equal(tail.begin(), tail.end(), EXE.begin(), [](char a, char b) { return lower(a) == b; });
    return exe ? name.substr(0, name.size() - EXE.size()) : name;
}

}  // namespace

std::optional<RemoteClient> remote_client(std::span<const std::string> program_names) {
    for (const std::string& program : program_names) {
        const std::string_view name = without_exe(program);
        std::string table_name(name);
        std::ranges::transform(table_name, table_name.begin(), lower);
        if (table_name.empty()) continue;
        const auto* known =
            std::ranges::find_if(KNOWN_CLIENTS, [&](const KnownClient& c) { return matches(c, table_name); });
        if (known != std::end(KNOWN_CLIENTS)) return RemoteClient{known->kind, std::string(name)};
    }
    return std::nullopt;
}

}  // namespace penwright
