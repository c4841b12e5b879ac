// How long a window takes to appear: from the call that makes or shows it to the end of
// its first paint. Shared by the benchmarks over the windows.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSet>
#include <QWidget>

#include <functional>

namespace bench {

// Notes the windows painted since it was last cleared; watches the whole application.
class PaintProbe : public QObject {
public:
    PaintProbe() { QCoreApplication::instance()->installEventFilter(this); }
    QSet<const QWidget *> painted;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            if (auto *widget = qobject_cast<QWidget *>(watched)) painted.insert(widget->window());
        return false;
    }
};

// Runs `show` (which answers the window it made or showed) and waits for the end of that
// window's first paint; answers the milliseconds from the call.
inline double time_to_first_paint(PaintProbe &probe, const std::function<QWidget *()> &show) {
    QElapsedTimer timer;
    timer.start();
    probe.painted.clear();
    const QWidget *window = show();
    while (!probe.painted.contains(window)) QCoreApplication::processEvents();
    QCoreApplication::processEvents();  // the rest of the same paint pass
    return timer.nsecsElapsed() / 1e6;
}

}  // namespace bench
