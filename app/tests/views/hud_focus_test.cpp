// The HUD on a real X server (a private Xvfb): showing it, clicking its stop button and
// showing a notice leave the keyboard focus on the window that had it, in Qt and in the
// X server's own idea of the focus.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "hud/control_hud.h"
#include "xvfb.h"

namespace {

std::string display_name;

Window x_focus(Display *dpy) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return focus;
}

TEST(HudFocus, ShowingAndClickingTheHudLeavesTheFocusWhereItWas) {
    Display *dpy = XOpenDisplay(display_name.c_str());
    ASSERT_NE(dpy, nullptr);
    QLineEdit front;
    front.setWindowTitle(QStringLiteral("front"));
    front.show();
    front.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWindow() == front.windowHandle(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return x_focus(dpy) == static_cast<Window>(front.winId()); }, 5000));

    hud::ControlHud hud;
    int stops = 0;
    hud.show(QStringLiteral("Desk"), [&] { ++stops; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hud.panel()));
    // The window manager is told too: the panel does not take input focus.
    XWMHints *hints = XGetWMHints(dpy, static_cast<Window>(hud.panel()->winId()));
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE((hints->flags & InputHint) && !hints->input);
    XFree(hints);
    QTest::qWait(200);
    EXPECT_EQ(QApplication::focusWindow(), front.windowHandle());
    EXPECT_EQ(x_focus(dpy), static_cast<Window>(front.winId()));

    // A click on the stop button, as the user makes it.
    auto *stop = hud.panel()->findChild<QPushButton *>(QStringLiteral("stop"));
    ASSERT_NE(stop, nullptr);
    const QPoint at = stop->mapToGlobal(stop->rect().center());
    XTestFakeMotionEvent(dpy, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XSync(dpy, False);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stops == 1; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(QApplication::focusWindow(), front.windowHandle());
    EXPECT_EQ(x_focus(dpy), static_cast<Window>(front.winId()));

    hud.notice(QStringLiteral("A notice"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hud.noticePanel()));
    QTest::qWait(200);
    EXPECT_EQ(QApplication::focusWindow(), front.windowHandle());
    EXPECT_EQ(x_focus(dpy), static_cast<Window>(front.winId()));
    XCloseDisplay(dpy);
}

}  // namespace

int main(int argc, char **argv) {
    input_test::Xvfb server;
    if (!server.ok()) return 2;
    display_name = server.display();
    qputenv("DISPLAY", display_name.c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
