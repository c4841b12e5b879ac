// Which incoming connections become sessions_. Anyone on the network can complete a QUIC
// handshake and then say nothing, so the limits on unfinished sessions are kept against
// strangers only, and a stranger that stays silent gives its place to the next comer.
#include "reason_texts.h"
#include "runtime/state.h"

namespace runtime {

std::optional<std::vector<std::uint64_t>>
Runtime::room_for_incoming(const std::string &certificate_fingerprint, const asio::ip::address &from) const {
    const Instant t = now();
    std::vector<std::uint64_t> evict;
    auto stranger = [&](const Session &s) { return !trust_.trusted_certificate(s.connection.fingerprint); };
    auto evicted = [&](std::uint64_t id) { return std::find(evict.begin(), evict.end(), id) != evict.end(); };
    // The oldest session of a stranger that `fits` and may give way, none when no session may.
    auto oldest = [&](auto fits) -> std::optional<std::uint64_t> {
        std::optional<std::uint64_t> found;
        const Session *best = nullptr;
        for (const auto &[id, s] : sessions_) {
            if (s.outgoing || s.is_admitted() || !stranger(s) || evicted(id) || !fits(s)) continue;
            if (!best || s.started < best->started) {
                best = &s;
                found = id;
            }
        }
        return found;
    };
    auto silent = [&](const Session &s) { return !s.hello_accepted() && t - s.started >= silent_handshake; };

    if (trust_.trusted_certificate(certificate_fingerprint)) {
        // A paired device is never kept out by strangers: the oldest stranger not yet
        // admitted (a silent one first) makes room when every place is taken.
        if (sessions_.size() < max_sessions) return evict;
        auto victim = oldest([&](const Session &s) { return !s.hello_accepted(); });
        if (!victim) victim = oldest([](const Session &) { return true; });
        if (!victim) return std::nullopt;
        evict.push_back(*victim);
        return evict;
    }

    if (sessions_.size() >= max_sessions) return std::nullopt;
    std::size_t handshaking = 0, from_address = 0;
    for (const auto &[id, s] : sessions_) {
        if (s.hello_accepted() || !stranger(s)) continue;
        ++handshaking;
        if (!s.outgoing && s.connection.remote.address() == from) ++from_address;
    }
    if (from_address >= max_handshaking_per_address) {
        auto victim =
            oldest([&](const Session &s) { return silent(s) && s.connection.remote.address() == from; });
        if (!victim) return std::nullopt;
        evict.push_back(*victim);
    }
    if (handshaking - evict.size() >= max_handshaking) {
        auto victim = oldest(silent);
        if (!victim) return std::nullopt;
        evict.push_back(*victim);
    }
    return evict;
}

void Runtime::incoming(transport::Link link, bool data_endpoint) {
    auto room = room_for_incoming(link.connection.peer_fingerprint(), link.remote().address());
    if (!room) {
        link.connection.close(0, "");
        return;
    }
    for (auto id : *room) {
        const Session *s = find_session(id);
        if (!s) continue;
        close_session(id, s->hello_accepted() ? "too many sessions" : reason::text::handshake_timeout, true);
    }
    start_session(std::move(link), std::nullopt, data_endpoint, false);
}

}  // namespace runtime
