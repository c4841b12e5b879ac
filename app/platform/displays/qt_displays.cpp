#include "qt_displays.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace platform {

QtDisplays::QtDisplays(QObject *parent) : QObject(parent) {}

std::vector<ScreenInfo> QtDisplays::screens() const {
    std::vector<ScreenInfo> out;
    const QScreen *primary = QGuiApplication::primaryScreen();
    // Qt keeps each screen's top-left corner in the X screen's pixels and divides only its
    // size by the device pixel ratio; the primary screen's corner becomes the origin.
    const QPoint origin = primary ? primary->geometry().topLeft() : QPoint();
    const auto ratio_at = [&](double x, double y) {
        for (const QScreen *screen : QGuiApplication::screens())
            if (screen->geometry().topLeft() - origin == QPoint(int(x), int(y)))
                return screen->devicePixelRatio();
        return primary ? primary->devicePixelRatio() : 1.0;
    };
    if (pixels_) {
        for (const Rect &m : pixels_()) out.push_back({m.x, m.y, m.width, m.height, ratio_at(m.x, m.y)});
        if (!out.empty()) return out;
    }
    if (!primary) return out;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const double ratio = screen->devicePixelRatio();
        out.push_back({double(g.x() - origin.x()), double(g.y() - origin.y()), std::round(g.width() * ratio),
                       std::round(g.height() * ratio), ratio});
    }
    return out;
}

void QtDisplays::observe(std::function<void()> changed) {
    changed_ = std::move(changed);
    auto *app = qGuiApp;
    if (!app) return;
    auto notify = [this] {
        if (changed_) changed_();
    };
    connect(app, &QGuiApplication::screenAdded, this, [this, notify](QScreen *screen) {
        watch(screen);
        notify();
    });
    connect(app, &QGuiApplication::screenRemoved, this, notify);
    connect(app, &QGuiApplication::primaryScreenChanged, this, notify);
    for (QScreen *screen : QGuiApplication::screens()) watch(screen);
}

void QtDisplays::watch(QScreen *screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] {
        if (changed_) changed_();
    });
}

}  // namespace platform
