// The X11 backends on a private Xvfb each: what the tap sees of XTest input, where
// posted events arrive, grabs, hot keys taken by another program, cursor hiding, and
// a server that goes away.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <thread>

#include "input/hid_key_map.h"
#include "input/input_bridge.h"
#include "input/input_sharing.h"
#include "input/switch_hotkeys.h"
#include "mavrole_test/skip_or_fail.h"
#include "mavrole_test/temp_dir.h"
#include "mavrole_test/xvfb.h"
#include "platform/cursor/x11_cursor.h"
#include "platform/event_post/wheel_budget.h"
#include "platform/event_post/x11_event_post.h"
#include "platform/event_tap/x11_event_tap.h"
#include "platform/hotkeys/x11_hotkeys.h"
#include "platform/idle/x11_idle.h"
#include "platform/x11/grabs.h"
#include "platform/x11/held_record.h"
#include "platform/x11/key_roles.h"
#include "platform/x11/keycodes.h"
#include "x_client.h"

namespace {

namespace type = platform::event_type;
namespace flag = platform::event_flags;

// Another program on the same server: drives it with XTest and owns a window.
struct Client : XClient {
    Window window = 0;
    using XClient::XClient;
    void open_window() {
        window = open(0, 0, 1280, 800, KeyPressMask | KeyReleaseMask | ButtonPressMask | PointerMotionMask);
        XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
        XSync(dpy, False);
    }
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down, CurrentTime);
        XSync(dpy, False);
    }
    void tap_key(KeySym sym) {
        key(sym, true);
        key(sym, false);
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(dpy, b, down, CurrentTime);
        XSync(dpy, False);
    }
    // Events of the window that arrived so far.
    std::vector<XEvent> events() {
        std::vector<XEvent> out;
        XSync(dpy, False);
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == KeyPress || e.type == KeyRelease || e.type == ButtonPress || e.type == MotionNotify)
                out.push_back(e);
        }
        return out;
    }
    // The keys pressed in the window since the last look, as typed (their keysyms' names).
    std::string typed() {
        std::string out;
        for (auto &e : events()) {
            if (e.type != KeyPress) continue;
            char text[8];
            KeySym sym = 0;
            XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
            out += (out.empty() ? "" : " ") + std::string(XKeysymToString(sym));
        }
        return out;
    }
    // The window's events, gathered until at least `count` have come or 3 s have passed.
    std::vector<XEvent> wait_events(std::size_t count = 1) {
        std::vector<XEvent> got;
        (void)QTest::qWaitFor(
            [&] {
                for (auto &e : events()) got.push_back(e);
                return got.size() >= count;
            },
            3000);
        return got;
    }
};

// The keyboards of an Xvfb by name, and whether each repeats held keys (XKB RepeatKeys).
constexpr const char *core_keyboard = "Virtual core keyboard";
constexpr const char *xtest_keyboard = "Virtual core XTEST keyboard";
constexpr const char *user_keyboard = "Xvfb keyboard";
using Repeats = std::map<std::string, bool>;

int keyboard_id(Display *dpy, const std::string &name) {
    int count = 0, id = -1;
    XIDeviceInfo *info = XIQueryDevice(dpy, XIAllDevices, &count);
    for (int i = 0; info && i < count; ++i)
        if (name == info[i].name) id = info[i].deviceid;
    if (info) XIFreeDeviceInfo(info);
    return id;
}

Repeats repeat_keys(Display *dpy) {
    Repeats out;
    for (const char *name : {core_keyboard, xtest_keyboard, user_keyboard}) {
        XkbDescPtr desc = XkbAllocKeyboard();
        desc->device_spec = static_cast<unsigned short>(keyboard_id(dpy, name));
        if (XkbGetControls(dpy, XkbControlsEnabledMask, desc) == Success && desc->ctrls)
            out[name] = (desc->ctrls->enabled_ctrls & XkbRepeatKeysMask) != 0;
        XkbFreeKeyboard(desc, 0, True);
    }
    return out;
}

void set_repeat_keys(Display *dpy, const std::string &keyboard, bool on) {
    XkbChangeEnabledControls(dpy, static_cast<unsigned>(keyboard_id(dpy, keyboard)), XkbRepeatKeysMask,
                             on ? XkbRepeatKeysMask : 0);
    XSync(dpy, False);
}

std::int64_t monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// setxkbmap on the test's server (x11-xkb-utils): the layout and the one option a person
// sets, every other option cleared.
bool setxkbmap(const std::string &display, const std::string &layout, const std::string &option = "") {
    return std::system(("setxkbmap -display " + display + " -layout " + layout + " -option '' -option '" +
                        option + "' 2>/dev/null")
                           .c_str()) == 0;
}

bool have_setxkbmap() { return std::system("command -v setxkbmap >/dev/null 2>&1") == 0; }

struct X11 : ::testing::Test {
    mavrole_test::Xvfb server;
    std::unique_ptr<platform::x11::Connection> conn;
    std::vector<platform::TapEvent> seen;

    void SetUp() override {
        ASSERT_TRUE(server.ok());
        std::string error;
        conn = platform::x11::Connection::open(server.display().c_str(), error);
        ASSERT_TRUE(conn) << error;
    }
    // A tap handler that keeps every event in `seen` and lets it through, or swallows it.
    platform::EventTap::Handler recorder(bool pass = true) {
        return [this, pass](const platform::TapEvent &e) {
            seen.push_back(e);
            return pass;
        };
    }
    std::vector<platform::TapEvent> real_events() const {
        std::vector<platform::TapEvent> out;
        for (const auto &e : seen)
            if (!e.synthetic) out.push_back(e);
        return out;
    }
};

TEST_F(X11, TapSeesXTestInputWithMacKeyCodesAndModifiers) {
    platform::X11EventTap tap(*conn);
    ASSERT_TRUE(tap.install(recorder()));
    Client driver(server.display());
    driver.tap_key(XK_a);
    driver.key(XK_Shift_L, true);
    driver.key(XK_a, true);
    driver.key(XK_a, true);  // auto-repeat
    driver.key(XK_a, false);
    driver.key(XK_Shift_L, false);
    driver.key(XK_Control_R, true);
    driver.key(XK_Super_L, true);
    driver.key(XK_Super_L, false);
    driver.key(XK_Control_R, false);
    driver.move_to(600, 400);
    QTest::qWait(30);  // an absolute move is told by where the pointer is when it is read
    driver.move_by(5, -3);
    driver.button(1, true);
    driver.move_by(2, 0);
    driver.button(1, false);
    driver.button(3, true);
    driver.button(3, false);
    driver.button(4, true);
    driver.button(4, false);
    driver.button(7, true);
    driver.button(7, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 20; }, 3000));
    QTest::qWait(50);

    struct Want {
        std::uint32_t type;
        std::uint16_t key;
        std::uint64_t flags;
        std::uint32_t unicode;
    };
    const std::uint64_t shift = flag::shift | flag::left_shift;
    const std::uint64_t rctrl = flag::control | flag::right_control;
    const Want keys[] = {
        {type::key_down, 0x00, 0, 'a'},
        {type::key_up, 0x00, 0, 0},
        {type::flags_changed, 0x38, shift, 0},
        {type::key_down, 0x00, shift, 'A'},
        {type::key_down, 0x00, shift, 'A'},
        {type::key_up, 0x00, shift, 0},
        {type::flags_changed, 0x38, 0, 0},
        {type::flags_changed, 0x3E, rctrl, 0},
        {type::flags_changed, 0x37, rctrl | flag::super | flag::left_super, 0},
        {type::flags_changed, 0x37, rctrl, 0},
        {type::flags_changed, 0x3E, 0, 0},
    };
    ASSERT_GE(seen.size(), std::size(keys));
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(seen[i].synthetic);
        EXPECT_EQ(seen[i].type, keys[i].type);
        EXPECT_EQ(seen[i].key_code, keys[i].key);
        EXPECT_EQ(seen[i].flags, keys[i].flags);
        EXPECT_EQ(seen[i].unicode, keys[i].unicode);
    }
    EXPECT_FALSE(seen[3].autorepeat);
    EXPECT_TRUE(seen[4].autorepeat);

    std::vector<platform::TapEvent> pointer(seen.begin() + std::size(keys), seen.end());
    ASSERT_EQ(pointer.size(), 9u);
    EXPECT_EQ(pointer[0].delta_x, -40);  // an absolute move from the centre, as its change
    EXPECT_EQ(pointer[0].delta_y, 0);
    EXPECT_EQ(pointer[1].type, type::mouse_moved);
    EXPECT_EQ(pointer[1].delta_x, 5);
    EXPECT_EQ(pointer[1].delta_y, -3);
    EXPECT_EQ(pointer[2].type, type::left_down);
    EXPECT_EQ(pointer[3].type, type::left_dragged);
    EXPECT_EQ(pointer[4].type, type::left_up);
    EXPECT_EQ(pointer[5].type, type::right_down);
    EXPECT_EQ(pointer[5].button, 1u);
    EXPECT_EQ(pointer[7].type, type::scroll_wheel);
    EXPECT_EQ(pointer[7].scroll_y, 10);
    EXPECT_EQ(pointer[8].scroll_x, -10);
}

// A key the keymap makes a modifier is that modifier's key wherever it sits, also once the
// keymap changes under the running program; every other key is its place.
TEST_F(X11, KeysAreWhatTheKeymapMakesThem) {
    if (!have_setxkbmap()) SKIP_OR_FAIL() << "needs setxkbmap (x11-xkb-utils)";
    platform::X11EventTap tap(*conn);
    ASSERT_TRUE(tap.install(recorder()));
    Client driver(server.display());
    const std::uint64_t lctrl = flag::control | flag::left_control, lalt = flag::alt | flag::left_alt;
    const std::uint64_t lsuper = flag::super | flag::left_super;
    // Evdev keycodes: Caps Lock 66, left Control 37, left Alt 64, left Super 133, right Alt 108.
    struct Case {
        const char *layout, *option;
        int keycode;
        std::uint16_t mac;
        std::uint64_t flags;  // while it is held
    };
    const Case cases[] = {
        {"us", "ctrl:nocaps", 66, 0x3B, lctrl},
        {"us", "ctrl:swapcaps", 66, 0x3B, lctrl},
        {"us", "ctrl:swapcaps", 37, 0x39, 0},
        {"us", "altwin:swap_alt_win", 64, 0x37, lsuper},
        {"us", "altwin:swap_alt_win", 133, 0x3A, lalt},
        {"us", "ctrl:swap_lalt_lctl", 64, 0x3B, lctrl},
        {"us", "ctrl:swap_lalt_lctl", 37, 0x3A, lalt},
        {"de", "", 108, 0x3D, flag::alt | flag::right_alt},  // AltGr
        {"us", "caps:escape", 66, 0x35, 0},
        {"us", "", 66, 0x39, 0},  // back to Caps Lock
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.option + ", keycode " + std::to_string(c.keycode));
        ASSERT_TRUE(setxkbmap(server.display(), c.layout, c.option));
        seen.clear();
        XTestFakeKeyEvent(driver.dpy, c.keycode, True, CurrentTime);
        driver.tap_key(XK_j);
        XTestFakeKeyEvent(driver.dpy, c.keycode, False, CurrentTime);
        // Caps Lock tells its presses only: the lock goes back off.
        if (c.mac == 0x39) XTestFakeKeyEvent(driver.dpy, c.keycode, True, CurrentTime);
        if (c.mac == 0x39) XTestFakeKeyEvent(driver.dpy, c.keycode, False, CurrentTime);
        XSync(driver.dpy, False);
        const std::size_t events = c.mac == 0x39 ? 4 : c.mac == 0x35 ? 4 : 3;
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= events; }, 3000));
        EXPECT_EQ(seen[0].key_code, c.mac);
        EXPECT_EQ(seen[0].native_key, std::uint32_t(c.keycode));
        const auto j =
            std::find_if(seen.begin(), seen.end(), [](auto &e) { return e.type == type::key_down; });
        ASSERT_NE(j, seen.end());
        EXPECT_EQ(j->flags & ~flag::caps_lock, c.flags);
    }
    // Held as capture starts, a Caps Lock made Control counts as Control.
    ASSERT_TRUE(setxkbmap(server.display(), "us", "ctrl:nocaps"));
    XTestFakeKeyEvent(driver.dpy, 66, True, CurrentTime);
    XSync(driver.dpy, False);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tap.keys_down().count(0x3B) == 1; }, 3000));
    EXPECT_EQ(tap.flags_state(), lctrl);
    XTestFakeKeyEvent(driver.dpy, 66, False, CurrentTime);
    XSync(driver.dpy, False);
    ASSERT_TRUE(setxkbmap(server.display(), "us"));
}

TEST_F(X11, EveryKeyOfTheTableComesBackAsItsMacCode) {
    platform::X11EventTap tap(*conn);
    ASSERT_TRUE(tap.install(recorder()));
    Client driver(server.display());
    std::vector<std::uint16_t> sent;
    for (const auto &[mac, usage] : input::HIDKeyMap::pairs()) {
        const auto kc = platform::x11::mac_to_x_keycode(mac);
        ASSERT_TRUE(kc);
        XTestFakeKeyEvent(driver.dpy, *kc, True, CurrentTime);
        XTestFakeKeyEvent(driver.dpy, *kc, False, CurrentTime);
        sent.push_back(mac);
    }
    XSync(driver.dpy, False);
    // One event per key at least (Caps Lock reports its press only).
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 2 * sent.size() - 1; }, 3000));
    std::vector<std::uint16_t> pressed;
    for (const auto &e : seen)
        if (e.type == type::key_down ||
            (e.type == type::flags_changed && (pressed.empty() || pressed.back() != e.key_code)))
            pressed.push_back(e.key_code);
    EXPECT_EQ(pressed, sent);
    // The letters type what their Mac key says.
    for (const auto &[mac, sym] : {std::pair{0x00, XK_a}, {0x0C, XK_q}, {0x2E, XK_m}, {0x12, XK_1}}) {
        EXPECT_EQ(XKeysymToKeycode(driver.dpy, sym), *platform::x11::mac_to_x_keycode(mac));
    }
}

TEST_F(X11, PostedEventsReachAWindowAndNotOurTapAsInput) {
    platform::X11EventTap tap(*conn);
    ASSERT_TRUE(tap.install(recorder()));
    Client client(server.display());
    client.open_window();
    platform::X11EventPoster poster(*conn);
    ASSERT_TRUE(poster.ready());
    auto post = [&](platform::PostedEvent e) { EXPECT_TRUE(poster.post(e)); };
    post({.type = type::mouse_moved, .location = {200, 150}});
    post({.type = type::left_down, .location = {200, 150}, .button = 0});
    post({.type = type::left_up, .location = {200, 150}, .button = 0});
    post({.type = type::key_down, .key_code = 0x38});
    post({.type = type::key_down, .key_code = 0x00});
    post({.type = type::key_up, .key_code = 0x00});
    post({.type = type::key_up, .key_code = 0x38});
    post({.type = type::mouse_moved, .location = {5000, -100}});  // never off the screen
    post({.type = type::scroll_wheel, .location = {1279, 0}, .wheel1 = -2});

    std::vector<XEvent> got = client.wait_events(7);
    ASSERT_GE(got.size(), 7u);
    QTest::qWait(100);
    for (auto &e : client.events()) got.push_back(e);
    std::vector<XEvent> motions, presses, keys;
    for (auto &e : got) {
        if (e.type == MotionNotify) motions.push_back(e);
        if (e.type == ButtonPress) presses.push_back(e);
        if (e.type == KeyPress) keys.push_back(e);
    }
    ASSERT_GE(motions.size(), 2u);
    EXPECT_EQ(motions.front().xmotion.x, 200);
    EXPECT_EQ(motions.front().xmotion.y, 150);
    EXPECT_EQ(motions.back().xmotion.x, 1279);
    EXPECT_EQ(motions.back().xmotion.y, 0);
    ASSERT_EQ(presses.size(), 3u);  // left, then two clicks of the wheel downward
    EXPECT_EQ(presses[0].xbutton.button, 1u);
    EXPECT_EQ(presses[1].xbutton.button, 5u);
    ASSERT_EQ(keys.size(), 2u);
    char text[8] = {};
    KeySym sym = 0;
    XLookupString(&keys[1].xkey, text, sizeof text, &sym, nullptr);
    EXPECT_EQ(sym, static_cast<KeySym>(XK_A));
    EXPECT_STREQ(text, "A");
    // Our own tap saw them all as synthetic.
    EXPECT_FALSE(seen.empty());
    EXPECT_TRUE(real_events().empty()) << real_events().front().describe();
}

// XTest events carry no flags: the modifiers a record's flags name are held down for its
// event, by keys pressed for that alone and let go of once the flags no longer name them or
// the driver is gone. A modifier someone else holds here is neither pressed again nor let
// go of; a peer's own press of a modifier key is its to release. Caps Lock is no key held.
TEST_F(X11, PostedEventsTypeWithTheModifiersOfTheirFlags) {
    Client window(server.display());
    window.open_window();
    Client user(server.display());  // this computer's own user
    Display *dpy = user.dpy;
    platform::X11EventPoster poster(*conn);
    const auto post = [&](platform::PostedEvent e) {
        EXPECT_TRUE(poster.post(e));
        XSync(conn->display(), False);
        conn->drain();
    };
    using Step = std::function<void()>;
    const auto key = [&](std::uint16_t mac, bool down, std::uint64_t flags) -> Step {
        return [=] { post({.type = down ? type::key_down : type::key_up, .key_code = mac, .flags = flags}); };
    };
    const auto tap = [&](std::uint16_t mac, std::uint64_t flags) -> Step {
        return [=] {
            key(mac, true, flags)();
            key(mac, false, flags)();
        };
    };
    const auto users = [&](KeySym sym, bool down) -> Step { return [=, &user] { user.key(sym, down); }; };
    const KeySym modifiers[] = {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Alt_L, XK_Super_L};
    // The modifiers down on the server.
    const auto down = [&] {
        char keys[32];
        XQueryKeymap(dpy, keys);
        std::string out;
        for (KeySym sym : modifiers) {
            const KeyCode kc = XKeysymToKeycode(dpy, sym);
            if (keys[kc / 8] & (1 << (kc % 8)))
                out += (out.empty() ? "" : " ") + std::string(XKeysymToString(sym));
        }
        return out;
    };
    const std::uint16_t a = 0x00, b = 0x0B, c = 0x08, left_shift = 0x38;
    struct Case {
        const char *what;
        std::vector<Step> steps;
        std::string typed, held;
    };
    const Case cases[] = {
        {"Shift in the flags while none is down: pressed before the key, and kept",
         {tap(a, flag::shift), tap(b, flag::shift)},
         "Shift_L A B",
         "Shift_L"},
        {"flags without Shift let go of the Shift pressed for them",
         {tap(a, flag::shift), tap(c, 0)},
         "Shift_L A c",
         ""},
        {"a move carries flags too; the driver gone lets go of them",
         {[&] {
              post({.type = type::mouse_moved, .location = {300, 200}, .flags = flag::control});
          },
          [&] {
              poster.release_modifiers();
              XSync(conn->display(), False);
          }},
         "Control_L",
         ""},
        {"Control, Alt and Super alike",
         {tap(a, flag::control | flag::alt | flag::super)},
         "Control_L Alt_L Super_L a",
         "Control_L Alt_L Super_L"},
        {"the user's Shift is neither pressed again nor let go of",
         {users(XK_Shift_L, true), tap(a, flag::shift), tap(b, 0)},
         "Shift_L A B",
         "Shift_L"},
        {"nor the user's right Shift",
         {users(XK_Shift_R, true), tap(a, flag::shift), tap(b, 0)},
         "Shift_R A B",
         "Shift_R"},
        {"the peer's own press of Shift takes over the one pressed for the flags",
         {tap(a, flag::shift), key(left_shift, true, flag::shift), key(left_shift, false, 0), tap(b, 0)},
         "Shift_L A b",
         ""},
        {"Caps Lock in the flags presses nothing", {tap(a, flag::caps_lock)}, "a", ""},
        {"a record's release of a modifier the user holds leaves it held",
         {users(XK_Shift_L, true), key(left_shift, false, 0), tap(b, 0)},
         "Shift_L B",
         "Shift_L"},
        {"a release presses nothing its flags name (a lone Super would act on its own)",
         {key(left_shift, false, flag::control | flag::super), tap(b, 0)},
         "b",
         ""},
        {"the side the flags name: the right Shift",
         {tap(a, flag::shift | flag::right_shift)},
         "Shift_R A",
         "Shift_R"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.what);
        window.events();
        for (const auto &step : each.steps) step();
        EXPECT_EQ(window.typed(), each.typed);
        EXPECT_EQ(down(), each.held);
        // Each case from nothing held.
        poster.release_modifiers();
        XSync(conn->display(), False);
        for (KeySym sym : modifiers) user.key(sym, false);
        ASSERT_EQ(down(), "");
    }

    // A Shift pressed for the flags is on the record of what is held: should the program
    // end without letting go, the next to find the record (its guard) releases it.
    tap(a, flag::shift)();
    ASSERT_EQ(down(), "Shift_L");
    ASSERT_EQ(::shutdown(ConnectionNumber(conn->display()), SHUT_RDWR), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            platform::x11::release_held(dpy);
            return down().empty();
        },
        5000));
}

// The modifier keys pressed for flags and records are those this computer's keymap makes
// that modifier: AltGr for a right Alt where the layout has one, a Control where Caps Lock
// and Control are swapped here, and no lock is left changed.
TEST_F(X11, PostedModifiersAreWhatThisKeymapMakesThem) {
    if (!have_setxkbmap()) SKIP_OR_FAIL() << "needs setxkbmap (x11-xkb-utils)";
    Client window(server.display());
    window.open_window();
    platform::X11EventPoster poster(*conn);
    const auto post = [&](std::uint32_t t, std::uint16_t mac, std::uint64_t flags) {
        EXPECT_TRUE(poster.post({.type = t, .key_code = mac, .flags = flags}));
        XSync(conn->display(), False);
        conn->drain();
    };
    const auto tap = [&](std::uint16_t mac, std::uint64_t flags) {
        post(type::key_down, mac, flags);
        post(type::key_up, mac, flags);
    };
    const std::uint16_t q = 0x0C, e = 0x0E, j = 0x26, left_control = 0x3B;
    const std::uint64_t altgr = flag::alt | flag::right_alt, lctrl = flag::control | flag::left_control;
    struct Case {
        const char *layout, *option;
        std::function<void()> steps;
        std::string typed;
    };
    const Case cases[] = {
        {"de", "", [&] { tap(q, altgr), tap(e, altgr), tap(q, flag::alt | flag::left_alt); },
         "ISO_Level3_Shift at EuroSign Alt_L q"},
        {"us", "ctrl:swapcaps", [&] { tap(j, lctrl); }, "Control_L j"},
        {"us", "ctrl:swapcaps",
         [&] {
             post(type::key_down, left_control, lctrl);
             tap(j, lctrl);
             post(type::key_up, left_control, 0);
         },
         "Control_L j"},
        {"us", "altwin:swap_alt_win", [&] { tap(0x00, flag::super | flag::left_super); }, "Super_L a"},
        // The keymap changed while keys are down: each goes up as the key it went down as.
        {"us", "ctrl:swapcaps",
         [&] {
             post(type::key_down, left_control, lctrl);
             tap(q, flag::shift | flag::left_shift | lctrl);
             EXPECT_EQ(window.typed(), "Control_L Shift_L Q");
             ASSERT_TRUE(setxkbmap(server.display(), "us"));
             XSync(conn->display(), False);
             conn->drain();
             post(type::key_up, left_control, flag::shift | flag::left_shift);
             tap(j, 0);
         },
         "j"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.option + ": " + c.typed);
        ASSERT_TRUE(setxkbmap(server.display(), c.layout, c.option));
        XSync(conn->display(), False);
        conn->drain();
        window.events();
        c.steps();
        poster.release_modifiers();
        XSync(conn->display(), False);
        EXPECT_EQ(window.typed(), c.typed);
        XkbStateRec state{};
        XkbGetState(window.dpy, XkbUseCoreKbd, &state);
        EXPECT_EQ(state.locked_mods, 0);
        char keys[32];
        XQueryKeymap(window.dpy, keys);
        EXPECT_EQ(std::count(std::begin(keys), std::end(keys), 0), 32) << "a key left down";
    }
    ASSERT_TRUE(setxkbmap(server.display(), "us"));
}

// Whatever a peer's records ask for, nothing lands off the screen and nothing that is not
// a number, a known key or a button of the server is posted.
TEST_F(X11, OutOfRangePostsStayOnTheScreen) {
    platform::X11EventPoster poster(*conn);
    platform::X11Cursor cursor(*conn);
    Client watcher(server.display());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ASSERT_TRUE(cursor.warp({640, 400}));
    struct Case {
        platform::PostedEvent event;
        bool posted;
        std::pair<int, int> pointer;
    };
    const Case cases[] = {
        {{.type = type::mouse_moved, .location = {nan, 10}}, false, {640, 400}},
        {{.type = type::mouse_moved, .location = {inf, -inf}}, false, {640, 400}},
        {{.type = type::mouse_moved, .location = {1e300, -1e300}}, true, {1279, 0}},
        {{.type = type::left_dragged, .location = {-1e18, 5e9}}, true, {0, 799}},
        {{.type = type::left_down, .location = {1e300, 300}, .button = 0}, true, {1279, 300}},
        {{.type = type::left_up, .location = {nan, 300}, .button = 0}, false, {1279, 300}},
        {{.type = type::left_up, .location = {1279, 300}, .button = 0}, true, {1279, 300}},
        {{.type = type::other_down, .location = {10, 10}, .button = 40}, false, {1279, 300}},
        // Scrolling clicks the wheel where the pointer is, a bounded number of times.
        {{.type = type::scroll_wheel, .location = {-5, 2e9}, .wheel1 = 2'000'000'000}, true, {1279, 300}},
        {{.type = type::key_down, .location = {}, .key_code = 0x7FFF}, false, {1279, 300}},
        {{.type = type::key_up, .location = {}, .key_code = 0x7FFF}, false, {1279, 300}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(poster.post(cases[i].event), cases[i].posted);
        XSync(conn->display(), False);
        EXPECT_EQ(watcher.pointer(), cases[i].pointer);
    }
    char keys[32] = {};
    XQueryKeymap(watcher.dpy, keys);
    EXPECT_TRUE(std::all_of(std::begin(keys), std::end(keys), [](char c) { return c == 0; }));
    Window r, c;
    int x, y, wx, wy;
    unsigned mask = 0;
    XQueryPointer(watcher.dpy, DefaultRootWindow(watcher.dpy), &r, &c, &x, &y, &wx, &wy, &mask);
    EXPECT_EQ(mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask), 0u);
    EXPECT_FALSE(cursor.warp({nan, 0}));
    EXPECT_TRUE(cursor.warp({-1e300, 1e300}));
    XSync(conn->display(), False);
    EXPECT_EQ(watcher.pointer(), (std::pair{0, 799}));
}

// A server that falls behind (here: stopped outright) never holds up posting: the wheel
// clicks it cannot take are dropped, a move waits as the latest target, and every button
// press arrives, in order, where its record put it, once the server runs again.
TEST_F(X11, AStalledServerNeverHoldsUpPosting) {
    Client watcher(server.display());
    watcher.open_window();
    platform::X11EventPoster poster(*conn);
    ASSERT_TRUE(poster.post({.type = type::mouse_moved, .location = {10, 10}}));
    XSync(conn->display(), False);
    watcher.events();
    server.pause(true);
    // Were posting to wait for the server, this thread would hang: a watchdog lets the server
    // go on after 5 s, and the time posting took tells.
    std::atomic<bool> posted{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 100 && !posted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.pause(false);
    });
    const auto started = std::chrono::steady_clock::now();
    constexpr int rounds = 20, moves = 50;
    for (int i = 0; i < rounds; ++i) {
        for (int r = 0; r < 100; ++r) poster.post({.type = type::scroll_wheel, .wheel1 = 1'000'000'000});
        for (int m = 0; m < moves; ++m)
            poster.post({.type = type::mouse_moved, .location = {300.0 + m, 200.0 + i}});
        poster.post({.type = type::left_down, .location = {100.0 + i, 50}, .button = 0});
        poster.post({.type = type::left_up, .location = {100.0 + i, 50}, .button = 0});
    }
    poster.post({.type = type::mouse_moved, .location = {640, 400}});
    const auto took = std::chrono::steady_clock::now() - started;
    posted = true;
    watchdog.join();
    EXPECT_LT(took, std::chrono::seconds(4));

    std::vector<int> pressed_at;
    int wheel = 0, motions = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto &e : watcher.events()) {
                if (e.type == MotionNotify) ++motions;
                if (e.type == ButtonPress && e.xbutton.button == 1) pressed_at.push_back(e.xbutton.x_root);
                if (e.type == ButtonPress && e.xbutton.button == 4) ++wheel;
            }
            return pressed_at.size() >= rounds && watcher.pointer() == std::pair{640, 400};
        },
        10000));
    std::vector<int> want;
    for (int i = 0; i < rounds; ++i) want.push_back(100 + i);
    EXPECT_EQ(pressed_at, want);
    EXPECT_GT(wheel, 0);
    EXPECT_LE(wheel, platform::WheelBudget::per_second);
    EXPECT_LT(motions, rounds * moves / 4);  // the moves held back went as one each time
}

TEST_F(X11, GrabsSwallowInputAndReleaseHeldKeys) {
    platform::X11EventTap tap(*conn);
    ASSERT_TRUE(tap.install(recorder(/*pass=*/false)));
    Client client(server.display());
    client.open_window();
    Client driver(server.display());
    driver.key(XK_Shift_L, true);  // held when capture starts, and after
    driver.key(XK_b, true);        // held when capture starts
    QTest::qWait(50);
    client.events();
    ASSERT_TRUE(tap.set_capturing(true));
    std::vector<XEvent> got = client.wait_events();
    ASSERT_FALSE(got.empty());
    // The window that had the held key saw it released before the grab; the modifier stays
    // down for the person who holds it.
    EXPECT_EQ(got[0].type, KeyRelease);
    EXPECT_EQ(got[0].xkey.keycode, XKeysymToKeycode(client.dpy, XK_b));
    char keys[32];
    XQueryKeymap(client.dpy, keys);
    const KeyCode shift = XKeysymToKeycode(client.dpy, XK_Shift_L);
    EXPECT_TRUE(keys[shift / 8] & (1 << (shift % 8)));
    driver.key(XK_Shift_L, false);
    seen.clear();
    driver.tap_key(XK_c);
    driver.move_by(10, 0);
    driver.button(1, true);
    driver.button(1, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return real_events().size() >= 5; }, 3000));
    EXPECT_TRUE(client.events().empty());
    tap.set_capturing(false);
    driver.tap_key(XK_c);
    got = client.wait_events();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().type, KeyPress);
}

// A key pressed while capturing and still held when capture ends went to the peer: the
// server's repeats of it reach no window here, and what is typed meanwhile does; once it
// is let go, a fresh press of it reaches the window.
TEST_F(X11, KeysPressedWhileCapturingRepeatIntoNoWindowAtHome) {
    platform::X11EventTap tap(*conn);
    ASSERT_TRUE(tap.install(recorder(/*pass=*/false)));
    Client client(server.display());
    client.open_window();
    Client driver(server.display());
    XkbSetAutoRepeatRate(driver.dpy, XkbUseCoreKbd, 100, 20);
    ASSERT_TRUE(tap.set_capturing(true));
    driver.key(XK_BackSpace, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !real_events().empty(); }, 3000));
    tap.set_capturing(false);
    // Held well past the server's repeat delay (100 ms), 20 ms between repeats.
    QTest::qWait(400);
    driver.tap_key(XK_a);
    driver.key(XK_BackSpace, false);
    driver.tap_key(XK_BackSpace);
    // Every event the driver sent has reached the server: a repeat let through came first.
    std::vector<std::string> presses;
    (void)QTest::qWaitFor(
        [&] {
            for (auto &e : client.events())
                if (e.type == KeyPress) presses.push_back(XKeysymToString(XLookupKeysym(&e.xkey, 0)));
            return presses.size() >= 2;
        },
        3000);
    EXPECT_EQ(presses, (std::vector<std::string>{"a", "BackSpace"}));
}

// Nobody touching the computer while it captures: the grabs are put down, and a screen
// locker that tries once takes the keyboard and pointer; the capture is told. A key pressed
// before a locker came goes to the capture, never to the focused window, and the grabs are
// held again.
TEST_F(X11, GrabsStandAsideForAScreenLocker) {
    platform::X11EventTap tap(*conn);
    ASSERT_TRUE(tap.install(recorder(/*pass=*/false)));
    Client client(server.display());
    client.open_window();
    Client driver(server.display());
    ASSERT_TRUE(tap.set_capturing(true));
    const auto take = [&](Client &by, bool keep) {
        const Window root = DefaultRootWindow(by.dpy);
        const int k = XGrabKeyboard(by.dpy, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        const int p =
            XGrabPointer(by.dpy, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (!keep) {
            XUngrabKeyboard(by.dpy, CurrentTime);
            XUngrabPointer(by.dpy, CurrentTime);
        }
        XSync(by.dpy, False);
        return k == GrabSuccess && p == GrabSuccess;
    };
    const auto limit = static_cast<int>(2 * platform::x11::Grabs::idle_after.count());
    EXPECT_FALSE(take(driver, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return take(driver, false); }, limit));
    client.events();
    seen.clear();
    driver.tap_key(XK_c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return real_events().size() >= 2; }, 3000));
    EXPECT_EQ(real_events()[0].type, type::key_down);
    EXPECT_TRUE(client.events().empty());
    EXPECT_FALSE(take(driver, false));
    EXPECT_TRUE(conn->grabbed());

    ASSERT_TRUE(QTest::qWaitFor([&] { return take(driver, false); }, limit));
    Client locker(server.display());
    ASSERT_TRUE(take(locker, true));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !seen.empty() && seen.back().type == type::input_taken; }, 3000));
    EXPECT_FALSE(conn->grabbed());
    seen.clear();
    driver.tap_key(XK_d);  // into the locker
    ASSERT_TRUE(QTest::qWaitFor([&] { return real_events().size() >= 2; }, 3000));
    EXPECT_FALSE(conn->grabbed());
}

// While the grabs are down after a pause, the first touch goes to the capture whatever opened
// or holds shortcuts: a popup mapped under the pointer gets neither the click nor the motion,
// and a desktop shell holding as many passive grabs of its shortcuts on the root window as
// GNOME Shell does (1112 keys and modifiers, as XInput 2 grabs, among them Super+L, Print
// and Super alone) leaves none of its keys and none of the program's own hot keys' keys (core
// grabs, Control+Alt+arrows, which the shell holds too) to the focused window or the shell.
// The grabs go down within 100 ms each time however many the shell holds.
TEST_F(X11, AfterAPauseTheFirstTouchIsTheCapturesWhateverOpenedOrHoldsShortcuts) {
    platform::X11EventTap tap(*conn);
    ASSERT_TRUE(tap.install(recorder(/*pass=*/false)));
    platform::X11Hotkeys keys(*conn);
    input::SwitchHotkeys hotkeys(keys);
    ASSERT_TRUE(hotkeys.register_hotkeys(input::SwitchModifiers::controlAlt, true));
    Client client(server.display());
    client.open_window();
    Client driver(server.display());
    Client shell(server.display());
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XISetMask(bits, XI_KeyRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(shell.dpy, DefaultRootWindow(shell.dpy), &mask, 1);  // where its grabs report
    // Each shortcut with every combination of Caps Lock, Num Lock and Mod5, as the shell
    // grabs them; besides its own, Super or Super+Shift with 133 more keys.
    const auto code = [&](KeySym sym) { return static_cast<int>(XKeysymToKeycode(shell.dpy, sym)); };
    std::vector<std::pair<int, int>> shortcuts{{code(XK_l), Mod4Mask},
                                               {code(XK_Print), 0},
                                               {code(XK_Super_L), 0},
                                               {code(XK_Left), ControlMask | Mod1Mask},
                                               {code(XK_Right), ControlMask | Mod1Mask},
                                               {code(XK_Up), ControlMask | Mod1Mask}};
    for (int kc = 9; shortcuts.size() < 139 && kc < 256; ++kc)
        if (std::none_of(shortcuts.begin(), shortcuts.end(), [&](auto s) { return s.first == kc; }))
            shortcuts.emplace_back(kc, kc % 2 ? Mod4Mask : Mod4Mask | ShiftMask);
    int held = 0;
    for (auto [kc, modifiers] : shortcuts) {
        std::vector<XIGrabModifiers> with;
        for (int v = 0; v < 8; ++v)
            with.push_back(
                {modifiers | (v & 1 ? LockMask : 0) | (v & 2 ? Mod2Mask : 0) | (v & 4 ? Mod5Mask : 0), 0});
        ASSERT_EQ(XIGrabKeycode(shell.dpy, XIAllMasterDevices, kc, DefaultRootWindow(shell.dpy),
                                XIGrabModeAsync, XIGrabModeAsync, False, &mask, static_cast<int>(with.size()),
                                with.data()),
                  0);
        held += static_cast<int>(with.size());
    }
    XSync(shell.dpy, False);
    ASSERT_EQ(held, 1112);
    const auto shell_keys = [&] {
        std::vector<KeySym> out;
        XSync(shell.dpy, False);
        while (XPending(shell.dpy)) {
            XEvent e;
            XNextEvent(shell.dpy, &e);
            if (e.type != GenericEvent || !XGetEventData(shell.dpy, &e.xcookie)) continue;
            if (e.xcookie.evtype == XI_KeyPress)
                out.push_back(XkbKeycodeToKeysym(
                    shell.dpy, static_cast<KeyCode>(static_cast<XIDeviceEvent *>(e.xcookie.data)->detail), 0,
                    0));
            XFreeEventData(shell.dpy, &e.xcookie);
        }
        return out;
    };
    const auto pause = [&] {
        const auto free = [&] {
            const Window root = DefaultRootWindow(driver.dpy);
            const bool k = XGrabKeyboard(driver.dpy, root, False, GrabModeAsync, GrabModeAsync,
                                         CurrentTime) == GrabSuccess;
            XUngrabKeyboard(driver.dpy, CurrentTime);
            XSync(driver.dpy, False);
            return k;
        };
        ASSERT_TRUE(QTest::qWaitFor(free, static_cast<int>(2 * platform::x11::Grabs::idle_after.count())));
        // Measured by the program from its first request to the server's last answer.
        EXPECT_LT(conn->grabs().aside_took(), std::chrono::milliseconds(100));
        seen.clear();
        client.events();
    };
    const auto pressed = [&] {
        std::vector<std::uint16_t> out;
        for (const auto &e : real_events())
            if (e.type == type::key_down || (e.type == type::flags_changed && (e.flags & flag::super)))
                out.push_back(e.key_code);
        return out;
    };
    ASSERT_TRUE(tap.set_capturing(true));

    // A popup under the pointer, mapped while the grabs are down, and then a click, or a
    // move, first.
    for (const bool click : {true, false}) {
        SCOPED_TRACE(click ? "a click first" : "a move first");
        pause();
        Client popup(server.display());
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        const auto [x, y] = driver.pointer();
        const Window bubble =
            XCreateWindow(popup.dpy, DefaultRootWindow(popup.dpy), x - 50, y - 50, 100, 100, 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XSelectInput(popup.dpy, bubble,
                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask);
        XMapRaised(popup.dpy, bubble);
        XSync(popup.dpy, False);
        // Raised again over the popup, which a move would otherwise reach (a click never does).
        const auto covered = [&] {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            XQueryTree(popup.dpy, DefaultRootWindow(popup.dpy), &root, &parent, &children, &count);
            const bool over = count > 0 && children[count - 1] != bubble;
            if (children) XFree(children);
            return over;
        };
        if (!click) {
            EXPECT_TRUE(QTest::qWaitFor(covered, 3000));
        }
        if (click) {
            driver.button(1, true);
            driver.button(1, false);
        } else {
            driver.move_by(3, 0);
            driver.move_by(3, 0);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return real_events().size() >= 2; }, 3000));
        EXPECT_EQ(real_events()[0].type, click ? type::left_down : type::mouse_moved);
        XSync(popup.dpy, False);
        int popup_events = 0;
        while (XPending(popup.dpy)) {
            XEvent e;
            XNextEvent(popup.dpy, &e);
            popup_events += e.type == ButtonPress || e.type == ButtonRelease || e.type == MotionNotify;
        }
        EXPECT_EQ(popup_events, 0);
        EXPECT_TRUE(conn->grabbed());
    }

    // The first key after a pause: one the shell holds with Super (L), one it holds alone
    // (Print, Super), and one the shell and the program's hot keys hold with Control+Alt.
    for (const KeySym sym : {XK_l, XK_Print, XK_Super_L, XK_Left}) {
        SCOPED_TRACE(XKeysymToString(sym));
        pause();
        driver.tap_key(sym);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pressed().size() >= 1; }, 3000));
        conn->drain();
        EXPECT_EQ(pressed(),
                  std::vector<std::uint16_t>{conn->key_roles().key_code(code(sym)).value_or(0xFFFF)});
        EXPECT_TRUE(client.events().empty());
        EXPECT_TRUE(shell_keys().empty());
        EXPECT_TRUE(conn->grabbed());
    }
    for (const auto &e : seen) EXPECT_NE(e.type, type::input_taken);
}

// A key replayed from a peer repeats only as the peer's records say: the server's own
// repeat is paused while replayed keys are held (the user's keyboard keeps it), a record
// that presses a held key again types it once more, and every keyboard is put back as it
// was, also one whose repeat was off.
TEST_F(X11, ReplayedKeysRepeatOnlyAsTheirRecordsSay) {
    Client window(server.display());
    window.open_window();
    Client driver(server.display());
    Display *dpy = driver.dpy;
    // Quick repeats, so that a short wait sees the server's own.
    XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, 40, 20);
    // A key of the XTEST keyboard came last: the master keyboard holds its controls.
    driver.tap_key(XK_z);
    platform::X11EventPoster poster(*conn);
    struct Case {
        const char *what;
        std::function<void()> set_up;
        Repeats before, during;
    };
    const Case cases[] = {
        {"all repeat",
         [&] { set_repeat_keys(dpy, core_keyboard, true); },
         {{core_keyboard, true}, {xtest_keyboard, true}, {user_keyboard, true}},
         {{core_keyboard, false}, {xtest_keyboard, false}, {user_keyboard, true}}},
        {"the user's keyboard does not",
         [&] { set_repeat_keys(dpy, user_keyboard, false); },
         {{core_keyboard, true}, {xtest_keyboard, true}, {user_keyboard, false}},
         {{core_keyboard, false}, {xtest_keyboard, false}, {user_keyboard, false}}},
        {"none repeats",
         [&] { set_repeat_keys(dpy, core_keyboard, false); },
         {{core_keyboard, false}, {xtest_keyboard, false}, {user_keyboard, false}},
         {{core_keyboard, false}, {xtest_keyboard, false}, {user_keyboard, false}}},
        {"only the XTEST keyboard does",
         [&] { set_repeat_keys(dpy, xtest_keyboard, true); },
         {{core_keyboard, false}, {xtest_keyboard, true}, {user_keyboard, false}},
         {{core_keyboard, false}, {xtest_keyboard, false}, {user_keyboard, false}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.set_up();
        ASSERT_EQ(repeat_keys(dpy), c.before);
        window.events();
        const auto presses = [&](int wait_ms) {
            QTest::qWait(wait_ms);
            int n = 0;
            for (auto &e : window.events()) n += e.type == KeyPress;
            return n;
        };
        ASSERT_TRUE(poster.post({.type = type::key_down, .key_code = 0x00}));
        EXPECT_EQ(repeat_keys(dpy), c.during);
        EXPECT_EQ(presses(300), 1);  // 6 times the server's delay: it would have repeated by now
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(poster.post({.type = type::key_down, .key_code = 0x00}));
        EXPECT_EQ(presses(300), 2);
        ASSERT_TRUE(poster.post({.type = type::key_up, .key_code = 0x00}));
        EXPECT_EQ(presses(50), 0);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !poster.server_repeat().paused() && repeat_keys(dpy) == c.before; }, 5000));
    }
}

// A program that ends while it holds replayed keys (killed: nothing of it runs any more)
// leaves every keyboard as it was: the server puts them back when its connection closes.
TEST_F(X11, ProgramEndingWhileHoldingKeysLeavesTheKeyboardsAsTheyWere) {
    Client window(server.display());
    window.open_window();
    Client driver(server.display());
    XkbSetAutoRepeatRate(driver.dpy, XkbUseCoreKbd, 40, 20);
    driver.tap_key(XK_z);
    const Repeats before = repeat_keys(driver.dpy);
    ASSERT_EQ(before.at(xtest_keyboard), true);
    platform::X11EventPoster poster(*conn);
    ASSERT_TRUE(poster.post({.type = type::key_down, .key_code = 0x00}));
    ASSERT_NE(repeat_keys(driver.dpy), before);
    // The server closes the program's connection as it does a killed program's.
    ASSERT_EQ(::shutdown(ConnectionNumber(conn->display()), SHUT_RDWR), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return repeat_keys(driver.dpy) == before; }, 5000));
    // Another program's held key repeats again.
    window.events();
    driver.key(XK_b, true);
    QTest::qWait(300);
    driver.key(XK_b, false);
    int presses = 0;
    for (auto &e : window.events()) presses += e.type == KeyPress;
    EXPECT_GT(presses, 2);
}

// The user switches repeat while a replayed key holds it paused: whether the program then
// lets go of the key or ends at once, the user's setting stands, and what the pause alone
// changed comes back.
TEST_F(X11, TheUsersRepeatSettingMadeDuringAPauseStands) {
    Client driver(server.display());
    Display *dpy = driver.dpy;
    const auto xset_q = [&] {
        XKeyboardState state{};
        XGetKeyboardControl(dpy, &state);
        return state.global_auto_repeat == AutoRepeatModeOn;
    };
    struct Case {
        const char *what;
        std::function<void()> change;
        Repeats after;
    };
    // A pace of its own each time: the server reports only a change.
    int delay = 400;
    const Case cases[] = {
        {"xset r off",
         [&] {
             XAutoRepeatOff(dpy);
             XSync(dpy, False);
         },
         {{core_keyboard, false}, {xtest_keyboard, false}, {user_keyboard, false}}},
        {"the user's keyboard alone",
         [&] { set_repeat_keys(dpy, user_keyboard, false); },
         {{core_keyboard, true}, {xtest_keyboard, true}, {user_keyboard, false}}},
        // A settings daemon applying its keyboard settings (xfsettingsd at a layout change):
        // repeat on again and its pace, a new keymap. What the pause turned off comes back.
        {"a settings daemon's repeat and pace",
         [&] {
             XAutoRepeatOn(dpy);
             XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, delay++, 33);
             XSync(dpy, False);
         },
         {{core_keyboard, true}, {xtest_keyboard, true}, {user_keyboard, true}}},
        {"a settings daemon's pace alone",
         [&] {
             XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, delay++, 33);
             XSync(dpy, False);
         },
         {{core_keyboard, true}, {xtest_keyboard, true}, {user_keyboard, true}}},
        {"repeat on, handled, then the pace",
         [&] {
             XAutoRepeatOn(dpy);
             XSync(dpy, False);
             XSync(conn->display(), False);
             conn->drain();
             XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, delay++, 33);
             XSync(dpy, False);
         },
         {{core_keyboard, true}, {xtest_keyboard, true}, {user_keyboard, true}}},
        {"a new keymap",
         [&] { ASSERT_TRUE(setxkbmap(server.display(), "us")); },
         {{core_keyboard, true}, {xtest_keyboard, true}, {user_keyboard, true}}},
        {"a new keymap, then the daemon's repeat and pace",
         [&] {
             ASSERT_TRUE(setxkbmap(server.display(), "us"));
             XAutoRepeatOn(dpy);
             XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, delay++, 33);
             XSync(dpy, False);
         },
         {{core_keyboard, true}, {xtest_keyboard, true}, {user_keyboard, true}}},
    };
    if (!have_setxkbmap()) SKIP_OR_FAIL() << "needs setxkbmap (x11-xkb-utils)";
    for (const auto &c : cases)
        for (const bool killed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (killed ? ", then killed" : ", then released"));
            XAutoRepeatOn(dpy);
            driver.tap_key(XK_z);
            ASSERT_EQ(repeat_keys(dpy),
                      Repeats({{core_keyboard, true}, {xtest_keyboard, true}, {user_keyboard, true}}));
            std::string error;
            conn = platform::x11::Connection::open(server.display().c_str(), error);
            ASSERT_TRUE(conn) << error;
            {
                platform::X11EventPoster poster(*conn);
                ASSERT_TRUE(poster.post({.type = type::key_down, .key_code = 0x00}));
                ASSERT_TRUE(poster.server_repeat().paused());
                c.change();
                // The server's report of the change read and handled by the program.
                XSync(conn->display(), False);
                conn->drain();
                // The key held still does not repeat by the server's hand.
                EXPECT_FALSE(repeat_keys(dpy).at(xtest_keyboard));
                if (killed) {
                    // The server closes the program's connection as it does a killed
                    // program's; a window of that connection tells when it has.
                    const Window marker =
                        XCreateSimpleWindow(conn->display(), conn->root(), 0, 0, 1, 1, 0, 0, 0);
                    XSync(conn->display(), False);
                    ASSERT_EQ(::shutdown(ConnectionNumber(conn->display()), SHUT_RDWR), 0);
                    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_exists(dpy, marker); }, 5000));
                } else {
                    ASSERT_TRUE(poster.post({.type = type::key_up, .key_code = 0x00}));
                    ASSERT_TRUE(QTest::qWaitFor([&] { return !poster.server_repeat().paused(); }, 5000));
                }
            }
            EXPECT_EQ(repeat_keys(dpy), c.after);
            EXPECT_EQ(xset_q(), c.after.at(core_keyboard));
        }
}

// What a run records as held is released once the run is gone, also when the next client
// got the freed connection's slot and with it the id of the run's window; nothing is
// released while the run lives, nor by the guard of another run.
TEST_F(X11, HeldInputOfAGoneRunIsReleasedThoughItsWindowIdIsTakenAgain) {
    namespace x11 = platform::x11;
    XClient observer(server.display());
    Display *dpy = observer.dpy;
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    const auto shift_down = [&] {
        char keys[32];
        XQueryKeymap(dpy, keys);
        return (keys[shift / 8] & (1 << (shift % 8))) != 0;
    };
    auto run = std::make_unique<XClient>(server.display());
    const Window owner = XCreateSimpleWindow(run->dpy, DefaultRootWindow(run->dpy), 0, 0, 1, 1, 0, 0, 0);
    x11::HeldInput held = x11::start_run(run->dpy, owner);
    held.keys[shift] = true;
    x11::record_held(run->dpy, held);
    XTestFakeKeyEvent(run->dpy, shift, True, CurrentTime);
    XSync(run->dpy, False);
    EXPECT_EQ(x11::release_held(dpy), 0) << "the run lives";
    EXPECT_EQ(x11::release_held(dpy, held.run + 1), 0) << "another run's guard";
    EXPECT_TRUE(shift_down());

    // Its connection closed as a killed program's is; the next client takes its slot.
    run.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_exists(dpy, owner); }, 5000));
    XClient taker(server.display());
    const Window taken = XCreateSimpleWindow(taker.dpy, DefaultRootWindow(taker.dpy), 0, 0, 1, 1, 0, 0, 0);
    XSync(taker.dpy, False);
    ASSERT_EQ(taken, owner) << "the freed slot went to another client";
    EXPECT_EQ(x11::release_held(dpy, held.run + 1), 0) << "another run's guard";
    EXPECT_EQ(x11::release_held(dpy), 1);
    EXPECT_FALSE(shift_down());
    EXPECT_EQ(x11::release_held(dpy), 0) << "the record went with what it listed";
}

// An Xlib call reads whatever events have come by then into Xlib's queue (the flush after
// a post does, a request waiting for its reply too), where the socket's notifier no longer
// sees them. They reach the tap before the program waits for more: not when a later
// request happens to drain the queue, as the repeat's resumption did a second after a
// replayed key went up (a driven desk's "tap stalls: ... waited up to 1050 ms").
TEST_F(X11, EventsReadAlongWithARequestReachTheTapAtOnce) {
    platform::X11EventTap tap(*conn);
    ASSERT_TRUE(tap.install(recorder()));
    platform::X11EventPoster poster(*conn);
    // As the program runs: the loop waits for more between events.
    const auto run_until = [](const std::function<bool()> &done) {
        QEventLoop loop;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (done()) loop.quit();
        });
        look.start(5);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        return done();
    };
    const auto seen_key = [&](std::uint32_t what) {
        return std::any_of(seen.begin(), seen.end(), [&](const auto &e) { return e.type == what; });
    };
    ASSERT_TRUE(poster.post({.type = type::key_down, .key_code = 0x00}));
    ASSERT_TRUE(run_until([&] { return seen_key(type::key_down); }));
    ASSERT_TRUE(poster.post({.type = type::key_up, .key_code = 0x00}));
    XSync(conn->display(), False);  // a round trip that reads the release's echo
    ASSERT_TRUE(run_until([&] { return seen_key(type::key_up); }));
    EXPECT_TRUE(poster.server_repeat().paused()) << "the release waited for the repeat's resumption";
}

// While capturing, the server's own repeats of a held key (which the raw events lack)
// reach the tap as auto-repeated key downs, until the key goes up; repeats that waited
// in the queue while the program was held up are dropped as stale.
TEST_F(X11, ServerRepeatsOfAKeyHeldWhileCapturingReachTheTap) {
    platform::X11EventTap tap(*conn);
    std::vector<platform::TapEvent> got;
    ASSERT_TRUE(tap.install([&](const platform::TapEvent &e) {
        got.push_back(e);
        return false;
    }));
    Client driver(server.display());
    XkbSetAutoRepeatRate(driver.dpy, XkbUseCoreKbd, 40, 20);
    ASSERT_TRUE(tap.set_capturing(true));
    const auto repeats = [&] {
        std::vector<platform::TapEvent> out;
        for (const auto &e : got)
            if (e.type == type::key_down && e.autorepeat) out.push_back(e);
        return out;
    };
    driver.key(XK_a, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return repeats().size() >= 3; }, 3000));
    for (const auto &e : repeats()) {
        EXPECT_EQ(e.key_code, 0x00);
        EXPECT_EQ(e.unicode, static_cast<std::uint32_t>('a'));
        EXPECT_FALSE(e.synthetic);
    }
    driver.key(XK_a, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::any_of(got.begin(), got.end(), [](auto &e) { return e.type == type::key_up; }); },
        3000));
    got.clear();
    QTest::qWait(200);
    EXPECT_TRUE(repeats().empty());
    // A modifier held repeats nothing.
    driver.key(XK_Shift_L, true);
    QTest::qWait(200);
    driver.key(XK_Shift_L, false);
    EXPECT_TRUE(repeats().empty());

    // Held up for half a second while a key is held: the repeats made meanwhile are not sent.
    driver.key(XK_d, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !repeats().empty(); }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::int64_t woke = monotonic_ms();
    got.clear();
    QTest::qWait(200);
    driver.key(XK_d, false);
    ASSERT_FALSE(repeats().empty());
    for (const auto &e : repeats())  // server times are the monotonic clock's, in 32 bits
        EXPECT_GE(static_cast<std::int32_t>(static_cast<std::uint32_t>(e.time_ms) -
                                            static_cast<std::uint32_t>(woke - 100)),
                  0);
}

TEST_F(X11, HotkeysFireAndAreBlockedWhenTaken) {
    platform::X11Hotkeys keys(*conn);
    input::SwitchHotkeys hotkeys(keys);
    std::vector<arrangement::Side> sides;
    int toggles = 0;
    hotkeys.pressed = [&](arrangement::Side s) { sides.push_back(s); };
    hotkeys.togglePointerLock = [&] { ++toggles; };
    ASSERT_TRUE(hotkeys.register_hotkeys(input::SwitchModifiers::controlAltShift, true));
    // The desktops' own Ctrl+Alt+L and Ctrl+Alt+Shift+Right stay theirs: only with Super
    // besides are they the program's.
    Client driver(server.display());
    driver.key(XK_Control_L, true);
    driver.key(XK_Alt_L, true);
    driver.tap_key(XK_l);
    driver.key(XK_Super_L, true);
    driver.tap_key(XK_l);
    driver.key(XK_Super_L, false);
    driver.key(XK_Shift_L, true);
    driver.tap_key(XK_Right);
    driver.key(XK_Super_L, true);
    driver.tap_key(XK_Right);
    driver.key(XK_Super_L, false);
    driver.key(XK_Shift_L, false);
    driver.key(XK_Alt_L, false);
    driver.key(XK_Control_L, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggles == 1 && sides.size() == 1; }, 3000));
    EXPECT_EQ(sides[0], arrangement::Side::right);

    // Another program holds Control+Alt+Shift+Super+Up: registering reports it.
    hotkeys.unregister();
    Client other(server.display());
    XGrabKey(other.dpy, XKeysymToKeycode(other.dpy, XK_Up), ControlMask | Mod1Mask | ShiftMask | Mod4Mask,
             DefaultRootWindow(other.dpy), False, GrabModeAsync, GrabModeAsync);
    XSync(other.dpy, False);
    EXPECT_FALSE(hotkeys.register_hotkeys(input::SwitchModifiers::controlAltShift, true));
    EXPECT_EQ(hotkeys.registered(), 4u);
    EXPECT_TRUE(hotkeys.register_hotkeys(input::SwitchModifiers::controlAlt, true));
}

// Xvfb's frame buffer file (XWD format) with the old woven root background: the
// cursor shows as pixels that differ from the weave an even stretch away.
struct FrameBuffer {
    std::string path;
    bool cursor_drawn_at(int cx, int cy, int r) const {
        std::vector<char> data;
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) return false;
        char buf[1 << 16];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
        std::fclose(f);
        if (data.size() < 100) return false;
        auto field = [&](int i) {
            std::uint32_t v;
            std::memcpy(&v, data.data() + 4 * i, 4);
            return ntohl(v);
        };
        const std::size_t start = field(0) + field(19) * 12;
        const std::size_t bpl = field(12), bpp = field(11) / 8;
        auto pixel = [&](int x, int y) { return start + y * bpl + x * bpp; };
        const int shift = (cx / 8) * 8 - 64;  // the same weave phase, far from the cursor
        for (int y = cy - r; y < cy + r; ++y)
            for (int x = cx - r; x < cx + r; ++x) {
                if (pixel(x, y) + bpp > data.size()) return false;
                if (std::memcmp(&data[pixel(x, y)], &data[pixel(x - shift, y)], bpp) != 0) return true;
            }
        return false;
    }
};

TEST(X11Cursor, HiddenAndShown) {
    mavrole_test::TempDir folder("mavrole-fb");
    const auto &dir = folder.path();
    ASSERT_FALSE(dir.empty());
    {
        mavrole_test::Xvfb server({"-fbdir", dir.string(), "-retro"});
        ASSERT_TRUE(server.ok());
        std::string error;
        auto conn = platform::x11::Connection::open(server.display().c_str(), error);
        ASSERT_TRUE(conn) << error;
        platform::X11Cursor cursor(*conn);
        ASSERT_TRUE(cursor.warp({640, 400}));
        const auto at = cursor.location();
        ASSERT_TRUE(at);
        EXPECT_EQ(*at, (platform::Point{640, 400}));
        FrameBuffer fb{(dir / "Xvfb_screen0").string()};
        EXPECT_TRUE(QTest::qWaitFor([&] { return fb.cursor_drawn_at(640, 400, 12); }, 2000));
        ASSERT_TRUE(cursor.hide());
        XSync(conn->display(), False);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fb.cursor_drawn_at(640, 400, 12); }, 2000));
        ASSERT_TRUE(cursor.show());
        XSync(conn->display(), False);
        EXPECT_TRUE(QTest::qWaitFor([&] { return fb.cursor_drawn_at(640, 400, 12); }, 2000));
    }
}

// This side of input sharing on a real X server: pushing against the right edge hands
// control to the peer placed there, local windows get nothing while it is driven, and
// the release chord brings the pointer back.
TEST_F(X11, PushThroughTheEdgeDrivesThePeerAndComesBack) {
    input::InputSharing sharing(server.display().c_str());
    ASSERT_TRUE(sharing.available()) << sharing.error();
    std::vector<QxInputEvent> sent;
    std::vector<std::optional<std::string>> targets;
    QObject::connect(&sharing, &input::InputSharing::captured,
                     [&](const QxInputEvent &e) { sent.push_back(e); });
    QObject::connect(&sharing, &input::InputSharing::targetChanged,
                     [&](const std::optional<std::string> &t) { targets.push_back(t); });
    const arrangement::World world{{{0, 0, 1280, 800, 1}}, {{"b", {{0, 0, 1440, 900, 1}}, {1280, 0}}}};
    ASSERT_TRUE(sharing.set_arrangement(world, {"b"}));
    Client client(server.display());
    client.open_window();
    Client driver(server.display());
    driver.move_to(1279, 300);
    for (int i = 0; i < 8 && !sharing.capturing(); ++i) {
        driver.move_by(10, 0);
        QTest::qWait(40);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return sharing.capturing(); }, 3000));
    EXPECT_EQ(targets, (std::vector<std::optional<std::string>>{"b"}));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].flags, 4u);
    EXPECT_EQ(sent[0].x, 2);
    EXPECT_EQ(sent[0].y, 300);
    client.events();
    sent.clear();
    driver.move_by(15, 5);
    driver.tap_key(XK_a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() >= 3; }, 3000));
    EXPECT_EQ(sent[0].kind, 1u);
    EXPECT_EQ(sent[0].delta_x, 15);
    EXPECT_EQ(sent[0].x, 17);
    EXPECT_EQ(sent[1].kind, 5u);
    EXPECT_EQ(sent[1].code, 0x04u);
    EXPECT_EQ(sent[1].key_symbol, static_cast<std::uint32_t>('a'));
    EXPECT_EQ(sent[2].kind, 6u);
    EXPECT_TRUE(client.events().empty());
    // Control+Alt+Super+Escape: home 8 points inside the portal, the grab released.
    driver.key(XK_Control_L, true);
    driver.key(XK_Alt_L, true);
    driver.key(XK_Super_L, true);
    driver.tap_key(XK_Escape);
    driver.key(XK_Super_L, false);
    driver.key(XK_Alt_L, false);
    driver.key(XK_Control_L, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sharing.capturing(); }, 3000));
    EXPECT_EQ(targets.back(), std::nullopt);
    QTest::qWait(50);
    EXPECT_EQ(driver.pointer(), (std::pair{1272, 300}));
    client.events();
    driver.tap_key(XK_b);
    std::vector<XEvent> got = client.wait_events();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().type, KeyPress);
}

// Nothing listens while no peer is connected: a button let go then is not taken as held
// (a held button stops every crossing) once a peer is back, whether it was pressed while
// watching the edge or while driving.
TEST_F(X11, AButtonLetGoWhileNoPeerWasConnectedStopsNoCrossing) {
    input::InputSharing sharing(server.display().c_str());
    ASSERT_TRUE(sharing.available()) << sharing.error();
    const arrangement::World world{{{0, 0, 1280, 800, 1}}, {{"b", {{0, 0, 1440, 900, 1}}, {1280, 0}}}};
    Client driver(server.display());
    const auto push = [&] {
        driver.move_to(1279, 300);
        for (int i = 0; i < 8 && !sharing.capturing(); ++i) {
            driver.move_by(10, 0);
            QTest::qWait(40);
        }
        return QTest::qWaitFor([&] { return sharing.capturing(); }, 3000);
    };
    for (const bool driving : {false, true}) {
        SCOPED_TRACE(driving ? "driving" : "watching");
        ASSERT_TRUE(sharing.set_arrangement(world, {"b"}));
        if (driving) {
            ASSERT_TRUE(push());
        }
        driver.move_by(-400, 0);
        driver.button(1, true);
        // A round trip of the listening connection: the press, made before it, has reached it.
        (void)sharing.idle().idle_seconds();
        sharing.set_arrangement(world, {});
        EXPECT_FALSE(sharing.capturing());
        // A round trip of the program's connection: the server has stopped sending it raw
        // events before the button goes up.
        (void)sharing.idle().idle_seconds();
        driver.button(1, false);
        ASSERT_TRUE(sharing.set_arrangement(world, {"b"}));
        EXPECT_TRUE(push());
        sharing.stop_capturing();
        sharing.set_arrangement(world, {});
    }
}

// Two desktops, each on its own X server, with the records handed straight from one
// side's capture to the other side's replay (the core's part left out): the pointer
// pushed off A's right edge shows up at B's left edge and follows, keys arrive as
// their keysyms, and coming back over B's left edge returns control to A.
TEST(X11TwoDesktops, CaptureOnOneReplaysOnTheOther) {
    mavrole_test::Xvfb server_a({}, "1920x1080x24");
    mavrole_test::Xvfb server_b({}, "1440x900x24");
    ASSERT_TRUE(server_a.ok() && server_b.ok());
    input::InputSharing a(server_a.display().c_str());
    input::InputSharing b(server_b.display().c_str());
    ASSERT_TRUE(a.available() && b.available());
    QObject::connect(&a, &input::InputSharing::captured, [&](const QxInputEvent &e) { b.play(e); });
    const arrangement::World world{{{0, 0, 1920, 1080, 1}}, {{"b", {{0, 0, 1440, 900, 1}}, {1920, 0}}}};
    ASSERT_TRUE(a.set_arrangement(world, {"b"}));
    Client window(server_b.display());
    window.open_window();
    Client driver(server_a.display());
    driver.move_to(1919, 500);
    QTest::qWait(30);
    for (int i = 0; i < 8 && !a.capturing(); ++i) {
        driver.move_by(10, 0);
        QTest::qWait(40);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.capturing(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window.pointer() == std::pair{2, 500};
        },
        3000))
        << window.pointer().first;
    driver.move_by(30, 20);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window.pointer() == std::pair{32, 520};
        },
        3000))
        << window.pointer().first;

    window.events();
    driver.tap_key(XK_h);
    driver.key(XK_Shift_L, true);
    driver.tap_key(XK_i);
    driver.key(XK_Shift_L, false);
    driver.key(XK_x, true);
    driver.key(XK_x, true);  // held: a repeat
    driver.key(XK_x, true);
    driver.key(XK_x, false);
    std::string typed;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto &e : window.events()) {
                if (e.type != KeyPress) continue;
                char text[8] = {};
                KeySym sym;
                if (XLookupString(&e.xkey, text, sizeof text, &sym, nullptr) > 0) typed += text;
            }
            return typed.size() >= 5;
        },
        3000))
        << typed;
    QTest::qWait(50);
    EXPECT_EQ(typed, "hIxxx");  // each of A's repeats once, and nothing of B's own

    driver.move_by(-100, 0);  // over B's left edge: home
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.capturing(); }, 3000));
    QTest::qWait(30);
    EXPECT_EQ(driver.pointer(), (std::pair{1918, 520}));
    // Nothing stays pressed on B.
    b.release_all();
    EXPECT_TRUE(b.player().held_keys().empty());
}

TEST_F(X11, ServerGoingAwayIsSurvived) {
    platform::X11EventTap tap(*conn);
    platform::X11Cursor cursor(*conn);
    platform::X11EventPoster poster(*conn);
    platform::X11IdleTime idle(*conn);
    EXPECT_TRUE(idle.idle_seconds().has_value());
    std::string lost;
    conn->on_lost("test", [&](const std::string &why) { lost = why; });
    ASSERT_TRUE(tap.install(recorder()));
    ASSERT_TRUE(tap.set_capturing(true));
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lost.empty(); }, 3000));
    EXPECT_FALSE(conn->alive());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().type, type::tap_disabled_by_user_input);
    EXPECT_FALSE(cursor.location().has_value());
    EXPECT_FALSE(poster.ready());
    EXPECT_FALSE(poster.post({.type = type::key_down, .key_code = 0}));
    EXPECT_FALSE(tap.install([](const platform::TapEvent &) { return true; }));
    EXPECT_FALSE(idle.idle_seconds().has_value());
}

// An X server without XTEST, which sharing needs: input sharing is unavailable and says
// which extension it lacks, so the welcome window can name it.
TEST(X11Extensions, AServerWithoutXtestIsNamed) {
    {
        mavrole_test::Xvfb server({"-extension", "XTEST"});
        ASSERT_TRUE(server.ok());
        input::InputSharing sharing(server.display().c_str());
        EXPECT_FALSE(sharing.available());
        EXPECT_EQ(sharing.missing_extension(), "XTEST");
        EXPECT_EQ(sharing.error(), "the X server lacks XTEST");
    }
    mavrole_test::Xvfb whole;
    ASSERT_TRUE(whole.ok());
    input::InputSharing sharing(whole.display().c_str());
    EXPECT_TRUE(sharing.available()) << sharing.error();
    EXPECT_EQ(sharing.missing_extension(), "");
}

}  // namespace
