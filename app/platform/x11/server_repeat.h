// The X server's own auto-repeat, paused while this program holds keys down through XTest.
//
// A key a peer holds down repeats on this desk only as often as the peer's own repeat
// records say; the server must not repeat it besides, nor go on repeating it when the peer
// stops sending (a frozen or vanished controller). The server repeats a held key on the
// master keyboard, with the controls that master took from the keyboard that sent its last
// key: the XTEST keyboard's once a replayed key came last. Only the master's RepeatKeys
// can stop it then, and a change to the master's controls is made by the server on every
// keyboard attached to it. So a pause turns RepeatKeys off on the core keyboard and straight
// back on for each keyboard but the XTEST one: the user's own keyboards keep repeating.
// Before anything changes, each keyboard gets an auto-reset on this program's connection,
// so that if the program dies (a crash, SIGKILL) the server itself puts every one back
// (keeping each keyboard's feedback auto-repeat on, which the auto-reset would not restore).
// A control that was off is never turned on, and only what the pause changed is put back:
// while paused, the server reports every change of RepeatKeys, and a keyboard the user set
// meanwhile (`xset r off`, a settings program) keeps the user's setting, also through a crash.
// A desktop's settings daemon that applies its keyboard settings meanwhile (a new keymap,
// which copies the paused controls to every keyboard, or repeat switched on again) changes
// no choice: the pause stands again, and what it turned off comes back on.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QTimer;

namespace platform::x11 {

class Connection;

class ServerRepeat {
public:
    explicit ServerRepeat(Connection &conn);
    ~ServerRepeat();
    ServerRepeat(const ServerRepeat &) = delete;
    ServerRepeat &operator=(const ServerRepeat &) = delete;

    // Whether this program holds any key down. The first held key pauses the server's
    // repeat at once (before its press is posted); once nothing is held the keyboards are
    // put back after a short while, so that typing does not switch them per key.
    void keys_held(bool any);
    bool paused() const { return paused_; }
    // Puts the keyboards back now.
    void resume();

private:
    void pause();
    void apply_pause(const std::vector<int> &keyboards);
    void note_changes();
    // Whether a keyboard other than the core and XTEST ones repeats, its own switch on.
    bool persons_keyboard_repeats();
    Connection &conn_;
    std::unique_ptr<QTimer> resume_timer_;
    std::string handler_name_;
    bool paused_ = false;
    static constexpr int unknown = -1, missing = -2;
    int xkb_opcode_ = unknown;
    int xkb_event_ = -1;
    // RepeatKeys of each keyboard changed, as it was before: the core keyboard's and every
    // keyboard's attached to it, or only the XTEST keyboard's when the core keyboard's was
    // off already.
    std::map<int, bool> before_;
    // RepeatKeys of the core keyboard and those attached to it as the pause left them, and
    // the core keyboard's auto-repeat switch.
    std::map<int, bool> left_;
    bool left_auto_repeat_ = false;
    // Keyboards the user set since the pause, and those whose auto-reset is withdrawn.
    std::set<int> theirs_;
    std::set<int> withdrawn_;
    int master_ = -1;
    int xtest_ = -1;
};

}  // namespace platform::x11
