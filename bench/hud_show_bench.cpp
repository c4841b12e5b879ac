// Showing the control HUD when control moves to a peer: the time from the call to the end
// of the panel's first paint, against a plain frameless window of the same size shown the
// same way (the least any window costs here) in the same run. On an X server when DISPLAY
// is set (run it on an Xvfb: `xvfb-run -a hud_show_bench`), offscreen otherwise. The first
// showing (cold: fonts, icons and style first used) is reported apart from the rest.
//
// usage: hud_show_bench [runs]   (target: < 16 ms, one frame)
#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "views/hud/control_hud.h"
#include "paint_probe.h"
#include "views/style/palette.h"

namespace {

struct Figures {
    double cold;
    std::vector<double> warm;
    double at(double q) const { return warm[std::min(warm.size() - 1, std::size_t(q * warm.size()))]; }
};

Figures measure(bench::PaintProbe &probe, int runs, const std::function<QWidget *()> &show,
                const std::function<void()> &take_down) {
    Figures f{bench::time_to_first_paint(probe, show), {}};
    take_down();
    for (int i = 0; i < runs; ++i) {
        f.warm.push_back(bench::time_to_first_paint(probe, show));
        take_down();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    std::sort(f.warm.begin(), f.warm.end());
    return f;
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    views::apply_appearance(views::Appearance::light);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    bench::PaintProbe probe;

    std::unique_ptr<QWidget> plain;
    const Figures baseline = measure(
        probe, runs,
        [&] {
            plain = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
            plain->setAttribute(Qt::WA_ShowWithoutActivating);
            plain->resize(hud::ControlHud::hud_width, hud::ControlHud::min_height);
            plain->show();
            return plain.get();
        },
        [&] { plain.reset(); });

    hud::ControlHud hud;
    // As the program does at start.
    if (!qEnvironmentVariableIsSet("HUD_BENCH_NO_WARM_UP")) hud.warmUp();
    int peer = 0;
    const Figures shown = measure(
        probe, runs,
        [&] {
            hud.show(QStringLiteral("Workstation %1").arg(++peer), [] {});
            return static_cast<QWidget *>(hud.panel());
        },
        [&] { hud.hide(); });

    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf(
        "plain window to first paint: cold %.2f ms; %d warm runs: p50 %.2f ms, p90 %.2f ms, max %.2f ms\n",
        baseline.cold, runs, baseline.at(0.5), baseline.at(0.9), baseline.warm.back());
    std::printf(
        "HUD to first paint:          cold %.2f ms; %d warm runs: p50 %.2f ms, p90 %.2f ms, max %.2f ms "
        "(target < 16 ms)\n",
        shown.cold, runs, shown.at(0.5), shown.at(0.9), shown.warm.back());
    std::printf("ratio HUD / plain window (p50): %.2f\n", shown.at(0.5) / baseline.at(0.5));
    return 0;
}
