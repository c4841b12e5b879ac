// What this program holds down through XTest, kept in a property of the root window, where
// it outlives the program: the X server releases nothing a client pressed through XTest
// when the client goes, and a key left down there types capitals or drags for good. The
// record names a window of the program's own connection, which the server destroys when that
// connection closes; whoever finds the record of a program whose window is gone (its input
// guard at once, the next start otherwise) releases what it lists, and nothing else: keys
// the user or another XTest client holds are not ours to release.
//
// Plain Xlib and XTest, no Qt: the input guard is built from this file too.
#pragma once

#include <bitset>

typedef struct _XDisplay Display;

namespace platform::x11 {

struct HeldInput {
    unsigned long owner = 0;   // the window that lives as long as the program's connection
    std::bitset<256> keys;     // X keycodes pressed and not released
    std::bitset<256> buttons;  // X buttons likewise
    bool operator==(const HeldInput &) const = default;
};

// Replaces the record. Asynchronous and in order with the requests around it: written
// before a press and after a release, it never lists less than is down.
void record_held(Display *dpy, const HeldInput &held);

// Releases what the record lists, through XTest, and removes it: only the record of
// `owner` when that is given (the guard of that program), otherwise only a record whose
// window no longer exists (a program that ended without its guard). Answers how many keys
// and buttons were released; waits for the server (round trips).
int release_held(Display *dpy, unsigned long owner = 0);

// Whether `window` is one of the root window's children (the guard's window is never mapped).
bool window_exists(Display *dpy, unsigned long window);

}  // namespace platform::x11
