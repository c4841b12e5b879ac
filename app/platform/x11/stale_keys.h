// Keys pressed while this computer drove another and still held as control comes home: they
// went to the other computer, and their repeats must not act here (a BackSpace held while the
// pointer comes home would otherwise eat this computer's text).
//
// Before the capture's grabs go, each such key gets a passive grab on a connection of its
// own, in the synchronous mode: the server's next repeat of it activates the grab and freezes
// the keyboard, and letting go of the grab swallows that repeat and hands everything typed
// meanwhile on to the windows as usual. So nothing else typed here is held back or lost. A
// fresh press of the key (its release was missed) is replayed to the windows, and the key's
// grab goes once it is released. The release itself reaches the focused window, which has
// seen no press of it: windows pass over such a release.
#pragma once

#include <bitset>
#include <memory>
#include <string>
#include <vector>

typedef struct _XDisplay Display;
class QSocketNotifier;

namespace platform::x11 {

class StaleKeys {
public:
    explicit StaleKeys(std::string display);
    ~StaleKeys();
    StaleKeys(const StaleKeys &) = delete;
    StaleKeys &operator=(const StaleKeys &) = delete;

    // The keys held when control comes home, before the capture's grabs go (a round trip).
    void hold_back(const std::vector<int> &keycodes);
    // The key went up: its repeats are over. Lets go of its grab.
    void let_go(int keycode);
    // Lets go of every key's grab (capture starts again).
    void clear();
    bool holding(int keycode) const { return keycode >= 0 && keycode < 256 && armed_[std::size_t(keycode)]; }

private:
    bool open();
    void drain();
    std::string display_;
    Display *dpy_ = nullptr;
    bool gone_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    int keyboard_ = -1;
    int xi_opcode_ = -1;
    std::bitset<256> armed_;
};

}  // namespace platform::x11
