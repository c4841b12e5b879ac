// Incoming connections whose handshake (or first stream) has not come yet, counted by
// source address and by whether the address has been proven. A sender that is not where it
// says it is (a replayed or forged Initial) never proves its address with a Retry token, so
// the two classes keep such openings from taking the places of peers that have.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

namespace quic::detail {

// A source address without its port: the port is what one sender varies for free.
struct SourceKey {
    std::array<std::uint8_t, 16> bytes{};
    std::uint8_t family = 0;

    static SourceKey of(const sockaddr *address);
    auto operator<=>(const SourceKey &) const = default;
};

enum class Proof : std::uint8_t {
    unproven,  // taken at its word, before any TLS work would have been worth a Retry
    proven,    // came back with a Retry token made for this address
};

struct HandshakePlace {
    Proof proof;
    SourceKey source;
};

// Counts per class and per address within each class. Every address in the table holds at
// least one place, so the table never holds more addresses than both classes have places.
class HandshakeLimits {
public:
    struct Limits {
        std::size_t in_all = 0;
        std::size_t per_address = 0;
    };

    HandshakeLimits() = default;
    HandshakeLimits(Limits unproven, Limits proven);

    // Takes a place when both of the class's limits allow one.
    bool take(const HandshakePlace &place);
    void give_back(const HandshakePlace &place);

    std::size_t in_all(Proof proof) const { return in_all_[index(proof)]; }
    std::size_t from(Proof proof, const SourceKey &source) const;
    std::size_t addresses() const { return table_.size(); }

private:
    static std::size_t index(Proof proof) { return static_cast<std::size_t>(proof); }

    std::array<Limits, 2> limits_{};
    std::array<std::size_t, 2> in_all_{};
    std::map<SourceKey, std::array<std::size_t, 2>> table_;
};

}  // namespace quic::detail
