// The full-screen monitor on a private Xvfb each, wired to a model whose input sharing
// runs on that server: a window that another program marks full screen and names as the
// active one (as a window manager would) pauses crossing into a placed peer; leaving full
// screen, closing the window or switching the setting off resumes it.
#include <gtest/gtest.h>

#include <QTest>

#include "mavrole_test/xvfb.h"
#include "model/store_keys.h"
#include "model_test.h"
#include "platform/fullscreen/x11_fullscreen.h"
#include "platform/screen_saver/sim_screen_saver.h"
#include "program/system_services.h"

// Xlib last: its macros (Status, None, Bool) break Qt's headers.
#include <X11/Xatom.h>

#include "x_client.h"

using namespace model;

namespace {

// Another program on the server, standing in for an application and its window manager.
struct Desktop : XClient {
    using XClient::XClient;
    Atom atom(const char *name) { return XInternAtom(dpy, name, False); }
    void set_atoms(Window w, const char *property, std::vector<Atom> values) {
        XChangeProperty(dpy, w, atom(property), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(values.data()), static_cast<int>(values.size()));
        XSync(dpy, False);
    }
    void full_screen(Window w, bool on) {
        set_atoms(w, "_NET_WM_STATE",
                  on ? std::vector<Atom>{atom("_NET_WM_STATE_FULLSCREEN")} : std::vector<Atom>{});
    }
    void activate(Window w) {
        XChangeProperty(dpy, DefaultRootWindow(dpy), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<unsigned char *>(&w), 1);
        XSync(dpy, False);
    }
    void close(Window w) {
        XDestroyWindow(dpy, w);
        XSync(dpy, False);
    }
};

struct FullscreenX11 : ModelTest {
    mavrole_test::Xvfb server;
    platform::SimScreenSaver saver;
    std::unique_ptr<input::InputSharing> sharing;
    std::unique_ptr<app::SystemServices> services;
    std::unique_ptr<Desktop> desktop;

    void SetUp() override {
        ASSERT_TRUE(server.ok());
        ModelTest::SetUp();
        displays.list = {{0, 0, 1280, 800, 1}};
        defaults.values.insert(keys::settings,
                               QStringLiteral(R"({"pauseInFullscreen":true,"switchDelay":0})"));
        place_peer_b_at(1280);
        sharing = std::make_unique<input::InputSharing>(server.display().c_str());
        ASSERT_TRUE(sharing->available()) << sharing->error();
        model = std::make_unique<AppModel>(
            model_platform([this] { return sharing->available(); }, QStringLiteral("a"), sharing.get()));
        app::SystemServices::Facilities f;
        f.saver = &saver;
        f.diagnostics_endpoint = QString();
        f.update_feed = QString();
        services = app::start_system_services(*model, *sharing, defaults, std::move(f));
        event(R"({"event":"connected","peer":{"id":"b","name":"B","address":"10.0.0.2","port":42421}})");
        desktop = std::make_unique<Desktop>(server.display());
    }
    void TearDown() override {
        desktop.reset();
        services.reset();
        model.reset();
        sharing.reset();
    }
    bool blocked() const { return sharing->bridge().fullscreenBlocked; }
    // Pushes against the right edge for a while; answers whether control went to b.
    bool crosses() {
        desktop->move_to(1279, 300);
        for (int i = 0; i < 10 && !model->controlledPeerID(); ++i) {
            desktop->move_by(10, 0);
            QTest::qWait(30);
        }
        const bool crossed = model->controlledPeerID() == std::optional<std::string>("b");
        if (crossed) {
            model->stopControlling();
            (void)QTest::qWaitFor([&] { return !sharing->bridge().capturing(); }, 3000);
        }
        return crossed;
    }
};

TEST_F(FullscreenX11, AFullScreenWindowInFrontPausesCrossingUntilItLeaves) {
    EXPECT_FALSE(blocked()) << "a root without _NET_ACTIVE_WINDOW has no full-screen window";
    ASSERT_TRUE(crosses());

    const Window game = desktop->open(100, 100, 640, 480);
    desktop->activate(game);
    QTest::qWait(100);
    EXPECT_FALSE(blocked()) << "an ordinary window in front";
    desktop->full_screen(game, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return blocked(); }, 3000));
    EXPECT_FALSE(crosses());

    // Leaving full screen resumes crossing.
    desktop->full_screen(game, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !blocked(); }, 3000));
    EXPECT_TRUE(crosses());

    // So does closing the window while the root still names it.
    desktop->full_screen(game, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return blocked(); }, 3000));
    desktop->close(game);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !blocked(); }, 3000));
    EXPECT_TRUE(crosses());

    // And switching the setting off; on again, the window is found at once.
    const Window video = desktop->open(0, 0, 320, 200);
    desktop->full_screen(video, true);
    desktop->activate(video);
    ASSERT_TRUE(QTest::qWaitFor([&] { return blocked(); }, 3000));
    change([](AppSettings &s) { s.pauseInFullscreen = false; });
    EXPECT_FALSE(blocked());
    EXPECT_TRUE(crosses());
    change([](AppSettings &s) { s.pauseInFullscreen = true; });
    EXPECT_TRUE(blocked());
    EXPECT_FALSE(crosses());
}

TEST_F(FullscreenX11, AWindowCoveringTheScreenCountsUnlessItIsTheDesktop) {
    const Window cover = desktop->open(0, 0, 1280, 800);
    desktop->activate(cover);
    ASSERT_TRUE(QTest::qWaitFor([&] { return blocked(); }, 3000));
    desktop->set_atoms(cover, "_NET_WM_WINDOW_TYPE", {desktop->atom("_NET_WM_WINDOW_TYPE_DESKTOP")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !blocked(); }, 3000));
    // Another window in front that covers the screen but for a few pixels does not count.
    const Window almost = desktop->open(0, 0, 1280, 790);
    desktop->activate(almost);
    QTest::qWait(100);
    EXPECT_FALSE(blocked());
}

TEST_F(FullscreenX11, TheWatchSelectsNothingOnceStoppedAndSurvivesTheServerGoing) {
    change([](AppSettings &s) { s.pauseInFullscreen = false; });
    // Our connection no longer asks for the root's property changes (its request and this
    // program's reads travel on two connections: the server may see them in either order).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            XWindowAttributes root{};
            return XGetWindowAttributes(desktop->dpy, DefaultRootWindow(desktop->dpy), &root) &&
                   (root.all_event_masks & PropertyChangeMask) == 0;
        },
        3000));
    change([](AppSettings &s) { s.pauseInFullscreen = true; });
    const Window w = desktop->open(0, 0, 100, 100);
    desktop->full_screen(w, true);
    desktop->activate(w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return blocked(); }, 3000));
    desktop.reset();
    server.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !blocked(); }, 3000));
    change([](AppSettings &s) { s.pauseInFullscreen = false; });
    change([](AppSettings &s) { s.pauseInFullscreen = true; });
    EXPECT_FALSE(blocked());
}

}  // namespace
