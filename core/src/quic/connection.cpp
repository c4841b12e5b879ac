// One QUIC connection: the transport engine, its stream and its timers.
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <cstring>

#include "quic/core.h"

namespace quic::detail {
namespace {

void rand_callback(uint8_t *dest, size_t length, const ngtcp2_rand_ctx *) { random_bytes(dest, length); }

ngtcp2_callbacks callbacks(bool server) {
    ngtcp2_callbacks cb{};
    if (server) {
        cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    cb.rand = rand_callback;
    cb.handshake_completed = ConnectionCore::on_handshake_completed;
    cb.handshake_confirmed = ConnectionCore::on_handshake_confirmed;
    cb.stream_open = ConnectionCore::on_stream_open;
    cb.recv_stream_data = ConnectionCore::on_recv_stream_data;
    cb.acked_stream_data_offset = ConnectionCore::on_acked;
    cb.stream_reset = ConnectionCore::on_stream_reset;
    cb.stream_stop_sending = ConnectionCore::on_stop_sending;
    cb.get_new_connection_id = ConnectionCore::on_new_cid;
    cb.remove_connection_id = ConnectionCore::on_remove_cid;
    return cb;
}

ConnectionCore *self_of(void *user_data) { return static_cast<ConnectionCore *>(user_data); }

constexpr std::uint64_t to_ns(std::chrono::milliseconds ms) {
    return static_cast<std::uint64_t>(ms.count()) * NGTCP2_MILLISECONDS;
}

}  // namespace

ngtcp2_tstamp now() {
    return static_cast<ngtcp2_tstamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void random_bytes(std::uint8_t *out, std::size_t length) { gnutls_rnd(GNUTLS_RND_NONCE, out, length); }

ConnectionCore::ConnectionCore(const std::shared_ptr<EndpointCore> &endpoint, bool server,
                               const PeerAddress &remote)
    : endpoint_(endpoint),
      strand_(endpoint->strand),
      tls_(endpoint->tls),
      server_(server),
      remote_(remote),
      timer_(endpoint->strand),
      limit_timer_(endpoint->strand) {
    conn_ref_.get_conn = [](ngtcp2_crypto_conn_ref *ref) {
        return static_cast<ConnectionCore *>(ref->user_data)->conn_;
    };
    conn_ref_.user_data = this;
}

ConnectionCore::~ConnectionCore() {
    if (conn_) ngtcp2_conn_del(conn_);
    if (session_) gnutls_deinit(session_);
}

ngtcp2_settings ConnectionCore::settings() const {
    ngtcp2_settings s;
    ngtcp2_settings_default(&s);
    s.initial_ts = now();
    s.max_tx_udp_payload_size = max_packet;
    s.cc_algo = congestion_control;
    s.initial_rtt = initial_rtt;
    s.ack_thresh = ack_threshold;
    auto ep = endpoint_.lock();
    const auto &t = server_ ? ep->server_settings : ep->client_settings;
    // Windows grow only when the application hands credit back.
    s.max_window = t.connection_window;
    s.max_stream_window = t.stream_window;
    return s;
}

ngtcp2_transport_params ConnectionCore::params(const secure::TransportSettings &t) const {
    ngtcp2_transport_params p;
    ngtcp2_transport_params_default(&p);
    p.initial_max_stream_data_bidi_local = t.stream_window;
    p.initial_max_stream_data_bidi_remote = t.stream_window;
    p.initial_max_stream_data_uni = 0;
    p.initial_max_data = t.connection_window;
    p.initial_max_streams_bidi = t.peer_bidi_streams;
    p.initial_max_streams_uni = t.peer_uni_streams;
    p.max_idle_timeout = to_ns(t.idle_timeout);
    p.max_datagram_frame_size = t.max_datagram_frame_size;
    p.max_ack_delay = max_ack_delay;
    return p;
}

ngtcp2_path ConnectionCore::path(const PeerAddress &remote) {
    auto ep = endpoint_.lock();
    ngtcp2_path p{};
    p.local.addr = ep->local.get();
    p.local.addrlen = ep->local.length;
    p.remote.addr = const_cast<sockaddr *>(remote.get());
    p.remote.addrlen = remote.length;
    return p;
}

Status ConnectionCore::init_client() {
    auto ep = endpoint_.lock();
    ngtcp2_cid dcid, scid;
    dcid.datalen = scid.datalen = cid_length;
    random_bytes(dcid.data, cid_length);
    random_bytes(scid.data, cid_length);
    auto s = settings();
    auto p = params(ep->client_settings);
    auto cb = callbacks(false);
    auto ps = path(remote_);
    if (int rc = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &ps, NGTCP2_PROTO_VER_V1, &cb, &s, &p, nullptr,
                                        this);
        rc != 0)
        return fail(ngtcp2_strerror(rc));
    return finish_init(scid);
}

Status ConnectionCore::init_server(const ngtcp2_pkt_hd &header, const ngtcp2_cid *original_dcid) {
    auto ep = endpoint_.lock();
    ngtcp2_cid scid;
    scid.datalen = cid_length;
    random_bytes(scid.data, cid_length);
    auto s = settings();
    auto p = params(ep->server_settings);
    if (original_dcid != nullptr) {
        // The peer checks that these name the Retry it answered; its address is proven,
        // which lifts the limit on what may be sent to it before the handshake is done.
        ngtcp2_compat::set_original_dcid(p, *original_dcid);
        p.retry_scid = header.dcid;
        p.retry_scid_present = 1;
        ngtcp2_compat::set_retry_token(s, header);
    } else {
        ngtcp2_compat::set_original_dcid(p, header.dcid);
    }
    p.stateless_reset_token_present = 1;
    random_bytes(p.stateless_reset_token, sizeof p.stateless_reset_token);
    auto cb = callbacks(true);
    auto ps = path(remote_);
    if (int rc = ngtcp2_conn_server_new(&conn_, &header.scid, &scid, &ps, header.version, &cb, &s, &p,
                                        nullptr, this);
        rc != 0)
        return fail(ngtcp2_strerror(rc));
    ep->add_route(header.dcid, shared_from_this());
    return finish_init(scid);
}

Status ConnectionCore::finish_init(const ngtcp2_cid &scid) {
    teardown_ = teardown::Registration(strand_.context(), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->abandon();
    });
    auto ep = endpoint_.lock();
    auto session = make_session(*tls_, server_, &conn_ref_, &ConnectionCore::on_verify);
    if (!session) return fail(session.error());
    session_ = *session;
    ngtcp2_conn_set_tls_native_handle(conn_, session_);
    const auto &t = server_ ? ep->server_settings : ep->client_settings;
    ngtcp2_conn_set_keep_alive_timeout(conn_, to_ns(t.keep_alive));
    ep->add_route(scid, shared_from_this());
    return {};
}

void ConnectionCore::start_limit(std::chrono::milliseconds limit, std::string text) {
    limit_timer_.expires_after(limit);
    limit_timer_.async_wait([weak = weak_from_this(), text = std::move(text)](const asio::error_code &ec) {
        auto self = weak.lock();
        if (ec || !self || self->state_ != State::handshaking) return;
        ngtcp2_compat::CloseError error;
        ngtcp2_compat::close_error_default(&error);
        self->close_with(error, CloseInfo{CloseInfo::Origin::local, false, 0, text}, text);
    });
}

// ---- transport callbacks (inside the engine: only record what happened) ----

int ConnectionCore::on_verify(gnutls_session_t session) {
    auto *ref = static_cast<ngtcp2_crypto_conn_ref *>(gnutls_session_get_ptr(session));
    auto *self = self_of(ref->user_data);
    if (selected_alpn(session) != self->tls_->alpn()) return -1;
    return secure::AnyCertificate::verify(session);
}

int ConnectionCore::on_handshake_completed(ngtcp2_conn *, void *user_data) {
    auto *self = self_of(user_data);
    Bytes leaf = secure::AnyCertificate::leaf(self->session_);
    if (leaf.empty()) return NGTCP2_ERR_CALLBACK_FAILURE;
    std::string fp = secure::fingerprint(leaf);
    std::lock_guard lock(self->mutex_);
    self->peer_certificate_ = std::move(leaf);
    self->peer_fingerprint_ = std::move(fp);
    self->handshake_completed_ = true;
    return 0;
}

int ConnectionCore::on_handshake_confirmed(ngtcp2_conn *, void *user_data) {
    self_of(user_data)->handshake_confirmed_ = true;
    return 0;
}

int ConnectionCore::on_stream_open(ngtcp2_conn *conn, int64_t id, void *user_data) {
    auto *self = self_of(user_data);
    if (self->server_ && self->stream_id_ < 0 && ngtcp2_is_bidi_stream(id) &&
        !ngtcp2_conn_is_local_stream(conn, id))
        self->stream_id_ = id;
    return 0;
}

int ConnectionCore::on_recv_stream_data(ngtcp2_conn *, uint32_t flags, int64_t id, uint64_t,
                                        const uint8_t *data, size_t length, void *user_data, void *) {
    auto *self = self_of(user_data);
    if (id != self->stream_id_) return 0;
    self->receive_.append(data, length);
    self->received_ += length;
    if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) self->fin_received_ = true;
    return 0;
}

int ConnectionCore::on_acked(ngtcp2_conn *, int64_t id, uint64_t offset, uint64_t length, void *user_data,
                             void *) {
    auto *self = self_of(user_data);
    if (id == self->stream_id_) self->send_.acknowledge(offset, length);
    return 0;
}

int ConnectionCore::on_stream_reset(ngtcp2_conn *, int64_t id, uint64_t, uint64_t code, void *user_data,
                                    void *) {
    auto *self = self_of(user_data);
    if (id == self->stream_id_ && self->read_error_.empty())
        self->read_error_ = "stream reset by peer with code " + std::to_string(code);
    return 0;
}

int ConnectionCore::on_stop_sending(ngtcp2_conn *, int64_t id, uint64_t code, void *user_data, void *) {
    auto *self = self_of(user_data);
    if (id == self->stream_id_ && self->write_error_.empty())
        self->write_error_ = "stream stopped by peer with code " + std::to_string(code);
    return 0;
}

int ConnectionCore::on_new_cid(ngtcp2_conn *, ngtcp2_cid *cid, uint8_t *token, size_t length,
                               void *user_data) {
    auto *self = self_of(user_data);
    auto ep = self->endpoint_.lock();
    if (!ep) return NGTCP2_ERR_CALLBACK_FAILURE;
    cid->datalen = length;
    random_bytes(cid->data, length);
    random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
    ep->add_route(*cid, self->shared_from_this());
    return 0;
}

int ConnectionCore::on_remove_cid(ngtcp2_conn *, const ngtcp2_cid *cid, void *user_data) {
    if (auto ep = self_of(user_data)->endpoint_.lock()) ep->remove_route(*cid);
    return 0;
}

// ---- packets in, packets out ----

void ConnectionCore::on_packet(std::span<const std::uint8_t> packet, const PeerAddress &from,
                               std::uint8_t ecn) {
    if (state_ == State::closing) {
        // The peer has not seen our close yet: say it again.
        if (auto ep = endpoint_.lock(); ep && !close_packet_.empty())
            ep->send(remote_, close_packet_, close_packet_.size(), 0);
        return;
    }
    if (state_ != State::handshaking && state_ != State::open) return;
    heard_ = true;
    ++read_since_flush_;
    ngtcp2_path ps = path(from);
    ngtcp2_pkt_info pi{ecn};
    int rc = ngtcp2_conn_read_pkt(conn_, &ps, &pi, packet.data(), packet.size(), now());
    if (rc == 0) return;
    if (rc == NGTCP2_ERR_DRAINING) return peer_closed();
    if (rc == NGTCP2_ERR_DROP_CONN)
        return drop(CloseInfo{CloseInfo::Origin::local, false, 0, "dropped"}, "dropped");
    if (rc == NGTCP2_ERR_DISCARD_PKT) return;
    fail_liberr(rc);
}

void ConnectionCore::flush_soon() {
    // A lone packet may be a request; a burst is not waiting for an answer, and stream data
    // waiting to go carries the acknowledgement anyway.
    const bool lone = std::exchange(read_since_flush_, 0) <= lone_packets;
    if (!lone || data_waiting()) return flush();
    // The reader gets its bytes now; only the writing waits.
    progress();
    if (answer_wait_) return;
    answer_wait_ = true;
    wait_turns(++answer_wait_id_, answer_turns);
}

void ConnectionCore::wait_turns(std::uint64_t id, int turns) {
    // A flush meanwhile (the application's answer) took everything along, or one on its
    // way will, and ends the wait.
    if (!answer_wait_ || id != answer_wait_id_ || flush_posted_) return;
    if (turns <= 0) return flush();
    asio::post(strand_, [self = shared_from_this(), id, turns] { self->wait_turns(id, turns - 1); });
}

bool ConnectionCore::emit(std::span<const std::uint8_t> data, std::size_t segment, std::uint8_t ecn) {
    if (data.empty()) return true;
    auto ep = endpoint_.lock();
    if (!ep) return false;
    if (blocked_.empty()) {
        SendOutcome outcome = ep->send(remote_, data, segment, ecn);
        if (outcome != SendOutcome::would_block) return true;
        ep->wait_writable(shared_from_this());
    }
    blocked_.push_back(Batch{{data.begin(), data.end()}, segment, ecn});
    return false;
}

void ConnectionCore::flush() {
    answer_wait_ = false;
    progress();
    if (state_ != State::handshaking && state_ != State::open) return;
    auto ep = endpoint_.lock();
    if (!ep) return;

    // Packets the socket refused earlier go first, in order.
    while (!blocked_.empty()) {
        Batch &batch = blocked_.front();
        SendOutcome outcome = ep->send(remote_, batch.bytes, batch.segment, batch.ecn);
        if (outcome == SendOutcome::would_block) {
            ep->wait_writable(shared_from_this());
            return;
        }
        blocked_.erase(blocked_.begin());
    }

    const ngtcp2_tstamp ts = now();
    // Each packet gets room for the largest packet we send (max_packet): the transport
    // keeps to what the path has been found to carry, and needs the room to probe for more.
    // A paced path sends the transport's quantum per wake-up. An unpaced one sends what the
    // window allows, up to a full batch before the strand turns to other work: the quantum
    // follows the pacing rate, and on a short path BBR's small estimate kept every batch
    // small, which cost a wake-up and a system call on both ends per few packets.
    const bool pacing = handshake_completed_ && paced();
    std::size_t limit = max_batch;
    if (pacing) {
        const std::size_t path_size =
            std::min(ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_), max_packet);
        limit = std::clamp<std::size_t>(ngtcp2_conn_get_send_quantum(conn_) / path_size, 1, max_batch);
    }
    std::uint8_t *buffer = ep->tx_buffer.data();

    std::size_t used = 0, segment = 0, packets = 0, total = 0;
    std::uint8_t batch_ecn = 0;
    bool skip_stream = false;
    bool blocked = false;
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};

    for (;;) {
        ngtcp2_vec vec[16];
        std::size_t count = 0;
        std::int64_t sid = -1;
        std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
        std::uint64_t offered = 0;
        if (stream_id_ >= 0 && !skip_stream && write_error_.empty()) {
            count = send_.unsent(vec, std::size(vec));
            for (std::size_t i = 0; i < count; ++i) offered += vec[i].len;
            bool everything = offered == send_.unsent_bytes();
            if (fin_queued_ && !fin_sent_ && everything) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
            if (count > 0 || (flags & NGTCP2_WRITE_STREAM_FLAG_FIN)) sid = stream_id_;
        }
        ngtcp2_ssize taken = -1;
        ngtcp2_ssize n = ngtcp2_conn_writev_stream(conn_, &ps.path, &pi, buffer + used, max_packet, &taken,
                                                   flags, sid, count ? vec : nullptr, count, ts);
        if (sid >= 0 && taken >= 0) {
            send_.mark_sent(static_cast<std::uint64_t>(taken));
            if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && static_cast<std::uint64_t>(taken) == offered)
                fin_sent_ = true;
            else if (taken == 0)
                skip_stream = true;  // no room for stream data in this packet
        }
        if (n == NGTCP2_ERR_WRITE_MORE) continue;
        if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
            n == NGTCP2_ERR_STREAM_NOT_FOUND) {
            skip_stream = true;
            continue;
        }
        if (n < 0) {
            emit({buffer, used}, segment, batch_ecn);
            fail_liberr(static_cast<int>(n));
            return;
        }
        if (n == 0) break;
        skip_stream = false;
        auto length = static_cast<std::size_t>(n);
        if (packets > 0 && (length > segment || pi.ecn != batch_ecn)) {
            // Cannot join the batch: send what is there, start anew.
            if (!emit({buffer, used}, segment, batch_ecn)) blocked = true;
            std::memmove(buffer, buffer + used, length);
            used = 0;
            packets = 0;
        }
        if (packets == 0) {
            segment = length;
            batch_ecn = static_cast<std::uint8_t>(pi.ecn);
        }
        used += length;
        ++packets;
        ++total;
        if (blocked) break;
        if (length < segment || used + max_packet > max_gso_bytes || total >= limit) {
            // A short packet ends a segmented batch, and so does the largest
            // datagram the kernel segments.
            if (!emit({buffer, used}, segment, batch_ecn)) blocked = true;
            used = 0;
            packets = 0;
            if (blocked || total >= limit) break;
        }
    }
    emit({buffer, used}, segment, batch_ecn);
    packets_sent_ += total;
    // Pacing starts after the handshake: pacing its flights only slows it down.
    // Nor is it paced where the path is so short that a wake-up per batch costs
    // more than the burst: the next batch follows as soon as the strand is free.
    if (pacing) {
        ngtcp2_conn_update_pkt_tx_time(conn_, ts);
    } else if (total >= limit && !blocked) {
        post_flush();
    }
    arm_timer();
    update_stats();
    pump_writes();
}

bool ConnectionCore::paced() const {
    const auto cs = ngtcp2_compat::round_trip(conn_);
    return cs.min_rtt == UINT64_MAX || cs.min_rtt >= unpaced_rtt;
}

void ConnectionCore::arm_timer() {
    ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
    if (expiry == armed_) return;
    // A later deadline keeps the armed timer, which then finds nothing due and moves on:
    // the loss-detection deadline moves with nearly every packet acknowledged, and
    // moving the timer costs a system call and a cancelled handler each time.
    if (armed_ != 0 && expiry > armed_) return;
    armed_ = expiry;
    if (expiry == UINT64_MAX) {
        timer_.cancel();
        return;
    }
    timer_.expires_at(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(expiry)));
    timer_.async_wait([weak = weak_from_this()](const asio::error_code &ec) {
        if (ec) return;
        if (auto self = weak.lock()) self->on_expiry();
    });
}

void ConnectionCore::on_expiry() {
    armed_ = 0;
    if (state_ == State::closing || state_ == State::draining) return finish();
    if (state_ == State::closed) return;
    const ngtcp2_tstamp ts = now();
    if (ngtcp2_conn_get_expiry(conn_) > ts) return arm_timer();
    int rc = ngtcp2_conn_handle_expiry(conn_, ts);
    if (rc == NGTCP2_ERR_IDLE_CLOSE || rc == NGTCP2_ERR_HANDSHAKE_TIMEOUT)
        return drop(CloseInfo{CloseInfo::Origin::idle, false, 0, "idle time-out"}, "connection timed out");
    if (rc != 0) return fail_liberr(rc);
    flush();
}

}  // namespace quic::detail
