// The storage of the last large clipboard text the host handed over, kept for the next one.
// The host's thread makes that copy, and on a virtual machine copying megabytes into fresh
// pages costs some fifty times a copy into pages touched before: every first touch is a page
// fault of tens of microseconds. Given back once the core is quiet.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

namespace spare {

class Text {
public:
    // Storage worth keeping: a clipboard's worth, not a word nor a runaway.
    static constexpr std::size_t least = 1 << 20;
    static constexpr std::size_t most = 64 << 20;

    // The kept storage, empty; the caller fills it.
    std::string take() {
        std::lock_guard lock(mutex_);
        return std::exchange(text_, std::string());
    }
    // Keeps the storage of a text that is no longer needed, when it is worth it.
    void keep(std::string text) {
        if (text.capacity() < least || text.capacity() > most) return;
        text.clear();
        std::string old;  // freed outside the lock
        std::lock_guard lock(mutex_);
        if (text.capacity() > text_.capacity()) old = std::exchange(text_, std::move(text));
    }
    void drop() {
        std::string old;
        std::lock_guard lock(mutex_);
        old = std::exchange(text_, std::string());
    }

private:
    std::mutex mutex_;
    std::string text_;
};

// The one every core of the process shares.
inline Text &clipboard_text() {
    static Text text;
    return text;
}

}  // namespace spare
