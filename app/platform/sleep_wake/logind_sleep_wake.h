// Sleep and wake from logind's PrepareForSleep signal on the system bus; nothing when there
// is no system bus or no logind.
#pragma once

#include <QObject>

#include "sleep_wake.h"

namespace platform {

class LogindSleepWake : public QObject, public SleepWake {
    Q_OBJECT
public:
    explicit LogindSleepWake(QObject *parent = nullptr);
    void start(std::function<void()> will_sleep, std::function<void()> did_wake) override;

private slots:
    void prepare_for_sleep(bool sleeping);

private:
    std::function<void()> will_sleep_;
    std::function<void()> did_wake_;
};

}  // namespace platform
