#include "runtime/manual/manual_addresses.h"

#include <algorithm>

#include "text.h"

namespace runtime {

ManualAddresses::ManualAddresses(asio::io_context &io, ConnectionEventSender results, Clock clock,
                                 std::uint16_t default_port, Hooks hooks)
    : io_(io),
      results_(std::move(results)),
      clock_(std::move(clock)),
      default_port_(default_port),
      hooks_(std::move(hooks)) {}

void ManualAddresses::set_manual_addresses(std::vector<std::string> texts) {
    std::vector<std::string> kept;
    for (const auto &raw : texts) {
        if (kept.size() == manual::max_addresses) break;
        std::string trimmed(text::trim(raw));
        if (trimmed.empty()) continue;
        if (std::any_of(kept.begin(), kept.end(),
                        [&](const std::string &k) { return manual::same_text(k, trimmed); }))
            continue;
        kept.push_back(std::move(trimmed));
    }

    auto old = std::move(entries_);
    entries_.clear();
    for (const auto &t : kept) {
        auto it = std::find_if(old.begin(), old.end(),
                               [&](const manual::ManualAddress &e) { return manual::same_text(e.text, t); });
        if (it != old.end()) {
            entries_.push_back(std::move(*it));
            old.erase(it);
        } else {
            entries_.push_back(manual::make_entry(t, default_port_, clock_.now()));
        }
    }
    // Entries left in `old` are gone; their running look-ups find no text to report to.

    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].resolved_at && !entries_[i].error) look_up(i);
    hooks_.changed();
}

void ManualAddresses::look_up(std::size_t index) {
    if (index >= entries_.size()) return;
    manual::ManualAddress &entry = entries_[index];
    if (entry.looking_up || entry.host.empty()) return;
    if (entry.literal) {
        asio::error_code ec;
        auto address = asio::ip::make_address(entry.host, ec);
        const std::string text = entry.text;
        if (ec)
            manual_resolved(text, fail(ec.message()));
        else
            manual_resolved(text, manual::ipv4_only({asio::ip::udp::endpoint(address, entry.port)}));
        return;
    }
    entry.looking_up = true;
    manual::resolve_in_background(
        io_, entry.host, entry.port, [tx = results_, text = entry.text](Result<manual::Addresses> result) {
            // A core that has stopped no longer listens; the result is dropped.
            (void)tx.send(ConnectionEvent{ConnectionEvent::Resolved{text, std::move(result)}});
        });
}

void ManualAddresses::manual_resolved(const std::string &address, Result<manual::Addresses> result) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const manual::ManualAddress &e) { return e.text == address; });
    if (it == entries_.end()) return;
    it->looking_up = false;
    it->resolved_at = clock_.now();
    if (!result) {
        // Addresses that worked before stay in use rather than turning the entry into an error.
        if (it->resolved.empty()) it->error = result.error();
    } else {
        it->error.reset();
        it->resolved = std::move(*result);
        hooks_.probe(it->resolved);
    }
    hooks_.changed();
}

void ManualAddresses::probe_manual() {
    const Instant t = clock_.now();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const manual::ManualAddress &entry = entries_[i];
        if (entry.resolved_at && !entry.literal &&
            whole_seconds(*entry.resolved_at, t) >= manual::reresolve_seconds)
            look_up(i);  // a name look-up never answers synchronously, so `entry` stays valid
        hooks_.probe(entry.resolved);
    }
}

void ManualAddresses::manual_network_changed() {
    // Entries in error wait for their periodic re-resolution.
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].literal && !entries_[i].error) look_up(i);
}

void ManualAddresses::manual_answered(const asio::ip::address &address, const std::string &peer_id) {
    bool changed = false;
    for (auto &entry : entries_) {
        if (!manual::resolved_to(entry, address)) continue;
        entry.found_peer = peer_id;
        entry.answered_at = clock_.now();
        changed = true;
    }
    if (changed) hooks_.changed();
}

bool ManualAddresses::resolves_to(const asio::ip::address &address) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const manual::ManualAddress &entry) {
        return manual::resolved_to(entry, address);
    });
}

std::optional<Json> ManualAddresses::report(const announce::PeerMap &peers) {
    const Instant t = clock_.now();
    Json list = Json::array();
    for (const auto &entry : entries_) list.push_back(manual::status(entry, t, peers));
    if (published_ && *published_ == list) return std::nullopt;
    published_ = list;
    return list;
}

}  // namespace runtime
