#include "netlink_network_path.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <QLoggingCategory>
#include <QNetworkInformation>

namespace platform {

Q_LOGGING_CATEGORY(network_log, "mavrole.network", QtInfoMsg)

NetlinkNetworkPath::NetlinkNetworkPath(QObject *parent) : QObject(parent) {}

NetlinkNetworkPath::~NetlinkNetworkPath() { cancel(); }

void NetlinkNetworkPath::start(std::function<void()> changed) {
    cancel();
    changed_ = std::move(changed);
    // The watch calls from its own thread; the report goes to the main thread, where cancel
    // clears changed_ before a report still queued arrives.
    watch_ = NetworkWatch::start(
        [this] { QMetaObject::invokeMethod(this, &NetlinkNetworkPath::tell, Qt::QueuedConnection); });
    if (!watch_) start_information();
}

void NetlinkNetworkPath::tell() {
    if (changed_) changed_();
}

void NetlinkNetworkPath::start_information() {
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        auto *info = QNetworkInformation::instance();
        information_ =
            connect(info, &QNetworkInformation::reachabilityChanged, this, &NetlinkNetworkPath::tell);
        qCDebug(network_log) << "watching the network through" << info->backendName();
        return;
    }
    qCWarning(network_log) << "no network change reports";
}

void NetlinkNetworkPath::cancel() {
    changed_ = nullptr;
    if (information_) disconnect(information_);
    watch_.reset();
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
