#include "network_snapshot.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::uint32_t u32(const rtattr *attribute) {
    std::uint32_t value = 0;
    if (RTA_PAYLOAD(attribute) >= sizeof value) std::memcpy(&value, RTA_DATA(attribute), sizeof value);
    return value;
}

// Calls f(attribute) for each attribute in [first, first + length).
template <typename F>
void each_attribute(const rtattr *first, int length, F f) {
    for (const rtattr *a = first; RTA_OK(a, length); a = RTA_NEXT(a, length)) f(a);
}

}  // namespace

void NetworkSnapshot::add(const nlmsghdr &message) {
    switch (message.nlmsg_type) {
    case RTM_NEWLINK: add_link(message); break;
    case RTM_NEWADDR: add_address(message); break;
    case RTM_NEWROUTE: add_route(message); break;
    default: break;
    }
}

void NetworkSnapshot::add_link(const nlmsghdr &message) {
    if (message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
    const auto *link = static_cast<const ifinfomsg *>(NLMSG_DATA(&message));
    if (link->ifi_flags & IFF_UP) up_.insert(link->ifi_index);
}

void NetworkSnapshot::add_address(const nlmsghdr &message) {
    if (message.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
    const auto *address = static_cast<const ifaddrmsg *>(NLMSG_DATA(&message));
    if (address->ifa_family != AF_INET) return;
    // IFA_LOCAL is this computer's own address; IFA_ADDRESS is the far end's on a
    // point-to-point link, and the same as IFA_LOCAL elsewhere.
    std::optional<std::uint32_t> local, any;
    each_attribute(IFA_RTA(address), static_cast<int>(IFA_PAYLOAD(&message)), [&](const rtattr *a) {
        if (a->rta_type == IFA_LOCAL) local = u32(a);
        if (a->rta_type == IFA_ADDRESS) any = u32(a);
    });
    if (!local) local = any;
    if (local) addresses_.emplace(static_cast<int>(address->ifa_index), *local, address->ifa_prefixlen);
}

void NetworkSnapshot::add_route(const nlmsghdr &message) {
    if (message.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
    const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(&message));
    if (route->rtm_family != AF_INET || route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST ||
        (route->rtm_flags & RTM_F_CLONED))
        return;
    std::uint32_t table = route->rtm_table, metric = 0, gateway = 0;
    int interface = 0;
    const rtattr *multipath = nullptr;
    each_attribute(RTM_RTA(route), static_cast<int>(RTM_PAYLOAD(&message)), [&](const rtattr *a) {
        switch (a->rta_type) {
        case RTA_TABLE: table = u32(a); break;
        case RTA_PRIORITY: metric = u32(a); break;
        case RTA_OIF: interface = static_cast<int>(u32(a)); break;
        case RTA_GATEWAY: gateway = u32(a); break;
        case RTA_MULTIPATH: multipath = a; break;
        default: break;
        }
    });
    if (!multipath) {
        default_routes_.emplace(table, metric, interface, gateway);
        return;
    }
    // A route over several next hops: each is a way out.
    const auto *hop = static_cast<const rtnexthop *>(RTA_DATA(multipath));
    for (int left = static_cast<int>(RTA_PAYLOAD(multipath)); RTNH_OK(hop, left);
         left -= RTNH_ALIGN(hop->rtnh_len), hop = RTNH_NEXT(hop)) {
        std::uint32_t hop_gateway = 0;
        each_attribute(RTNH_DATA(hop), static_cast<int>(hop->rtnh_len - sizeof(rtnexthop)),
                       [&](const rtattr *a) {
                           if (a->rta_type == RTA_GATEWAY) hop_gateway = u32(a);
                       });
        default_routes_.emplace(table, metric, hop->rtnh_ifindex, hop_gateway);
    }
}

std::set<NetworkSnapshot::Address> NetworkSnapshot::used_addresses() const {
    std::set<Address> used;
    std::copy_if(addresses_.begin(), addresses_.end(), std::inserter(used, used.end()),
                 [this](const Address &a) {
                     // Discovery leaves loopback's addresses (127/8) out.
                     return up_.contains(std::get<0>(a)) && (ntohl(std::get<1>(a)) >> 24) != 127;
                 });
    return used;
}

bool operator==(const NetworkSnapshot &a, const NetworkSnapshot &b) {
    return a.default_routes_ == b.default_routes_ && a.used_addresses() == b.used_addresses();
}

namespace {

enum class Dump { done, interrupted, failed };

// One dump request and its answer, each message handed to the snapshot.
Dump dump(int fd, std::uint16_t type, unsigned char family, std::uint32_t sequence, NetworkSnapshot &into) {
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.rtgen_family = family;
    if (::send(fd, &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request)) return Dump::failed;
    std::vector<char> buffer(64 * 1024);
    bool interrupted = false;
    for (;;) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Dump::failed;
        int left = static_cast<int>(n);
        for (auto *m = reinterpret_cast<const nlmsghdr *>(buffer.data()); NLMSG_OK(m, left);
             m = NLMSG_NEXT(m, left)) {
            if (m->nlmsg_seq != sequence) continue;
            // The dump ran while the tables changed: its parts may not fit together.
            if (m->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
            if (m->nlmsg_type == NLMSG_DONE) return interrupted ? Dump::interrupted : Dump::done;
            if (m->nlmsg_type == NLMSG_ERROR) return Dump::failed;
            into.add(*m);
        }
    }
}

}  // namespace

std::optional<NetworkSnapshot> read_network_snapshot() {
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return std::nullopt;
    // The kernel answers at once; the bound only keeps a stuck answer from holding the caller.
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::optional<NetworkSnapshot> result;
    std::uint32_t sequence = 0;
    for (int attempt = 0; attempt < 3 && !result; ++attempt) {
        NetworkSnapshot snapshot;
        Dump outcome = Dump::done;
        for (auto [type, family] : {std::pair<std::uint16_t, unsigned char>{RTM_GETLINK, AF_UNSPEC},
                                    {RTM_GETADDR, AF_INET},
                                    {RTM_GETROUTE, AF_INET}}) {
            outcome = dump(fd, type, family, ++sequence, snapshot);
            if (outcome != Dump::done) break;
        }
        if (outcome == Dump::failed) break;
        if (outcome == Dump::done) result = std::move(snapshot);
    }
    ::close(fd);
    return result;
}

}  // namespace platform
