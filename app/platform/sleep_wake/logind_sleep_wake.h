// Sleep and wake from logind's PrepareForSleep signal on the system bus. While awake the
// program holds a delay lock on sleep (Inhibit "sleep" in "delay" mode: a file descriptor),
// so logind waits for the sleep work before it suspends, at most its InhibitDelayMaxSec;
// the lock goes once the work is done and is taken again on waking. Without a system bus
// nothing is reported, without logind no lock is held (each said once in the log).
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <cstdint>

#include "sleep_wake.h"

namespace platform {

class LogindSleepWake : public QObject, public SleepWake {
    Q_OBJECT
public:
    // `system_bus` is where logind is found (tests hand in a private bus).
    explicit LogindSleepWake(std::function<QDBusConnection()> system_bus = &QDBusConnection::systemBus,
                             QObject *parent = nullptr);
    ~LogindSleepWake() override;
    void start(std::function<void(Done done)> will_sleep, std::function<void()> did_wake) override;
    // logind's list of locks: a delay lock on sleep held by another process.
    void others_delaying(std::function<void(bool)> answer) override;

    // Whether the delay lock is held now.
    bool holdsLock() const { return lock_ >= 0; }

    static constexpr int call_timeout_ms = 2000;

private slots:
    void prepare_for_sleep(bool sleeping);

private:
    void take_lock();
    void release_lock();

    std::function<QDBusConnection()> systemBusOf_;
    QDBusConnection bus_{QString()};
    std::function<void(Done)> will_sleep_;
    std::function<void()> did_wake_;
    int lock_ = -1;
    bool asking_ = false;
    bool sleeping_ = false;
    // This sleep's work is done.
    bool ready_ = false;
    // Counts the sleeps: the work of an earlier one that ends late lets go of nothing.
    std::uint64_t sleeps_ = 0;
    bool toldNoLock_ = false;
};

}  // namespace platform
