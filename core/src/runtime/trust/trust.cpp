#include "runtime/trust/trust.h"

#include <algorithm>

#include "text.h"

namespace runtime {

Trust::Trust(const std::vector<model::TrustedPeer> &peers, const std::vector<std::string> &unpaired,
             bool require_pairing)
    : unpaired_(unpaired.begin(), unpaired.end()),
      require_pairing_(require_pairing) {
    for (const auto &t : peers) {
        trusted_[t.peer_id] = text::ascii_lower(t.fingerprint);
        unpaired_.erase(t.peer_id);
    }
}

std::optional<std::string> Trust::certificate(const std::string &peer_id) const {
    auto t = trusted_.find(peer_id);
    if (t == trusted_.end()) return std::nullopt;
    return t->second;
}

bool Trust::trusts(const std::string &peer_id, const std::string &fingerprint) const {
    auto t = trusted_.find(peer_id);
    return t != trusted_.end() && t->second == fingerprint;
}

bool Trust::trusted_certificate(const std::string &fingerprint) const {
    return std::any_of(trusted_.begin(), trusted_.end(),
                       [&](const auto &entry) { return entry.second == fingerprint; });
}

}  // namespace runtime
