// Presence keeps three agreements between this computer and its peers: it tells them
// every few seconds that the local user is active, it keeps this display awake for a
// minute after a peer's user was last active (so the screens on one desk stay on while
// the user works at another computer), and with lock sync on it locks the peers when this
// screen locks and locks this screen when a peer asks.
//
// It knows nothing of the core: what it says to the peers goes through its two closures.
// Everything runs on the main thread; time comes from the clock given, so that its rules
// can be tested with a clock a test moves.
#pragma once

#include <functional>
#include <optional>

#include "input/clock.h"
#include "platform/idle/idle.h"
#include "platform/screen_saver/screen_saver.h"

namespace system_services {

class Presence {
public:
    static constexpr double tick_interval = 5;     // seconds between two looks at the idle time
    static constexpr double active_window = 10;    // idle below this counts as active
    static constexpr double awake_span = 60;       // kept awake this long after a peer's activity
    static constexpr double nudge_interval = 30;   // user activity declared at most this often
    static constexpr double lock_echo_window = 5;  // a lock this soon after a peer's request is its answer

    Presence(platform::IdleTime &idle, platform::ScreenSaver &saver,
             input::Clock clock = input::system_clock());
    ~Presence();
    Presence(const Presence &) = delete;
    Presence &operator=(const Presence &) = delete;

    // Called when the local user was active in the last 10 s, and to ask the peers to lock.
    std::function<void()> reportActivity;
    std::function<void()> lockPeers;

    // Keep this display awake while a peer is in use; turning it off lets it sleep at once.
    bool keepAwake() const { return keepAwake_; }
    void setKeepAwake(bool on);
    // Lock together with the peers.
    bool lockSync = false;

    // Starts the 5-second tick and the lock observation; twice does nothing.
    void start();
    // Stops both and lets the display sleep; `start` may follow again.
    void stop();
    // A peer reported its user active.
    void peerActive();
    // A peer asked this computer to lock.
    void lockRequested();

    // What it holds, for the owner and for tests.
    bool started() const { return started_; }
    bool locked() const { return locked_; }
    const std::optional<double> &awakeUntil() const { return awakeUntil_; }
    const std::optional<double> &lockRequestedAt() const { return lockRequestedAt_; }

private:
    void schedule();
    void tick();
    void stayAwake();
    void letSleep();
    void screenLocked(bool locked);

    platform::IdleTime &idle_;
    platform::ScreenSaver &saver_;
    input::Clock clock_;
    bool keepAwake_ = true;
    bool started_ = false;
    long generation_ = 0;  // a scheduled tick of an earlier start does nothing
    std::optional<double> awakeUntil_;
    std::optional<double> lastNudge_;
    std::optional<double> lockRequestedAt_;
    bool locked_ = false;
    input::Lifetime lifetime_;
};

}  // namespace system_services
