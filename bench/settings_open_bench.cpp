// Opening the settings window: the time from creating it to the end of its first paint,
// offscreen, with the settings every row of the general page shows. The first opening
// (cold: fonts, icons and style first used) is reported apart from the rest.
//
// usage: settings_open_bench [runs]   (target: < 100 ms)
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "paint_probe.h"
#include "views/settings/settings_window.h"
#include "views/style/palette.h"

namespace {

double open_once(bench::PaintProbe &probe, const views::SettingsState &state) {
    std::unique_ptr<views::SettingsWindow> window;
    const double ms = bench::time_to_first_paint(probe, [&] {
        window = std::make_unique<views::SettingsWindow>(state, views::SettingsPage::general,
                                                         views::SettingsActions{});
        window->show();
        return window.get();
    });
    window.reset();
    QCoreApplication::processEvents();
    return ms;
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    views::apply_appearance(views::Appearance::light);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    bench::PaintProbe probe;

    views::SettingsState state;
    state.settings.clipboard = true;
    state.launch_at_login = true;
    state.file_domain_disabled = true;
    state.updates.available = true;
    state.updates.version = QStringLiteral("0.1.0 (1)");
    state.updates.newer = QStringLiteral("0.2.0");

    const double cold = open_once(probe, state);
    std::vector<double> warm;
    for (int i = 0; i < runs; ++i) warm.push_back(open_once(probe, state));
    std::sort(warm.begin(), warm.end());
    auto at = [&](double q) { return warm[std::min(warm.size() - 1, std::size_t(q * warm.size()))]; };
    std::printf(
        "settings window to first paint: cold %.1f ms; %d warm runs: p50 %.1f ms, p90 %.1f ms, max %.1f ms "
        "(target < 100 ms)\n",
        cold, runs, at(0.5), at(0.9), warm.back());
    return 0;
}
