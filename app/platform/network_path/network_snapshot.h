// What of the network the core depends on: the IPv4 addresses of the interfaces that are up,
// which interfaces are up and have their carrier, and the IPv4 default routes. The kernel
// sends route netlink messages for much else (IPv6 addresses and their lifetimes, link
// aliases and statistics, routes to other networks); each told to the core as a change
// restarts discovery and brings every session's time-out closer, so only a change of this
// snapshot is one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>

struct nlmsghdr;

namespace platform {

class NetworkSnapshot {
public:
    // Takes in one message of a link, IPv4 address or IPv4 route dump; anything else is
    // left out.
    void add(const nlmsghdr &message);

    // Equal when the core would find the same: addresses of interfaces that are down count
    // for nothing.
    friend bool operator==(const NetworkSnapshot &a, const NetworkSnapshot &b);

private:
    using Address = std::tuple<int, std::uint32_t, int>;  // interface, address, prefix length
    using Route =
        std::tuple<std::uint32_t, std::uint32_t, int, std::uint32_t>;  // table, metric, interface, gateway

    std::set<Address> used_addresses() const;
    void add_link(const nlmsghdr &message);
    void add_address(const nlmsghdr &message);
    void add_route(const nlmsghdr &message);

    std::map<int, bool> up_;  // the interfaces that are up, whether each has its carrier
    std::set<Address> addresses_;
    std::set<Route> default_routes_;
};

// The kernel's present snapshot, read by dumps over a route netlink socket of its own (a
// few system calls; the caller's thread waits for them). Nothing when the dumps fail.
std::optional<NetworkSnapshot> read_network_snapshot();

}  // namespace platform
