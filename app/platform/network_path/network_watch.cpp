#include "network_watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

std::unique_ptr<NetworkWatch> NetworkWatch::start(std::function<void()> changed) {
    int messages = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (messages < 0) return nullptr;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    int stop = -1;
    if (::bind(messages, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        (stop = ::eventfd(0, EFD_CLOEXEC)) < 0) {
        ::close(messages);
        return nullptr;
    }
    // Read here, after subscribing: what the caller reads of the network next is this or
    // newer, and a change from now on is among the messages.
    auto first = read_network_snapshot();
    return std::unique_ptr<NetworkWatch>(
        new NetworkWatch(messages, stop, std::move(first), std::move(changed)));
}

NetworkWatch::NetworkWatch(int messages, int stop, std::optional<NetworkSnapshot> first,
                           std::function<void()> changed)
    : messages_(messages),
      stop_(stop),
      changed_(std::move(changed)),
      thread_([this, first = std::move(first)]() mutable { run(std::move(first)); }) {}

NetworkWatch::~NetworkWatch() {
    const std::uint64_t one = 1;
    while (::write(stop_, &one, sizeof one) < 0 && errno == EINTR) {}
    thread_.join();
    ::close(messages_);
    ::close(stop_);
}

void NetworkWatch::run(std::optional<NetworkSnapshot> last) {
    pthread_setname_np(pthread_self(), "mavrole-network");
    pollfd waits[2] = {{messages_, POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waits[1].revents) return;
        // The messages only wake this thread; the snapshot says what changed. ENOBUFS (some
        // were lost) needs nothing else for the same reason.
        alignas(nlmsghdr) char buffer[8192];
        for (;;) {
            ssize_t n = ::recv(messages_, buffer, sizeof buffer, 0);
            if (n > 0 || (n < 0 && (errno == EINTR || errno == ENOBUFS))) continue;
            break;
        }
        auto now = read_network_snapshot();
        if (!now || !last || *now != *last) changed_();
        if (now) last = std::move(now);
    }
}

}  // namespace platform
