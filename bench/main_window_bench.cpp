// The main window over a busy model, offscreen, on the fake core:
// - first paint: from creating the window's binding over a model with 8 devices and 20
//   transfers to the end of the window's first paint (target < 50 ms), beside the same
//   window over an empty model in the same run;
// - progress: 20 transfers each reporting progress 10 times a second while the main window
//   and the tray menu are bound, as the process's CPU time over the wall time (target
//   < 5 % of one core), beside the same seconds with nothing reported.
//
// usage: main_window_bench [runs] [seconds]
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "program/main_window_binding.h"
#include "program/tray_binding.h"
#include "paint_probe.h"
#include "views/model_fixture.h"
#include "views/style/palette.h"

namespace {

void populate(ModelFixture &f, int devices, int transfers) {
    f.make();
    f.event(R"({"event":"started"})");
    for (int i = 0; i < devices; ++i) {
        const std::string id = "peer" + std::to_string(i);
        if (i % 2)
            f.connected(id, "Device number " + std::to_string(i), "10.0.0." + std::to_string(10 + i));
        else
            f.up(id, "Device number " + std::to_string(i), "10.0.0." + std::to_string(10 + i));
    }
    for (int t = 1; t <= transfers; ++t)
        f.event(R"({"event":"files_sending","transfer":)" + std::to_string(t) +
                R"(,"peer_id":"peer1","name":"Holiday photos )" + std::to_string(t) +
                R"(.zip","items":3,"sent":0,"total":1000000000})");
}

double first_paint(bench::PaintProbe &probe, model::AppModel &model) {
    std::unique_ptr<app::MainWindowBinding> binding;
    const double ms = bench::time_to_first_paint(probe, [&] {
        binding = std::make_unique<app::MainWindowBinding>(model, nullptr);
        binding->window().show();
        return &binding->window();
    });
    binding.reset();
    QCoreApplication::processEvents();
    return ms;
}

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The share of one core the process used during `seconds` of the event loop, with or
// without 20 transfers reporting progress 10 times a second each.
double load(ModelFixture &f, double seconds, bool reporting) {
    std::uint64_t sent = 0;
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        sent += 1000000;
        for (int t = 1; t <= 20; ++t)
            f.event(R"({"event":"files_progress","transfer":)" + std::to_string(t) +
                    R"(,"peer_id":"peer1","sent":)" + std::to_string(sent + t) + R"(,"total":1000000000})");
    });
    if (reporting) tick.start();
    const double cpu = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    // A real event loop that sleeps between events (processEvents with a time limit spins).
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return (cpu_seconds() - cpu) / (wall.nsecsElapsed() / 1e9);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    views::apply_appearance(views::Appearance::light);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 5.0;
    bench::PaintProbe probe;

    {
        ModelFixture empty;
        empty.make();
        ModelFixture busy;
        populate(busy, 8, 20);
        const double cold = first_paint(probe, *busy.model);
        std::vector<double> full, bare;
        for (int i = 0; i < runs; ++i) {
            full.push_back(first_paint(probe, *busy.model));
            bare.push_back(first_paint(probe, *empty.model));
        }
        std::printf("main window to first paint, 8 devices and 20 transfers: cold %.1f ms; %d warm runs: p50 "
                    "%.1f ms, "
                    "max %.1f ms (target < 50 ms); empty model p50 %.1f ms, ratio %.2f\n",
                    cold, runs, median(full), *std::max_element(full.begin(), full.end()), median(bare),
                    median(full) / median(bare));
    }
    {
        ModelFixture busy;
        populate(busy, 8, 20);
        app::MainWindowBinding main(*busy.model, nullptr);
        main.present();
        app::TrayBinding tray(*busy.model, {});
        QCoreApplication::processEvents();
        const double idle = load(busy, seconds, false);
        const double reporting = load(busy, seconds, true);
        std::printf(
            "20 transfers reporting 10 times a second for %.0f s: %.2f %% of one core (target < 5 %%); "
            "idle %.2f %%\n",
            seconds, reporting * 100, idle * 100);
    }
    return 0;
}
