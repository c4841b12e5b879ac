// The keyboard and pointer grabs that keep this computer's windows from its input while it
// drives another: XInput 2 grabs of the master devices on the root window, held over a
// connection of their own (the server keeps raw events from the client that holds a grab).
//
// A screen locker must be able to take them: once nobody has touched this computer for
// `idle_after`, the active grabs are put down. Until the next touch passive grabs of every
// key and button on the root window and a window over the screen (raised again over any
// window mapped meanwhile: a popup, a notification) keep the person's first key, button and
// motion from this computer's windows; the touch takes the grabs back. They are taken in a
// few batches whatever other programs hold (a desktop shell's passive grabs of its own
// shortcuts): only a key and modifiers another program holds both as an XInput 2 and as a
// core grab is left to it. Another client seen holding the grabs in two looks in a row while
// they were down has locked the screen: `taken` is told.
#pragma once

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

typedef struct _XDisplay Display;
union _XEvent;

namespace platform::x11 {

class Grabs {
public:
    // Put down a little before 5 s without a touch, so that a locker started by an idle
    // timer of 5 s finds them free.
    static constexpr std::chrono::milliseconds idle_after{4500};
    // How often, while the grabs are down, another client's grab is looked for.
    static constexpr std::chrono::milliseconds look_every{250};

    // Takes `dpy` (closed with this). `alive`: whether the server is still there;
    // `still_held`: whether the person holds a key or button down (never idle then).
    Grabs(Display *dpy, int keyboard, int pointer, const bool &alive, std::function<bool()> still_held);
    ~Grabs();
    Grabs(const Grabs &) = delete;
    Grabs &operator=(const Grabs &) = delete;

    Display *display() const { return dpy_; }
    // Called when another client took the keyboard or pointer; the grabs are gone by then.
    std::function<void()> taken;

    // Takes both grabs; false (holding nothing) when another client holds either.
    bool hold();
    // Lets go of everything: grabs, passive grab and cover.
    void release();
    // A touch of this computer's own keyboard or mouse. False when another client holds the
    // grabs meanwhile (a locker, or a desktop's shortcut while its key is down): the touch is
    // theirs, and the looks tell which.
    bool touched();
    // Whether another client holds this computer's keyboard now (a screen locker does).
    bool keyboard_held_elsewhere();
    // An event read on the display (the root window's children while the grabs are down).
    void event(_XEvent &e);
    // How long putting the grabs down took the last time: the passive grabs and the cover
    // taken, the server's answers to them read.
    std::chrono::microseconds aside_took() const { return aside_took_; }

private:
    int grab(int device, unsigned long window);
    int other_holds(int device);
    void grab_passively();
    int button_count();
    void clear_aside();
    void lose();
    void idle_check();
    void stand_aside();
    void look();

    Display *dpy_;
    int keyboard_, pointer_;
    const bool &alive_;
    std::function<bool()> still_held_;
    unsigned long root_ = 0;
    // Over the whole screen while the grabs are down: motion and buttons land here.
    unsigned long cover_ = 0;
    // Never mapped: a grab on it answers AlreadyGrabbed for another client's grab and
    // otherwise fails without taking anything.
    unsigned long unmapped_ = 0;
    bool held_ = false;
    bool aside_ = false;
    bool seen_other_ = false;  // in the latest look
    // Some of the passive grabs are core grabs (where other programs hold XInput 2 ones).
    bool core_keys_ = false, core_buttons_ = false;
    int buttons_ = 32;  // the pointer's
    std::chrono::microseconds aside_took_{0};
    std::chrono::steady_clock::time_point last_touch_;
    QTimer idle_;
    QTimer look_;
};

}  // namespace platform::x11
