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
#include <string>
#include <utility>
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

// A property of a window as the X server holds it: its type's name and its items (bytes
// for 8-bit formats, atoms' names for atoms).
struct XProperty {
    std::string type;
    std::string text;                // format 8
    std::vector<std::string> atoms;  // type ATOM
};

XProperty x_property(Display *dpy, Window window, const char *name) {
    XProperty out;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 1024, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) != Success)
        return out;
    if (type != None) {
        char *type_name = XGetAtomName(dpy, type);
        out.type = type_name;
        XFree(type_name);
    }
    if (format == 8 && data) out.text.assign(reinterpret_cast<const char *>(data), items);
    if (format == 32 && type == XA_ATOM && data)
        for (unsigned long i = 0; i < items; ++i) {
            char *atom_name = XGetAtomName(dpy, reinterpret_cast<const Atom *>(data)[i]);
            out.atoms.emplace_back(atom_name);
            XFree(atom_name);
        }
    if (data) XFree(data);
    return out;
}

bool has(const std::vector<std::string> &atoms, const std::string &atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

// What a task bar or pager reads of a panel: a title in both of X's title properties, the
// states that leave it out, and a utility window's type.
TEST(HudTaskLists, PanelsAreTitledAndLeftOutOfTaskBarsAndPagers) {
    Display *dpy = XOpenDisplay(display_name.c_str());
    ASSERT_NE(dpy, nullptr);
    hud::ControlHud hud;
    hud.show(QStringLiteral("Desk [*]"), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hud.panel()));
    hud.notice(QStringLiteral("Input stays here while a password is typed"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hud.noticePanel()));
    XSync(dpy, False);
    // The peer's name is set off from the sentence (U+2068 … U+2069), and shown as it is.
    const std::pair<hud::Panel *, std::string> panels[] = {
        {hud.panel(), "Controlling \u2068Desk [*]\u2069"},
        {hud.noticePanel(), "Input stays here while a password is typed"},
    };
    for (const auto &[panel, title] : panels) {
        SCOPED_TRACE(title);
        const auto window = static_cast<Window>(panel->winId());
        const XProperty net_name = x_property(dpy, window, "_NET_WM_NAME");
        EXPECT_EQ(net_name.type, "UTF8_STRING");
        EXPECT_EQ(net_name.text, title);
        EXPECT_FALSE(x_property(dpy, window, "WM_NAME").text.empty());
        const std::vector<std::string> states = x_property(dpy, window, "_NET_WM_STATE").atoms;
        EXPECT_TRUE(has(states, "_NET_WM_STATE_SKIP_TASKBAR"));
        EXPECT_TRUE(has(states, "_NET_WM_STATE_SKIP_PAGER"));
        // Qt's own state for a window above the others is kept beside them.
        EXPECT_TRUE(has(states, "_NET_WM_STATE_ABOVE"));
        EXPECT_TRUE(has(x_property(dpy, window, "_NET_WM_WINDOW_TYPE").atoms, "_NET_WM_WINDOW_TYPE_UTILITY"));
    }
    hud.hide();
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
