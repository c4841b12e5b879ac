#include "netlink_network_path.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QSocketNotifier>

namespace platform {

Q_LOGGING_CATEGORY(network_log, "mavrole.network", QtInfoMsg)

NetlinkNetworkPath::NetlinkNetworkPath(QObject *parent) : QObject(parent) {}

NetlinkNetworkPath::~NetlinkNetworkPath() { cancel(); }

void NetlinkNetworkPath::start(std::function<void()> changed) {
    cancel();
    changed_ = std::move(changed);
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) {
        start_information();
        return;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR;
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        qCWarning(network_log) << "no network change reports:" << strerror(errno);
        ::close(fd_);
        fd_ = -1;
        start_information();
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &NetlinkNetworkPath::read_netlink);
}

void NetlinkNetworkPath::start_information() {
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        auto *info = QNetworkInformation::instance();
        information_ = connect(info, &QNetworkInformation::reachabilityChanged, this, [this] {
            if (changed_) changed_();
        });
        qCDebug(network_log) << "watching the network through" << info->backendName();
        return;
    }
    qCWarning(network_log) << "no network change reports";
}

void NetlinkNetworkPath::read_netlink() {
    // Drain everything queued; one report per wake-up is enough, the receiver debounces.
    alignas(nlmsghdr) char buffer[8192];
    bool any = false;
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // ENOBUFS: messages were lost, which still means something changed.
        if (n < 0 && errno == ENOBUFS) {
            any = true;
            continue;
        }
        break;
    }
    if (any && changed_) changed_();
}

void NetlinkNetworkPath::cancel() {
    changed_ = nullptr;
    if (information_) disconnect(information_);
    delete notifier_;
    notifier_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool NetlinkNetworkPath::only_loopback() const {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return false;  // unknown: keep the usual advice
    bool other = false;
    for (const ifaddrs *a = list; a && !other; a = a->ifa_next) {
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
        other = a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6;
    }
    freeifaddrs(list);
    return !other;
}

}  // namespace platform
