// What of the network the core depends on, as its discovery finds it: the IPv4 addresses
// of the interfaces that are up (loopback's left out, carrier ignored), and the IPv4 default
// routes. The kernel sends route netlink messages for much else (IPv6 addresses and their
// lifetimes, link aliases and statistics, routes to other networks, address-less veth pairs
// coming and going, a container bridge's carrier as its ports come and go); each told to the
// core as a change restarts discovery and brings every session's time-out closer, so only a
// change of this snapshot is one. A carrier blip on the LAN link is none either: the session
// outlives it, and a new lease after it changes the address.
#pragma once

#include <cstdint>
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

    // Equal when the core would find the same: an interface that is down, or has no IPv4
    // address, counts for nothing.
    friend bool operator==(const NetworkSnapshot &a, const NetworkSnapshot &b);

private:
    using Address = std::tuple<int, std::uint32_t, int>;  // interface, address, prefix length
    using Route =
        std::tuple<std::uint32_t, std::uint32_t, int, std::uint32_t>;  // table, metric, interface, gateway

    std::set<Address> used_addresses() const;
    void add_link(const nlmsghdr &message);
    void add_address(const nlmsghdr &message);
    void add_route(const nlmsghdr &message);

    std::set<int> up_;  // the interfaces that are up
    std::set<Address> addresses_;
    std::set<Route> default_routes_;
};

// The kernel's present snapshot, read by dumps over a route netlink socket of its own (a
// few system calls; the caller's thread waits for them). Nothing when the dumps fail.
std::optional<NetworkSnapshot> read_network_snapshot();

}  // namespace platform
