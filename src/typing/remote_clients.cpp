#include "typing/remote_clients.hpp"

#include <algorithm>

namespace penwright {
namespace {

enum class Match { Exact, Prefix, Contains };

struct KnownClient {
    std::string_view pattern;  // lower case, without ".exe"
    Match match;
    RemoteClient::Kind kind;
    std::string_view name;
};

using enum RemoteClient::Kind;

// The programs that show a remote desktop or a virtual machine in a window of
// their own. X11 names are WM_CLASS instances or classes; Windows names are
// executables, compared without their ".exe".
constexpr KnownClient KNOWN_CLIENTS[] = {
    // Remote desktops
    {"freerdp", Match::Contains, RemoteDesktop, "FreeRDP"},  // xfreerdp, wlfreerdp, sdl-freerdp, xfreerdp3
    {"mstsc", Match::Exact, RemoteDesktop, "Remote Desktop Connection"},
    {"msrdc", Match::Exact, RemoteDesktop, "Remote Desktop"},
    {"msrdcw", Match::Exact, RemoteDesktop, "Remote Desktop"},
    {"remmina", Match::Contains, RemoteDesktop, "Remmina"},  // remmina, org.remmina.Remmina
    {"rdesktop", Match::Exact, RemoteDesktop, "rdesktop"},
    {"krdc", Match::Exact, RemoteDesktop, "KRDC"},
    {"vinagre", Match::Exact, RemoteDesktop, "Vinagre"},
    {"org.gnome.connections", Match::Exact, RemoteDesktop, "Connections"},
    {"wfica", Match::Prefix, RemoteDesktop, "Citrix Workspace"},  // wfica (Linux), wfica32.exe
    {"cdviewer", Match::Exact, RemoteDesktop, "Citrix Workspace"},
    {"vncviewer", Match::Contains, RemoteDesktop, "VNC Viewer"},  // vncviewer, xtightvncviewer, ssvncviewer, Vncviewer
    {"tvnviewer", Match::Exact, RemoteDesktop, "TightVNC Viewer"},
    {"teamviewer", Match::Exact, RemoteDesktop, "TeamViewer"},
    {"anydesk", Match::Exact, RemoteDesktop, "AnyDesk"},
    {"rustdesk", Match::Exact, RemoteDesktop, "RustDesk"},
    {"nxplayer", Match::Prefix, RemoteDesktop, "NoMachine"},  // nxplayer.bin
    {"remote-viewer", Match::Exact, RemoteDesktop, "Remote Viewer"},
    // Virtual machines
    {"virt-viewer", Match::Exact, VirtualMachine, "Virt Viewer"},
    {"virt-manager", Match::Exact, VirtualMachine, "Virtual Machine Manager"},
    {"qemu", Match::Prefix, VirtualMachine, "QEMU"},  // qemu, qemu-system-x86_64
    {"virtualbox machine", Match::Exact, VirtualMachine, "VirtualBox"},
    {"virtualboxvm", Match::Exact, VirtualMachine, "VirtualBox"},
    {"vmware", Match::Prefix, VirtualMachine, "VMware"},  // vmware, vmware-vmx, Vmware
    {"vmplayer", Match::Exact, VirtualMachine, "VMware"},
    {"vmconnect", Match::Exact, VirtualMachine, "Hyper-V"},
    {"org.gnome.boxes", Match::Exact, VirtualMachine, "Boxes"},
};

bool matches(const KnownClient& client, std::string_view name) {
    switch (client.match) {
        case Match::Exact: return name == client.pattern;
        case Match::Prefix: return name.starts_with(client.pattern);
        case Match::Contains: return name.find(client.pattern) != std::string_view::npos;
    }
    return false;
}

// A program name as the table holds it: lower case, an executable's ".exe" gone.
std::string table_name(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower.ends_with(".exe")) lower.resize(lower.size() - 4);
    return lower;
}

}  // namespace

std::optional<RemoteClient> remote_client(std::span<const std::string> program_names) {
    for (const std::string& program : program_names) {
        const std::string name = table_name(program);
        if (name.empty()) continue;
        const auto* known = std::find_if(std::begin(KNOWN_CLIENTS), std::end(KNOWN_CLIENTS),
                                         [&](const KnownClient& c) { return matches(c, name); });
        if (known != std::end(KNOWN_CLIENTS)) return RemoteClient{known->kind, std::string(known->name)};
    }
    return std::nullopt;
}

}  // namespace penwright
