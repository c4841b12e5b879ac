// What this program holds down through XTest, kept in a property of the root window, where
// it outlives the program: the X server releases nothing a client pressed through XTest
// when the client goes, and a key left down there types capitals or drags for good. The
// record names a window of the program's own connection, which the server destroys when that
// connection closes, and a random token of the run, which that window carries too. A window
// id is taken again by the next client that gets the freed connection's slot, so a run is
// alive only while its window carries its token; whoever finds the record of a run that is
// not (its input guard at once, the next start otherwise) releases what it lists, and
// nothing else: keys the user or another XTest client holds are not ours to release.
//
// Plain Xlib and XTest, no Qt: the input guard is built from this file too.
#pragma once

#include <bitset>
#include <cstdint>

typedef struct _XDisplay Display;

namespace platform::x11 {

struct HeldInput {
    unsigned long owner = 0;   // the window that lives as long as the program's connection
    std::uint64_t run = 0;     // random, never 0, carried by `owner` while the run lives
    std::bitset<256> keys;     // X keycodes pressed and not released
    std::bitset<256> buttons;  // X buttons likewise
    bool operator==(const HeldInput &) const = default;
};

// A new run's empty record: `owner`, a window of this connection, is marked with a random
// token before anything is recorded. Nothing is waited for.
HeldInput start_run(Display *dpy, unsigned long owner);

// Replaces the record. Asynchronous and in order with the requests around it: written
// before a press and after a release, it never lists less than is down.
void record_held(Display *dpy, const HeldInput &held);

// Releases what the record lists, through XTest, and removes it: only the record of `run`
// when that is given (the guard of that run), otherwise only a record whose run is no
// longer alive (a program that ended without its guard). Answers how many keys and buttons
// were released; waits for the server (round trips).
int release_held(Display *dpy, std::uint64_t run = 0);

// Whether the run is alive: its window exists and carries its token (one round trip).
bool run_alive(Display *dpy, unsigned long owner, std::uint64_t run);

}  // namespace platform::x11
