#include "runtime/manual/manual.h"

#include <algorithm>
#include <memory>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "text.h"

namespace manual {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::uint16_t> read_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(c - '0'), 70'000);
    }
    if (value == 0 || value > 65'535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool is_host_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%' || c == '-' ||
           c == '.' || c == ':' || c == '_';
}

asio::ip::address plain(const asio::ip::address &address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

}  // namespace

Result<HostPort> parse_address(std::string_view raw, std::uint16_t default_port) {
    const std::string_view trimmed = text::trim(raw);
    auto error = [&] { return fail("not an address: " + std::string(trimmed)); };
    if (trimmed.empty() || trimmed.size() > 259 || text::has_white_space(trimmed)) return error();

    HostPort out{std::string(), default_port};
    std::string_view port_text;
    bool has_port = false;
    if (trimmed.front() == '[') {
        auto close = trimmed.find(']');
        if (close == std::string_view::npos) return error();
        out.host = std::string(trimmed.substr(1, close - 1));
        std::string_view rest = trimmed.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return error();
            port_text = rest.substr(1);
            has_port = true;
        }
    } else if (std::count(trimmed.begin(), trimmed.end(), ':') == 1) {
        auto colon = trimmed.find(':');
        out.host = std::string(trimmed.substr(0, colon));
        port_text = trimmed.substr(colon + 1);
        has_port = true;
    } else {
        out.host = std::string(trimmed);
    }
    if (has_port) {
        auto port = read_port(port_text);
        if (!port) return error();
        out.port = *port;
    }
    if (out.host.empty() || !std::all_of(out.host.begin(), out.host.end(), is_host_char)) return error();
    return out;
}

bool is_literal(const std::string &host) {
    if (host.find('%') != std::string::npos) return false;
    asio::error_code ec;
    (void)asio::ip::make_address_v4(host, ec);
    if (!ec) return true;
    (void)asio::ip::make_address_v6(host, ec);
    return !ec;
}

Result<Addresses> ipv4_only(const Addresses &addresses) {
    Addresses out;
    for (const auto &a : addresses) {
        if (!a.address().is_v4()) continue;
        if (!out.empty() && out.back() == a) continue;
        out.push_back(a);
    }
    if (out.empty()) return fail("no IPv4 address");
    return out;
}

bool same_text(std::string_view a, std::string_view b) {
    return text::ascii_lower(a) == text::ascii_lower(b);
}

ManualAddress make_entry(const std::string &text, std::uint16_t default_port, Instant now) {
    ManualAddress entry;
    entry.text = text;
    entry.added = now;
    auto parsed = parse_address(text, default_port);
    if (!parsed) {
        entry.error = parsed.error();
        return entry;
    }
    entry.host = std::move(parsed->host);
    entry.port = parsed->port;
    entry.literal = is_literal(entry.host);
    return entry;
}

bool resolved_to(const ManualAddress &entry, const asio::ip::address &address) {
    const auto wanted = plain(address);
    return std::any_of(entry.resolved.begin(), entry.resolved.end(),
                       [&](const asio::ip::udp::endpoint &e) { return plain(e.address()) == wanted; });
}

Json status(const ManualAddress &entry, Instant now, const announce::PeerMap &peers) {
    Json out{{"address", entry.text}};
    if (entry.error) {
        out["status"] = "unresolved";
        out["error"] = *entry.error;
    } else if (entry.found_peer && entry.answered_at &&
               runtime::whole_seconds(*entry.answered_at, now) < found_seconds) {
        auto peer = peers.find(*entry.found_peer);
        out["status"] = "found";
        out["peer_id"] = *entry.found_peer;
        out["name"] = peer != peers.end() ? Json(peer->second.peer.name) : Json(nullptr);
    } else if (!entry.looking_up && runtime::whole_seconds(entry.added, now) > searching_seconds) {
        out["status"] = "no_response";
    } else {
        out["status"] = "searching";
    }
    return out;
}

namespace {

// One look-up racing its time limit; both ends run on the strand, so the first one wins.
struct Race {
    Race(asio::io_context &io, LookedUp done_)
        : strand(asio::make_strand(io)),
          timer(strand),
          done(std::move(done_)) {}

    void finish(Result<Addresses> result) {
        if (!done) return;
        timer.cancel();
        auto call = std::move(done);
        done = nullptr;
        call(std::move(result));
    }

    asio::strand<asio::io_context::executor_type> strand;
    asio::steady_timer timer;
    LookedUp done;
};

}  // namespace

void first_within(asio::io_context &io, std::chrono::milliseconds limit, Work work, LookedUp done) {
    auto race = std::make_shared<Race>(io, std::move(done));
    race->timer.expires_after(limit);
    race->timer.async_wait([race](const asio::error_code &ec) {
        if (!ec) race->finish(fail("lookup timed out"));
    });
    work([race](Result<Addresses> result) {
        asio::post(race->strand,
                   [race, result = std::move(result)]() mutable { race->finish(std::move(result)); });
    });
}

void resolve_in_background(asio::io_context &io, std::string host, std::uint16_t port, LookedUp done) {
    auto work = [&io, host = std::move(host), port](LookedUp report) {
        // The resolver runs the system's blocking call on a thread of its own.
        auto resolver = std::make_shared<asio::ip::udp::resolver>(io);
        resolver->async_resolve(host, std::to_string(port), asio::ip::resolver_base::numeric_service,
                                [resolver, report](const asio::error_code &ec,
                                                   const asio::ip::udp::resolver::results_type &results) {
                                    if (ec) return report(fail(ec.message()));
                                    Addresses all;
                                    for (const auto &entry : results) all.push_back(entry.endpoint());
                                    report(ipv4_only(all));
                                });
    };
    first_within(io, lookup_limit, std::move(work), std::move(done));
}

}  // namespace manual
