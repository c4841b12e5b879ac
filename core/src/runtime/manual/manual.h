// Addresses the user typed in for devices that multicast does not reach: parsing, the
// background name look-up, and the status each entry shows the host.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "events.h"
#include "result.h"
#include "runtime/clock.h"
#include "runtime/discovery/announce.h"

namespace manual {

using runtime::Instant;
using Addresses = std::vector<asio::ip::udp::endpoint>;

inline constexpr std::size_t max_addresses = 32;
inline constexpr std::chrono::seconds lookup_limit{5};
// A resolved name is looked up again after this long.
inline constexpr std::int64_t reresolve_seconds = 300;
// A device that answered less than this many whole seconds ago counts as found.
inline constexpr std::int64_t found_seconds = 10;
// A new entry that nothing answered shows "no_response" after more than this.
inline constexpr std::int64_t searching_seconds = 5;

struct ManualAddress {
    std::string text;  // as entered, trimmed
    std::string host;  // empty when the text is not an address
    std::uint16_t port = 0;
    bool literal = false;  // an IP address written out: no name look-up needed
    Addresses resolved;
    std::optional<std::string> error;
    std::optional<std::string> found_peer;
    Instant added;
    std::optional<Instant> resolved_at;
    std::optional<Instant> answered_at;
    bool looking_up = false;
};

struct HostPort {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const HostPort &) const = default;
};

// "host", "host:port", "[v6]" or "[v6]:port", or a bare IPv6 address; the error
// "not an address: {}" names the trimmed text.
Result<HostPort> parse_address(std::string_view text, std::uint16_t default_port);

// An IPv4 address in dotted-decimal form or an IPv6 address without a zone index.
bool is_literal(const std::string &host);

// The IPv4 addresses in order, each one equal to its predecessor left out.
Result<Addresses> ipv4_only(const Addresses &addresses);

// Texts compare equal when they differ at most in the case of ASCII letters.
bool same_text(std::string_view a, std::string_view b);

// A fresh entry for a trimmed text; a text that does not parse keeps its error.
ManualAddress make_entry(const std::string &text, std::uint16_t default_port, Instant now);

// True when one of the entry's resolved addresses has this IP (the port is not compared).
bool resolved_to(const ManualAddress &entry, const asio::ip::address &address);

// The entry as the "manual_addresses" event shows it.
Json status(const ManualAddress &entry, Instant now, const announce::PeerMap &peers);

using LookedUp = std::function<void(Result<Addresses>)>;
// Starts some work that reports one result, from any thread, through the callback.
using Work = std::function<void(LookedUp)>;

// Runs `work` and hands `done` its result, or "lookup timed out" once `limit` has passed,
// whichever comes first; the other is dropped. `done` runs on one of `io`'s threads.
void first_within(asio::io_context &io, std::chrono::milliseconds limit, Work work, LookedUp done);

// Resolves host and port with the system resolver, off the calling thread, within the
// look-up limit; the answer goes through ipv4_only.
void resolve_in_background(asio::io_context &io, std::string host, std::uint16_t port, LookedUp done);

}  // namespace manual
