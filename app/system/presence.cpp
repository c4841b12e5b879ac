#include "system/presence.h"

#include <QLoggingCategory>

namespace system_services {

Q_LOGGING_CATEGORY(presence_log, "mavrole.presence", QtInfoMsg)

Presence::Presence(platform::IdleTime &idle, platform::ScreenSaver &saver, input::Clock clock)
    : idle_(idle),
      saver_(saver),
      clock_(std::move(clock)) {}

Presence::~Presence() { stop(); }

void Presence::start() {
    if (started_) return;
    started_ = true;
    ++generation_;
    schedule();
    saver_.observe([this](bool locked) { screenLocked(locked); });
}

void Presence::stop() {
    ++generation_;
    if (started_) saver_.unobserve();
    started_ = false;
    locked_ = false;
    letSleep();
}

// The next tick comes one interval after the last one; the first one an interval after
// `start`.
void Presence::schedule() {
    clock_.after(tick_interval, [this, life = lifetime_.token(), generation = generation_] {
        if (life.expired() || generation != generation_) return;
        tick();
        schedule();
    });
}

void Presence::tick() {
    const std::optional<double> idle = idle_.idle_seconds();
    if (idle && *idle < active_window && reportActivity) reportActivity();
    if (awakeUntil_ && clock_.uptime() < *awakeUntil_ && keepAwake_)
        stayAwake();
    else
        letSleep();
}

void Presence::setKeepAwake(bool on) {
    keepAwake_ = on;
    if (!on) letSleep();
}

void Presence::peerActive() {
    if (!keepAwake_ || locked_) return;
    awakeUntil_ = clock_.uptime() + awake_span;
    stayAwake();
}

void Presence::lockRequested() {
    if (!lockSync) return;
    lockRequestedAt_ = clock_.uptime();
    qCInfo(presence_log, "locking: a peer was locked");
    saver_.lock();
}

void Presence::stayAwake() {
    // A refused or unanswered hold is asked again here, at the next tick.
    if (!saver_.held()) saver_.hold();
    const double now = clock_.uptime();
    if (lastNudge_ && now - *lastNudge_ < nudge_interval) return;
    saver_.declare_activity();
    lastNudge_ = now;
}

void Presence::letSleep() {
    awakeUntil_.reset();
    lastNudge_.reset();
    saver_.release();
}

void Presence::screenLocked(bool locked) {
    locked_ = locked;
    if (!locked) return;  // nothing is sent to the peers on unlock
    letSleep();           // a locked screen does not stay awake for the peers
    if (!lockSync) return;
    // This lock answers a peer's request: it is not echoed back.
    if (lockRequestedAt_ && clock_.uptime() - *lockRequestedAt_ < lock_echo_window) return;
    qCInfo(presence_log, "locked here: locking the peers");
    if (lockPeers) lockPeers();
}

}  // namespace system_services
