// Opening the settings window: the time from creating it to the end of its first paint,
// offscreen, with the settings every row of the general page shows. The first opening
// (cold: fonts, icons and style first used) is reported apart from the rest.
//
// usage: settings_open_bench [runs]   (target: < 100 ms)
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "views/settings/settings_window.h"
#include "views/style/palette.h"

namespace {

// Notes that a widget of the window was painted.
class PaintProbe : public QObject {
public:
    QWidget *window = nullptr;
    bool painted = false;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && window)
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->window() == window)
                painted = true;
        return false;
    }
};

double open_once(PaintProbe &probe, const views::SettingsState &state) {
    QElapsedTimer timer;
    timer.start();
    auto *window = new views::SettingsWindow(state, views::SettingsPage::general, {});
    probe.window = window;
    probe.painted = false;
    window->show();
    while (!probe.painted) QCoreApplication::processEvents();
    // The rest of the same paint pass.
    QCoreApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    probe.window = nullptr;
    delete window;
    QCoreApplication::processEvents();
    return ms;
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    views::apply_appearance(views::Appearance::light);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    PaintProbe probe;
    app.installEventFilter(&probe);

    views::SettingsState state;
    state.settings.clipboard = true;
    state.launch_at_login = true;
    state.files_extension_disabled = true;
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
