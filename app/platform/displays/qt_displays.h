// Screens as Qt lists them (XRandR monitors on X11), in the X screen's pixels: Qt's own
// geometry is in device-independent pixels, which Xft.dpi or QT_SCALE_FACTOR shrink.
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
    // The X screen's monitors in its pixels, read afresh, origin at the primary one (none
    // without X): the geometry reported. Without them Qt's is scaled back to pixels.
    void use_pixels(std::function<std::vector<Rect>()> pixels) { pixels_ = std::move(pixels); }

private:
    void watch(QScreen *screen);
    std::function<void()> changed_;
    std::function<std::vector<Rect>()> pixels_;
};

}  // namespace platform
