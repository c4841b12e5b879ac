// A screen lock asked for while this computer drives another locks. The grabs that keep this
// computer's windows from its input also keep a screen locker out, and some lockers try once
// (GNOME Shell locking as the lid closes, or at logind's Lock): a lock asked for a moment
// after a key typed for the other computer would fail. So when a lock is asked for (logind's
// Lock, a screen saver's Lock call) or a sleep comes, control comes home at once, which puts
// the grabs down; if it was driving and, a moment later, the screen has not locked, the lock
// is asked for once more. For a sleep that happens only while another program still delays
// it (a locker that wants to lock first holds a delay lock until it has), and the sleep waits
// for all this.
#pragma once

#include <functional>

#include "input/clock.h"

namespace model {

class LockWatch {
public:
    using Done = std::function<void()>;
    using Answer = std::function<void(bool)>;

    // How long after the grabs went down a locker that got its try has locked.
    static constexpr double settle = 0.5;
    // After the lock was asked for again, how long a sleep waits at most for it to take.
    static constexpr double sleep_wait = 1.0;
    // A lock heard this soon after asking again is that request coming back: control comes
    // home for it, and it is not followed up again.
    static constexpr double echo = 1.0;

    struct Facilities {
        // Whether this computer drives another (its grabs may be up), and ending that.
        std::function<bool()> driving;
        std::function<void()> come_home;
        // Whether the screen is locked.
        std::function<void(Answer)> locked;
        // Asks for the lock once more: as it was asked (a screen saver's call), or through
        // logind for the whole session.
        std::function<void(bool as_heard)> ask_again;
        // Whether another program still delays the sleep under way.
        std::function<void(Answer)> others_delay_sleep;
    };

    LockWatch(Facilities facilities, input::Clock clock);
    LockWatch(const LockWatch &) = delete;
    LockWatch &operator=(const LockWatch &) = delete;

    // A lock was asked for: through logind (as_heard false) or of a screen saver.
    void lock_asked(bool of_a_screen_saver);
    // The system is about to sleep; `done` once the lock is settled.
    void will_sleep(Done done);
    // The desktop says the screen is locked: whatever is being followed up has locked.
    void lock_shown();

private:
    bool begin();
    void follow_up(bool as_heard, long since);
    void follow_up_sleep(Done done, long since);
    void wait_for_lock(Done done, double until, long since);
    // Whether the screen is locked, or was said to be since `since` (a `shown_` count).
    void locked_since(long since, Answer answer);
    void ask_again(bool as_heard);

    Facilities f_;
    input::Clock clock_;
    long shown_ = 0;  // the desktop said the screen locked this many times
    double echo_until_ = -1;
    input::Lifetime lifetime_;
};

}  // namespace model
