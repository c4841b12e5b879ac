// Which window has the keyboard focus, and who may take it: a window that comes up while
// the user types elsewhere must not take their keys, and when it goes, the keys go back to
// the window the user worked in, whatever the window manager would focus instead.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Whether the window manager may give the top-level window the keyboard focus. On X11 a
// window that refuses it follows ICCCM's "no input" model (the input hint false, no
// WM_TAKE_FOCUS), so that no window manager focuses it when it maps, when the pointer enters
// it or when it is clicked; Qt is told by Qt::WindowDoesNotAcceptFocus. Creates the native
// window; before or after it is shown. Elsewhere (Wayland, offscreen) the Qt flag alone.
void set_takes_focus(QWindow *window, bool takes);

// Gives the shown top-level window the keyboard focus at once, as a click on it would: the
// window manager is asked to activate it, and on X11 the focus is also set on it directly,
// since some window managers read whether a window takes the focus only when it maps. Call
// it right after the user's own click or key.
void take_focus(QWindow *window);

// Whether the keyboard focus is on one of this program's windows now, as the X server says
// (the window or one of its ancestors is one of ours). Elsewhere: whether Qt has a focus window.
bool focus_is_ours();

// Notes the window the user works in and gives the keyboard focus back to it later. On
// X11 a noted window of another program is watched: once destroyed it is forgotten, since
// its id may soon name another window. Main thread only; does nothing elsewhere than X11.
class FocusReturn : public QAbstractNativeEventFilter {
public:
    FocusReturn();
    ~FocusReturn() override;
    FocusReturn(const FocusReturn &) = delete;
    FocusReturn &operator=(const FocusReturn &) = delete;

    // Notes the window the user works in now: the window manager's active window (the
    // window with the focus where there is no such thing). None, or a window of this
    // program that is not shown, leaves the one noted before.
    void note();
    // Makes the top-level window transient for the noted window when that is another
    // program's (WM_TRANSIENT_FOR): window managers keep it above that window, also one
    // shown full screen, and place it over it. Call it before the window is shown (a window
    // manager may read it only when the window maps); undone when the noted window is
    // destroyed.
    void stand_above_noted(QWindow *window);
    // Asks for the noted window to have the focus again (as a task bar does: an EWMH
    // activation from a pager, or a plain focus change where the window manager takes no
    // such request), but only while the focus is on one of this program's windows or
    // nowhere: a user who turned to another window keeps it. The noted window stays noted.
    void give_back();

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

private:
    void watch(std::uint32_t window);
    void forget_foreign();
    std::uint32_t noted_ = 0;
    // The noted window as Qt's transient parent of ours, and our window made transient for it.
    std::unique_ptr<QWindow> foreign_;
    QPointer<QWindow> above_noted_;
    // Whether the noted window is another program's, watched for its end.
    bool watched_ = false;
};

// Tells of each mouse button that goes down on a top-level window, its frame included: the
// title bar and borders belong to the window manager, so the window itself hears nothing
// of a click there. On X11 the server's raw button presses are watched while a window is
// (XInput 2), and the top-level window under the pointer says whose frame was clicked.
// Main thread only; does nothing elsewhere than X11.
class FramePresses : public QAbstractNativeEventFilter {
public:
    FramePresses();
    ~FramePresses() override;
    FramePresses(const FramePresses &) = delete;
    FramePresses &operator=(const FramePresses &) = delete;

    // Watches the shown window (none: stops); `pressed` runs after the press.
    void watch(QWindow *window, std::function<void()> pressed);

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

private:
    void select(bool on);
    QPointer<QWindow> window_;
    std::function<void()> pressed_;
    int xi_opcode_ = -1;
    bool selected_ = false;
};

}  // namespace platform
