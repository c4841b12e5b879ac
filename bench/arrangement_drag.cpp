// The arrangement editor during a drag: four local displays, three peers (two placed, one
// in the tray). Each mouse move is delivered and the editor repainted at once; the time
// of both together is what a person's drag costs per frame. The baseline, measured in the
// same run, repaints a plain widget of the same size (the backing store's own cost).
//
// Run: QT_QPA_PLATFORM=offscreen [QT_SCALE_FACTOR=2] arrangement_drag [moves]
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "views/arrangement/arrangement_view.h"
#include "views/style/palette.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double p50, p99, max;
};

Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
    return {at(0.5), at(0.99), ms.back()};
}

void send_mouse(QWidget *w, QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A plain widget that fills itself: what any repaint of that size costs.
class Plain : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), palette().window()); }
};

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    views::apply_appearance(views::Appearance::light);
    const int moves = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;

    using arrangement::ArrangedDevice;
    views::ArrangementState state;
    state.device_name = QStringLiteral("This PC");
    state.local = {{0, 0, 2560, 1440, 2},
                   {2560, 0, 1920, 1080, 1},
                   {-1920, 200, 1920, 1080, 1},
                   {0, 1440, 1440, 900, 2}};
    state.devices = {
        {"a",
         "Desk",
         std::string("linux"),
         {{0, 0, 1920, 1080, 1}},
         arrangement::Offset{4480, 0},
         ArrangedDevice::State::connected},
        {"b",
         "MacBook Pro",
         std::string("macos"),
         {{0, 0, 1440, 900, 2}, {1440, 0, 1920, 1080, 1}},
         arrangement::Offset{-3360, -900},
         ArrangedDevice::State::online},
        {"c",
         "Pixel Tablet",
         std::string("android"),
         {{0, 0, 1280, 800, 2}},
         std::nullopt,
         ArrangedDevice::State::offline},
    };
    state.pointer_on = "a";

    views::ArrangementView view({[](const std::string &, std::optional<arrangement::Offset>) {}});
    view.setState(state);
    view.resize(600, view.height());
    view.show();
    Plain plain;
    plain.resize(view.size());
    plain.show();
    QApplication::processEvents();

    // One drag: press on the item, then `moves` moves to and fro across the editor.
    auto drag = [&](QPointF from) {
        std::vector<double> ms;
        ms.reserve(moves);
        send_mouse(&view, QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 0; i < moves; ++i) {
            const double t = double(i % 200) / 200.0;
            const double x = 20 + 560 * (t < 0.5 ? 2 * t : 2 - 2 * t);
            const QPointF p(x, 30 + 200 * t);
            const auto start = Clock::now();
            send_mouse(&view, QEvent::MouseMove, p, Qt::LeftButton);
            view.repaint();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        send_mouse(&view, QEvent::MouseButtonRelease, from, Qt::NoButton);
        // The release may have asked for a placement; nothing more to do.
        return figures(std::move(ms));
    };
    std::vector<double> base;
    for (int i = 0; i < moves; ++i) {
        const auto start = Clock::now();
        plain.repaint();
        base.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const Figures baseline = figures(std::move(base));
    const Figures tile = drag(view.tileRect("a")->center());
    const Figures chip = drag(view.chipRect("c")->center());
    const char *scale = qgetenv("QT_SCALE_FACTOR").isEmpty() ? "1" : qgetenv("QT_SCALE_FACTOR").constData();
    std::printf("scale %s, %d moves, ms per move and repaint (p50 / p99 / max)\n", scale, moves);
    std::printf("  plain repaint (baseline) %.3f / %.3f / %.3f\n", baseline.p50, baseline.p99, baseline.max);
    std::printf("  tile drag                %.3f / %.3f / %.3f  (p99 %.1fx baseline)\n", tile.p50, tile.p99,
                tile.max, tile.p99 / baseline.p99);
    std::printf("  chip drag                %.3f / %.3f / %.3f  (p99 %.1fx baseline)\n", chip.p50, chip.p99,
                chip.max, chip.p99 / baseline.p99);
    return tile.p99 < 4 && chip.p99 < 4 ? 0 : 1;
}
