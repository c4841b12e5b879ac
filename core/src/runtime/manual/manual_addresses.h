// The user's list of manual addresses: each entry's look-up, the unicast probes sent to what
// it resolved to, and the report the host shows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "connection_event.h"
#include "events.h"
#include "runtime/clock.h"
#include "runtime/manual/manual.h"
#include "transport/transport.h"

namespace runtime {

class ManualAddresses {
public:
    struct Hooks {
        // Sends the probe to these addresses (nothing when there is no announcement yet).
        std::function<void(const manual::Addresses &)> probe;
        // The entries changed in what the host is shown: report them.
        std::function<void()> changed;
    };

    // Name look-ups run on `io`; their results come back as ConnectionEvent::Resolved.
    ManualAddresses(asio::io_context &io, ConnectionEventSender results, Clock clock,
                    std::uint16_t default_port, Hooks hooks);

    // The user's texts, trimmed, without blanks or repeats, at most 32: entries kept by text
    // keep what they found; new ones are looked up.
    void set_manual_addresses(std::vector<std::string> texts);
    void manual_resolved(const std::string &address, Result<manual::Addresses> result);
    // Probes every resolved address; names looked up long ago are looked up again.
    void probe_manual();
    // Names are looked up again (entries in error wait for their periodic turn).
    void manual_network_changed();
    // A probe answer arrived from this address: the entries resolved to it found the peer.
    void manual_answered(const asio::ip::address &address, const std::string &peer_id);
    // Whether an entry (at most 32) is resolved to this address.
    bool resolves_to(const asio::ip::address &address) const;
    // The "addresses" of a "manual_addresses" event, or none when the host saw this list last.
    std::optional<Json> report(const announce::PeerMap &peers);

    const std::vector<manual::ManualAddress> &entries() const { return entries_; }

private:
    void look_up(std::size_t index);

    asio::io_context &io_;
    ConnectionEventSender results_;
    Clock clock_;
    std::uint16_t default_port_;
    Hooks hooks_;
    // In the user's order.
    std::vector<manual::ManualAddress> entries_;
    std::optional<Json> published_;
};

}  // namespace runtime
