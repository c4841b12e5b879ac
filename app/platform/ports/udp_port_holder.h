// Who holds a local UDP port in this network namespace, as the kernel's socket tables
// (/proc/net/udp and /proc/net/udp6) and this user's processes tell it: for saying why a
// port could not be opened. Reads files under /proc and the user database, so it is
// called off the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct PortHolder {
    enum class Kind {
        unknown,       // the tables could not be read
        nobody,        // no socket has the port now
        this_user,     // a socket of the user this program runs as
        this_process,  // a socket of this very process (a core that has not let go of it yet)
        other_user,    // a socket of another user
    };
    Kind kind = Kind::unknown;
    unsigned uid = 0;
    std::string user = {};  // another user's login name, when the user database has one
    // For this user's socket: the process that has it open, when found, and its name as
    // the process list shows it (/proc/PID/comm).
    std::optional<int> pid = {};
    std::string program = {};
    friend bool operator==(const PortHolder &, const PortHolder &) = default;
};

PortHolder udp_port_holder(std::uint16_t port);

// One socket of a table's text that is bound to the port asked for.
struct PortSocket {
    unsigned uid = 0;
    unsigned long inode = 0;
    friend bool operator==(const PortSocket &, const PortSocket &) = default;
};
// The sockets bound to `port` (any local address) in the text of /proc/net/udp or udp6.
std::vector<PortSocket> sockets_on_port(std::string_view table, std::uint16_t port);

}  // namespace platform
