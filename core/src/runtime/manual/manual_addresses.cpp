// The Runtime's list of manual addresses: look-ups, unicast probes and the host's report.
#include <algorithm>

#include "runtime/state.h"
#include "text.h"

namespace runtime {
namespace {

void queue_probes(std::vector<announce::Outgoing> &out, const announce::Bytes &probe,
                  const manual::Addresses &to) {
    // Without an encoded announcement there is nothing worth sending.
    if (probe.empty()) return;
    for (const auto &address : to) out.push_back(announce::Outgoing{probe, address});
}

}  // namespace

void Runtime::set_manual_addresses(std::vector<std::string> texts) {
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

    auto old = std::move(manual_addresses);
    manual_addresses.clear();
    for (const auto &t : kept) {
        auto it = std::find_if(old.begin(), old.end(),
                               [&](const manual::ManualAddress &e) { return manual::same_text(e.text, t); });
        if (it != old.end()) {
            manual_addresses.push_back(std::move(*it));
            old.erase(it);
        } else {
            manual_addresses.push_back(manual::make_entry(t, config->discovery_port, now()));
        }
    }
    // Entries left in `old` are gone; their running look-ups find no text to report to.

    for (std::size_t i = 0; i < manual_addresses.size(); ++i)
        if (!manual_addresses[i].resolved_at && !manual_addresses[i].error) look_up(i);
    publish_manual();
}

void Runtime::look_up(std::size_t index) {
    if (index >= manual_addresses.size()) return;
    manual::ManualAddress &entry = manual_addresses[index];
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
        io, entry.host, entry.port,
        [tx = connection_events, text = entry.text](Result<manual::Addresses> result) {
            // A core that has stopped no longer listens; the result is dropped.
            (void)tx.send(ConnectionEvent{ConnectionEvent::Resolved{text, std::move(result)}});
        });
}

void Runtime::manual_resolved(const std::string &address,
                              Result<std::vector<asio::ip::udp::endpoint>> result) {
    auto it = std::find_if(manual_addresses.begin(), manual_addresses.end(),
                           [&](const manual::ManualAddress &e) { return e.text == address; });
    if (it == manual_addresses.end()) return;
    it->looking_up = false;
    it->resolved_at = now();
    if (!result) {
        // Addresses that worked before stay in use rather than turning the entry into an error.
        if (it->resolved.empty()) it->error = result.error();
    } else {
        it->error.reset();
        it->resolved = std::move(*result);
        queue_probes(outgoing_datagrams, probe_datagram, it->resolved);
    }
    publish_manual();
}

void Runtime::probe_manual() {
    const Instant t = now();
    for (std::size_t i = 0; i < manual_addresses.size(); ++i) {
        const manual::ManualAddress &entry = manual_addresses[i];
        if (entry.resolved_at && !entry.literal &&
            whole_seconds(*entry.resolved_at, t) >= manual::reresolve_seconds)
            look_up(i);  // a name look-up never answers synchronously, so `entry` stays valid
        queue_probes(outgoing_datagrams, probe_datagram, entry.resolved);
    }
}

void Runtime::manual_network_changed() {
    // Entries in error wait for their periodic re-resolution.
    for (std::size_t i = 0; i < manual_addresses.size(); ++i)
        if (!manual_addresses[i].literal && !manual_addresses[i].error) look_up(i);
}

void Runtime::manual_answered(const asio::ip::address &address, const std::string &peer_id) {
    bool changed = false;
    for (auto &entry : manual_addresses) {
        if (!manual::resolved_to(entry, address)) continue;
        entry.found_peer = peer_id;
        entry.answered_at = now();
        changed = true;
    }
    if (changed) publish_manual();
}

void Runtime::publish_manual() {
    const Instant t = now();
    announce::prune_replied(replied, t);
    Json list = Json::array();
    for (const auto &entry : manual_addresses) list.push_back(manual::status(entry, t, peers));
    if (published_manual && *published_manual == list) return;
    published_manual = list;
    events.emit_value(Json{{"event", "manual_addresses"}, {"addresses", std::move(list)}});
}

}  // namespace runtime
