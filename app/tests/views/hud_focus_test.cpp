// The HUD on a real X server (a private Xvfb): showing it, clicking its stop button and
// showing a notice leave the keyboard focus on the window that had it, in Qt and in the
// X server's own idea of the focus; without a compositing manager it is opaque to its
// corners.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <vector>

#include "mavrole_test/xvfb.h"
#include "views/hud/control_hud.h"

// Xlib's macros (Bool, Status, None) clash with Qt's and GoogleTest's headers: last.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
// clang-format on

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

// The colour the X server shows at a point of the screen, as 0xRRGGBB.
unsigned long screen_pixel(Display *dpy, QPoint at) {
    XImage *image = XGetImage(dpy, DefaultRootWindow(dpy), at.x(), at.y(), 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

// The HUD's four corner pixels as the X server shows them, once it is drawn.
std::vector<unsigned long> corners(Display *dpy, hud::Panel *panel) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(panel));
    QTest::qWait(200);
    XSync(dpy, False);
    const QRect r = panel->geometry();
    std::vector<unsigned long> out;
    for (const QPoint p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
        out.push_back(screen_pixel(dpy, p));
    return out;
}

TEST(HudLook, WithoutACompositorThePanelIsOpaqueToItsCorners) {
    Display *dpy = XOpenDisplay(display_name.c_str());
    ASSERT_NE(dpy, nullptr);
    // Xvfb runs no compositing manager.
    hud::ControlHud hud;
    hud.show(QStringLiteral("Desk"), nullptr);
    EXPECT_FALSE(hud.panel()->composited());
    EXPECT_FALSE(hud.panel()->testAttribute(Qt::WA_TranslucentBackground));
    // Until the panel is drawn the X server shows the black behind it: its corners once
    // none is black any more, or as they still are when a loaded machine had its time.
    const auto drawn_corners = [&](hud::Panel *panel) {
        std::vector<unsigned long> seen;
        (void)QTest::qWaitFor(
            [&] {
                seen = corners(dpy, panel);
                return std::find(seen.begin(), seen.end(), 0ul) == seen.end();
            },
            10000);
        return seen;
    };
    for (unsigned long pixel : drawn_corners(hud.panel())) EXPECT_NE(pixel, 0ul) << std::hex << pixel;
    hud.notice(QStringLiteral("A notice"));
    for (unsigned long pixel : drawn_corners(hud.noticePanel())) EXPECT_NE(pixel, 0ul) << std::hex << pixel;

    // A compositing manager takes the screen's selection: the next panel is the rounded,
    // translucent one. (This server still composites nothing, so its corners show black:
    // what every panel looked like here before the check.)
    const Window owner = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(dpy, "_NET_WM_CM_S0", False);
    XSetSelectionOwner(dpy, selection, owner, CurrentTime);
    XSync(dpy, False);
    ASSERT_EQ(XGetSelectionOwner(dpy, selection), owner);
    hud.show(QStringLiteral("Desk"), nullptr);
    EXPECT_TRUE(hud.panel()->composited());
    EXPECT_TRUE(hud.panel()->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(corners(dpy, hud.panel()), std::vector<unsigned long>(4, 0ul));

    // It ends: opaque again.
    XDestroyWindow(dpy, owner);
    XSync(dpy, False);
    hud.show(QStringLiteral("Desk"), nullptr);
    EXPECT_FALSE(hud.panel()->composited());
    hud.hide();
    XCloseDisplay(dpy);
}

}  // namespace

int main(int argc, char **argv) {
    mavrole_test::Xvfb server;
    if (!server.ok()) return 2;
    display_name = server.display();
    qputenv("DISPLAY", display_name.c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
