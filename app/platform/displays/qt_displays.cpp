#include "qt_displays.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {

QtDisplays::QtDisplays(QObject *parent) : QObject(parent) {}

std::vector<ScreenInfo> QtDisplays::screens() const {
    std::vector<ScreenInfo> out;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary) return out;
    // Qt's geometry is in device-independent pixels of the virtual desktop; the primary
    // screen's corner becomes the origin.
    const QPoint origin = primary->geometry().topLeft();
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        out.push_back({double(g.x() - origin.x()), double(g.y() - origin.y()), double(g.width()),
                       double(g.height()), screen->devicePixelRatio()});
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
