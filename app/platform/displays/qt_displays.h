// Screens as Qt reports them (XRandR outputs on X11).
#pragma once

#include <QObject>

#include "displays.h"

class QScreen;

namespace platform {

class QtDisplays : public QObject, public Displays {
    Q_OBJECT
public:
    explicit QtDisplays(QObject *parent = nullptr);
    std::vector<ScreenInfo> screens() const override;
    void observe(std::function<void()> changed) override;

private:
    void watch(QScreen *screen);
    std::function<void()> changed_;
};

}  // namespace platform
