#include "quic/handshake_limits.h"

#include <netinet/in.h>

#include <cstring>

namespace quic::detail {

SourceKey SourceKey::of(const sockaddr *address) {
    SourceKey key;
    key.family = static_cast<std::uint8_t>(address->sa_family);
    if (address->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(address);
        std::memcpy(key.bytes.data(), &in->sin_addr, sizeof in->sin_addr);
    } else if (address->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
        std::memcpy(key.bytes.data(), &in6->sin6_addr, sizeof in6->sin6_addr);
    }
    return key;
}

HandshakeLimits::HandshakeLimits(Limits unproven, Limits proven) : limits_{unproven, proven} {}

bool HandshakeLimits::take(const HandshakePlace &place) {
    const std::size_t i = index(place.proof);
    if (in_all_[i] >= limits_[i].in_all) return false;
    auto it = table_.find(place.source);
    if (it != table_.end() && it->second[i] >= limits_[i].per_address) return false;
    if (limits_[i].per_address == 0) return false;
    if (it == table_.end()) it = table_.emplace(place.source, std::array<std::size_t, 2>{}).first;
    ++it->second[i];
    ++in_all_[i];
    return true;
}

void HandshakeLimits::give_back(const HandshakePlace &place) {
    const std::size_t i = index(place.proof);
    auto it = table_.find(place.source);
    if (it == table_.end() || it->second[i] == 0) return;
    --it->second[i];
    --in_all_[i];
    if (it->second[0] == 0 && it->second[1] == 0) table_.erase(it);
}

std::size_t HandshakeLimits::from(Proof proof, const SourceKey &source) const {
    auto it = table_.find(source);
    return it == table_.end() ? 0 : it->second[index(proof)];
}

}  // namespace quic::detail
