#include "model/lock_watch.h"

#include <QLoggingCategory>

#include <utility>

namespace model {

Q_LOGGING_CATEGORY(lock_log, "mavrole.session", QtInfoMsg)

namespace {
// How often a sleep that asked for the lock again looks whether it took.
constexpr double look_every = 0.25;
}  // namespace

LockWatch::LockWatch(Facilities facilities, input::Clock clock)
    : f_(std::move(facilities)),
      clock_(std::move(clock)) {}

// Control comes home; true when it was away. A lock heard again meanwhile (the one asked
// for again, its LockedHint) finds control home already and is not followed up.
bool LockWatch::begin() {
    const bool was_driving = f_.driving && f_.driving();
    if (f_.come_home) f_.come_home();
    return was_driving;
}

void LockWatch::lock_shown() { ++shown_; }

void LockWatch::ask_again(bool as_heard) {
    echo_until_ = clock_.uptime() + echo;
    if (f_.ask_again) f_.ask_again(as_heard);
}

// A screen unlocked again before the look (quickly, as a fingerprint does) was locked.
void LockWatch::locked_since(long since, Answer answer) {
    if (shown_ != since) return answer(true);
    f_.locked(std::move(answer));
}

void LockWatch::lock_asked(bool of_a_screen_saver) {
    if (!begin() || clock_.uptime() < echo_until_) return;
    clock_.after(settle, [this, life = lifetime_.token(), of_a_screen_saver, since = shown_] {
        if (!life.expired()) follow_up(of_a_screen_saver, since);
    });
}

void LockWatch::follow_up(bool as_heard, long since) {
    locked_since(since, [this, life = lifetime_.token(), as_heard](bool locked) {
        if (life.expired()) return;
        if (locked) {
            qCDebug(lock_log, "the screen locked");
            return;
        }
        qCInfo(lock_log,
               "the screen did not lock while this computer drove another: asking for the lock again");
        ask_again(as_heard);
    });
}

void LockWatch::will_sleep(Done done) {
    if (!begin()) {
        done();
        return;
    }
    clock_.after(settle, [this, life = lifetime_.token(), done = std::move(done), since = shown_]() mutable {
        if (life.expired()) return done();
        follow_up_sleep(std::move(done), since);
    });
}

// A locker that failed while this computer drove another still holds its delay lock: the
// lock is asked for again, and the sleep waits a moment for it.
void LockWatch::follow_up_sleep(Done done, long since) {
    locked_since(since, [this, life = lifetime_.token(), done = std::move(done)](bool locked) mutable {
        if (life.expired()) return done();
        if (locked) {
            qCDebug(lock_log, "the screen locked for the sleep");
            return done();
        }
        f_.others_delay_sleep([this, life, done = std::move(done)](bool others) mutable {
            if (life.expired()) return done();
            if (!others) {
                qCDebug(lock_log, "nothing else delays the sleep: no lock is asked for");
                return done();
            }
            qCInfo(lock_log, "the screen did not lock for the sleep while this computer drove another: "
                             "asking for the lock again");
            ask_again(false);
            wait_for_lock(std::move(done), clock_.uptime() + sleep_wait, shown_);
        });
    });
}

void LockWatch::wait_for_lock(Done done, double until, long since) {
    clock_.after(
        look_every, [this, life = lifetime_.token(), done = std::move(done), until, since]() mutable {
            if (life.expired()) return done();
            locked_since(since, [this, life, done = std::move(done), until, since](bool locked) mutable {
                if (life.expired() || locked || clock_.uptime() >= until) return done();
                wait_for_lock(std::move(done), until, since);
            });
        });
}

}  // namespace model
