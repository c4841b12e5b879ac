// The endpoint: one UDP socket, packets routed to connections by connection id.
#include <asio/post.hpp>
#include <gnutls/crypto.h>

#include <netinet/in.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <array>
#include <cstring>
#include <mutex>

#include "quic/core.h"
#include "reason_texts.h"
#include "udp_socket.h"

namespace quic::detail {
namespace {

PeerAddress to_peer(const asio::ip::udp::endpoint &endpoint) {
    PeerAddress out;
    std::memcpy(&out.storage, endpoint.data(), endpoint.size());
    out.length = static_cast<socklen_t>(endpoint.size());
    return out;
}

std::string key_of(const std::uint8_t *data, std::size_t length) {
    return std::string(reinterpret_cast<const char *>(data), length);
}

constexpr std::size_t receive_buffer = 64 * 1024;
constexpr int reads_per_turn = 64;

// Every frame on its way through the process is a fresh buffer of up to
// 1 MiB (encoded, queued, decoded). With glibc's defaults each of them is cut
// from the top of a thread's heap, handed back to the kernel when freed and
// faulted in again for the next frame, which cost more than the encryption.
// Keeping freed heap, and serving buffers up to the largest clipboard (8 MiB
// encoded, more as JSON) from the heap rather than from fresh mappings, lets
// them be reused: mapping, faulting in and unmapping a clipboard's buffers
// stalled the process's input threads for milliseconds.
void keep_freed_memory() {
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
    });
#endif
}

}  // namespace

EndpointCore::EndpointCore(asio::io_context &io, std::uint8_t dscp)
    : strand(asio::make_strand(io)),
      socket(strand),
      tx_buffer(max_batch * max_packet),
      sender_(dscp),
      rx_buffer_(receive_buffer) {
    gnutls_rnd(GNUTLS_RND_KEY, token_secret_.data(), token_secret_.size());
}

void EndpointCore::start() { arm_read(); }

void EndpointCore::arm_read() {
    socket.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](const asio::error_code &ec) {
        if (ec || !self->socket.is_open()) return;
        self->on_readable();
    });
}

void EndpointCore::on_readable() {
    bool drained = receive_packets(socket.native_handle(), rx_buffer_, reads_per_turn,
                                   [this](std::span<const std::uint8_t> packet, const PeerAddress &from,
                                          std::uint8_t ecn) { on_packet(packet, from, ecn); });
    // Answer everything that arrived in one go (acknowledgements, stream data), together
    // with what the application answers to it.
    auto touched = std::move(touched_);
    touched_.clear();
    for (auto &conn : touched) {
        conn->clear_touch();
        conn->flush_soon();
    }
    if (!socket.is_open()) return;
    if (drained)
        arm_read();
    else
        asio::post(strand, [self = shared_from_this()] {
            if (self->socket.is_open()) self->on_readable();
        });
}

void EndpointCore::on_packet(std::span<const std::uint8_t> packet, const PeerAddress &from,
                             std::uint8_t ecn) {
    ngtcp2_version_cid vc;
    if (ngtcp2_pkt_decode_version_cid(&vc, packet.data(), packet.size(), cid_length) != 0) return;
    auto it = routes_.find(key_of(vc.dcid, vc.dcidlen));
    if (it == routes_.end()) {
        if (vc.version != 0) accept_new(packet, from, ecn);
        return;
    }
    auto conn = it->second;
    conn->on_packet(packet, from, ecn);
    if (!conn->closed() && conn->take_touch()) touched_.push_back(conn);
}

void EndpointCore::accept_new(std::span<const std::uint8_t> packet, const PeerAddress &from,
                              std::uint8_t ecn) {
    if (closing_) return;
    ngtcp2_pkt_hd header;
    if (ngtcp2_accept(&header, packet.data(), packet.size()) != 0) return;
    // Every Initial with a new connection id would cost a connection and TLS work. A few at
    // a time are taken at their word; beyond that a sender proves its address first, and
    // places are limited per address within each class, so that a flood of openings (one
    // sender, or many, replayed or forged) neither grows them without end nor takes the
    // place of a peer that is there.
    HandshakePlace place{Proof::unproven, SourceKey::of(from.get())};
    ngtcp2_cid original_dcid;
    const auto token = ngtcp2_compat::token_of(header);
    if (token.length > 0 && token.data[0] == NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY) {
        // A token that does not hold (forged, expired, made for another address) gets no
        // answer: the sender is not where it says it is, or gets a new one by dialling again.
        if (ngtcp2_crypto_verify_retry_token(&original_dcid, token.data, token.length, token_secret_.data(),
                                             token_secret_.size(), header.version, from.get(), from.length,
                                             &header.dcid, retry_token_lifetime, now()) != 0)
            return;
        place.proof = Proof::proven;
        if (!handshakes.take(place)) return;
    } else if (!handshakes.take(place)) {
        return send_retry(header, from);
    }
    auto conn = std::make_shared<ConnectionCore>(shared_from_this(), true, from);
    conn->hold_place(place);
    connections_.push_back(conn);
    ++count;
    if (!conn->init_server(header, place.proof == Proof::proven ? &original_dcid : nullptr))
        return forget(conn);
    conn->start_limit(options.accept_timeout, "accept timed out");
    conn->on_packet(packet, from, ecn);
    if (conn->closed()) return;
    if (conn->take_touch()) touched_.push_back(conn);
    if (incoming)
        asio::post(strand, [handler = incoming, c = Connection(conn)] { handler(c); });
    else
        conn->do_refuse();
}

void EndpointCore::send_retry(const ngtcp2_pkt_hd &header, const PeerAddress &from) {
    ngtcp2_cid retry_scid;
    retry_scid.datalen = cid_length;
    random_bytes(retry_scid.data, cid_length);
    std::array<std::uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token;
    const ngtcp2_ssize token_length = ngtcp2_crypto_generate_retry_token(
        token.data(), token_secret_.data(), token_secret_.size(), header.version, from.get(), from.length,
        &retry_scid, &header.dcid, now());
    if (token_length < 0) return;
    // Far smaller than the Initial it answers, which is at least 1200 bytes: a forged
    // sender cannot use it to make this endpoint send more than it received.
    std::array<std::uint8_t, 256> packet;
    const ngtcp2_ssize length =
        ngtcp2_crypto_write_retry(packet.data(), packet.size(), header.version, &header.scid, &retry_scid,
                                  &header.dcid, token.data(), static_cast<std::size_t>(token_length));
    if (length < 0) return;
    const auto size = static_cast<std::size_t>(length);
    // Stateless: when the socket is full the Retry is lost like any packet, and the peer's
    // next Initial asks again.
    send(from, {packet.data(), size}, size, 0);
}

void EndpointCore::dial(const asio::ip::udp::endpoint &remote, std::function<void(Result<Connection>)> done,
                        std::chrono::milliseconds limit) {
    if (closing_ || !socket.is_open()) {
        asio::post(strand, [done = std::move(done)] { done(fail("endpoint closed")); });
        return;
    }
    if (!remote.address().is_v4()) {
        asio::post(strand, [done = std::move(done)] { done(fail("address family not supported")); });
        return;
    }
    auto conn = std::make_shared<ConnectionCore>(shared_from_this(), false, to_peer(remote));
    connections_.push_back(conn);
    ++count;
    if (Status started = conn->init_client(); !started) {
        forget(conn);
        asio::post(strand, [done = std::move(done), text = started.error()] { done(fail(text)); });
        return;
    }
    conn->set_dial_handler(std::move(done));
    conn->start_limit(limit, "connection timed out");
    conn->flush();
}

void EndpointCore::close(std::uint64_t code, const std::string &reason, std::function<void()> done) {
    if (done) {
        if (shut_)
            asio::post(strand, std::move(done));
        else
            closed_waiters_.push_back(std::move(done));
    }
    if (closing_) return;
    closing_ = true;
    incoming = nullptr;
    auto all = connections_;
    for (auto &conn : all) conn->do_close(code, reason);
    if (connections_.empty()) shut();
}

void EndpointCore::add_route(const ngtcp2_cid &cid, const std::shared_ptr<ConnectionCore> &conn) {
    routes_[key_of(cid.data, cid.datalen)] = conn;
}

void EndpointCore::remove_route(const ngtcp2_cid &cid) { routes_.erase(key_of(cid.data, cid.datalen)); }

void EndpointCore::forget(const std::shared_ptr<ConnectionCore> &conn) {
    if (auto place = conn->take_place()) handshakes.give_back(*place);
    std::erase_if(routes_, [&](const auto &entry) { return entry.second == conn; });
    if (std::erase(connections_, conn) > 0) --count;
    if (closing_ && connections_.empty()) shut();
}

void EndpointCore::shut() {
    if (shut_) return;
    shut_ = true;
    asio::error_code ignored;
    socket.close(ignored);
    for (auto &done : closed_waiters_) asio::post(strand, std::move(done));
    closed_waiters_.clear();
}

SendOutcome EndpointCore::send(const PeerAddress &to, std::span<const std::uint8_t> data, std::size_t segment,
                               std::uint8_t ecn) {
    if (!socket.is_open()) return SendOutcome::failed;
    return sender_.send(socket.native_handle(), to, data, segment, ecn);
}

void EndpointCore::wait_writable(const std::shared_ptr<ConnectionCore> &conn) {
    write_waiters_.push_back(conn);
    if (waiting_write_ || !socket.is_open()) return;
    waiting_write_ = true;
    socket.async_wait(asio::socket_base::wait_write, [self = shared_from_this()](const asio::error_code &ec) {
        self->waiting_write_ = false;
        auto waiters = std::move(self->write_waiters_);
        self->write_waiters_.clear();
        if (ec) return;
        for (auto &weak : waiters)
            if (auto conn = weak.lock()) conn->flush();
    });
}

}  // namespace quic::detail

namespace quic {

using detail::EndpointCore;

Result<Endpoint> endpoint(asio::io_context *io, std::uint16_t port, const secure::Identity &identity,
                          bool data, const EndpointOptions &options) {
    if (io == nullptr) return fail("no async runtime for QUIC");
    detail::keep_freed_memory();
    const auto dscp = data ? detail::dscp_data : detail::dscp_control;
    auto core = std::make_shared<EndpointCore>(*io, dscp);
    asio::error_code ec;
    udp_socket::open_v4(core->socket, ec);
    if (!ec) core->socket.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), port), ec);
    if (!ec) core->socket.non_blocking(true, ec);
    if (ec) return fail("UDP port " + std::to_string(port) + ": " + ec.message());
    detail::tune_socket(core->socket.native_handle(), dscp);

    auto local = core->socket.local_endpoint(ec);
    if (ec) return fail(ec.message());
    core->port = local.port();
    core->local = detail::to_peer(local);

    auto tls = detail::TlsContext::make(identity, options.quirks);
    if (!tls) return fail(tls.error());
    core->tls = std::move(*tls);
    core->server_settings = secure::transport(true, !data);
    core->client_settings = secure::transport(false, !data);
    core->options = options;
    core->handshakes =
        detail::HandshakeLimits({options.max_unproven_handshakes, options.max_unproven_per_address},
                                {options.max_handshakes, options.max_handshakes_per_address});
    asio::post(core->strand, [core] { core->start(); });
    return Endpoint(core);
}

Result<QuicEndpoints> QuicEndpoints::bind(asio::io_context *control_io, asio::io_context *data_io,
                                          std::uint16_t control_port, const secure::Identity &identity) {
    auto control = endpoint(control_io, control_port, identity, false);
    if (!control) return fail(control.error());
    auto data = endpoint(data_io, 0, identity, true);
    if (!data) {
        control->close(0, "");
        return fail(data.error());
    }
    std::uint16_t data_port = data->local_port();
    return QuicEndpoints{std::move(*control), std::move(*data), data_port};
}

void QuicEndpoints::close(std::function<void()> control_idle) const {
    control.close(0, reason::text::core_stopped, std::move(control_idle));
    data.close(0, reason::text::core_stopped);
}

}  // namespace quic
