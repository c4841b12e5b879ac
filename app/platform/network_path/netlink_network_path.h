// Network path changes on Linux: a change of what the core uses (NetworkSnapshot), watched
// through the kernel's route netlink messages off the main thread and reported on it; when
// no netlink socket can be opened, QNetworkInformation's reachability changes.
#pragma once

#include <memory>

#include <QObject>

#include "network_path.h"
#include "network_watch.h"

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
    void start_information();
    void tell();

    std::function<void()> changed_;
    std::unique_ptr<NetworkWatch> watch_;
    QMetaObject::Connection information_;
};

}  // namespace platform
