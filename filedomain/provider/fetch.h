// One content fetch over files.sock: a request line out, length-prefixed frames back,
// each frame handed to a sink as it arrives. Another thread may cancel at any time; that
// shuts the socket down so a blocked read returns at once.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "clips/fetch_wire.h"

namespace fileprovider {

struct FetchError {
    enum Kind { none, posix, failure, cancelled, local } kind = none;
    int code = 0;  // errno for posix and local, the failure status for failure
    explicit operator bool() const { return kind != none; }
    std::string description() const;
};

// The code the rest of the provider reports for a failed fetch.
int reported(const FetchError &error);

inline constexpr int fetch_timeout_seconds = 60;

class Fetch {
public:
    // The sink gets each frame's bytes with their position from the start of the range;
    // it answers 0 or an errno that ends the fetch.
    using Sink = std::function<int(std::uint64_t at, const unsigned char *data, std::size_t size)>;

    Fetch(std::string socket, clips::FetchRequest request, std::uint64_t size)
        : socket_(std::move(socket)),
          request_(std::move(request)),
          size_(size) {}
    FetchError run(const Sink &sink);
    // The program's secret, shown first on every fetch (none: nothing is shown). Set once
    // at the start, before any fetch.
    static void use_secret(std::string secret);
    // What a connection to the files socket sends first: the secret's line, or nothing.
    static std::string shown_secret();
    // Stops the fetch, unless every byte of the range has already arrived: then only the
    // end of the answer is still to come, and stopping would report a delivered read as
    // abandoned.
    void cancel();

private:
    FetchError stream_failure();
    std::string socket_;
    clips::FetchRequest request_;
    std::uint64_t size_;
    std::mutex lock_;
    int stream_ = -1;
    bool cancelled_ = false;
    std::uint64_t completed_ = 0;
};

}  // namespace fileprovider
