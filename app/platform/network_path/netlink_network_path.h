// Network path changes on Linux: the kernel's route netlink messages about links, addresses
// and routes, which report every change the core must re-read its interfaces for; when no
// netlink socket can be opened, QNetworkInformation's reachability changes.
#pragma once

#include <memory>

#include <QObject>

#include "network_path.h"

class QSocketNotifier;

namespace platform {

class NetlinkNetworkPath : public QObject, public NetworkPath {
    Q_OBJECT
public:
    explicit NetlinkNetworkPath(QObject *parent = nullptr);
    ~NetlinkNetworkPath() override;

    void start(std::function<void()> changed) override;
    void cancel() override;
    bool only_loopback() const override;

private:
    void read_netlink();
    void start_information();

    std::function<void()> changed_;
    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QMetaObject::Connection information_;
};

}  // namespace platform
