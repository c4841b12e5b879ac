// A connection's stream as the application sees it, and how it ends.
#include <gnutls/gnutls.h>

#include <algorithm>

#include "quic/core.h"

namespace quic::detail {
namespace {

constexpr std::uint64_t connection_refused = 0x2;

}  // namespace

// ---- the stream as the application sees it ----

void ConnectionCore::progress() {
    if (state_ == State::handshaking) {
        if (!server_ && handshake_confirmed_) {
            // The server has judged our certificate: the connection is up.
            if (stream_id_ < 0) {
                int rc = ngtcp2_conn_open_bidi_stream(conn_, &stream_id_, nullptr);
                if (rc != 0) return fail_liberr(rc);
            }
            state_ = State::open;
            limit_timer_.cancel();
            if (dial_done_)
                asio::post(strand_,
                           [done = std::move(dial_done_), c = Connection(shared_from_this())] { done(c); });
            dial_done_ = nullptr;
        } else if (server_ && handshake_completed_ && stream_id_ >= 0) {
            state_ = State::open;
            limit_timer_.cancel();
            if (auto place = take_place())
                if (auto ep = endpoint_.lock()) ep->give_back(*place);
        }
    }
    if (state_ == State::open && accept_done_) {
        asio::post(strand_, [done = std::move(accept_done_)] { done(Status{}); });
        accept_done_ = nullptr;
    }
    deliver();
}

void ConnectionCore::pump_writes(bool flush_now) {
    if (stream_id_ < 0 || state_ != State::open) return;
    bool appended = false;
    while (!writes_.empty() && send_.unacknowledged() < send_budget) {
        PendingWrite write = std::move(writes_.front());
        writes_.pop_front();
        for (auto &piece : write.pieces) send_.append(std::move(piece));
        appended = true;
        if (write.done) asio::post(strand_, [done = std::move(write.done)] { done(Status{}); });
    }
    if (writes_.empty() && finish_requested_ && !fin_queued_) {
        fin_queued_ = true;
        appended = true;
    }
    // New data goes out at once: written now for the application's send (the write loop
    // hands over a turn's frames as one send), else with one flush for a burst of writes.
    // A later flush sends what pacing held back.
    if (!appended) return;
    if (flush_now && !flush_posted_)
        flush();
    else
        post_flush();
}

void ConnectionCore::post_flush() {
    if (flush_posted_) return;
    flush_posted_ = true;
    asio::post(strand_, [self = shared_from_this()] {
        self->flush_posted_ = false;
        self->flush();
    });
}

void ConnectionCore::deliver() {
    if (!reader_ || delivery_posted_ || delivering_ || !deliverable()) return;
    delivery_posted_ = true;
    asio::post(strand_, [self = shared_from_this()] { self->run_deliveries(); });
}

void ConnectionCore::run_deliveries() {
    // Bounded, so one busy stream cannot keep the strand from its other work.
    constexpr int deliveries_per_turn = 64;
    delivery_posted_ = false;
    delivering_ = true;
    for (int i = 0; i < deliveries_per_turn; ++i) {
        auto call = take_delivery();
        if (!call) break;
        call();
    }
    delivering_ = false;
    deliver();
}

bool ConnectionCore::deliverable() const {
    const bool ended = fin_received_ || !read_error_.empty() || !end_text_.empty();
    return receive_.empty() ? ended : receive_.size() >= read_min_ || ended;
}

std::function<void()> ConnectionCore::take_delivery() {
    if (!reader_ || !deliverable()) return {};
    std::function<void()> call;
    if (!receive_.empty()) {
        Bytes bytes = receive_.take(read_max_, std::move(read_buffer_));
        call = [done = std::move(reader_), bytes = std::move(bytes)]() mutable { done(std::move(bytes)); };
    } else if (!read_error_.empty()) {
        call = [done = std::move(reader_), text = read_error_] { done(fail(text)); };
    } else if (fin_received_) {
        call = [done = std::move(reader_)] { done(Bytes{}); };
    } else {
        call = [done = std::move(reader_), text = end_text_] { done(fail(text)); };
    }
    reader_ = nullptr;
    return call;
}

void ConnectionCore::do_accept(std::function<void(Status)> done) {
    if (!server_) {
        asio::post(strand_, [done = std::move(done)] { done(fail("not an incoming connection")); });
        return;
    }
    if (state_ != State::handshaking && state_ != State::open) {
        asio::post(strand_, [done = std::move(done), text = end_text_] { done(fail(text)); });
        return;
    }
    accept_done_ = std::move(done);
    progress();
}

void ConnectionCore::do_refuse() {
    if (state_ != State::handshaking && state_ != State::open) return;
    ngtcp2_compat::CloseError error;
    ngtcp2_compat::close_error_default(&error);
    ngtcp2_compat::set_transport_error(&error, connection_refused);
    close_with(error, CloseInfo{CloseInfo::Origin::local, false, connection_refused, "refused"},
               "connection refused");
}

void ConnectionCore::do_send(std::vector<Bytes> pieces, std::function<void(Status)> done) {
    std::string why = !write_error_.empty() ? write_error_
                      : finish_requested_   ? std::string("stream already finished")
                      : (state_ == State::handshaking || state_ == State::open) ? std::string()
                                                                                : end_text_;
    if (!why.empty()) {
        if (done) asio::post(strand_, [done = std::move(done), why] { done(fail(why)); });
        return;
    }
    writes_.push_back(PendingWrite{std::move(pieces), std::move(done)});
    pump_writes(true);
}

void ConnectionCore::do_finish() {
    finish_requested_ = true;
    pump_writes();
}

void ConnectionCore::do_receive(std::size_t min, std::size_t max, std::function<void(Result<Bytes>)> done,
                                Bytes buffer) {
    if (reader_) {
        asio::post(strand_, [done = std::move(done)] { done(fail("a receive is already waiting")); });
        return;
    }
    reader_ = std::move(done);
    read_buffer_ = std::move(buffer);
    read_max_ = std::max<std::size_t>(max, 1);
    read_min_ = std::clamp<std::size_t>(min, 1, read_max_);
    deliver();
}

void ConnectionCore::do_consume(std::size_t bytes) {
    std::uint64_t n = std::min<std::uint64_t>(bytes, received_ - consumed_);
    if (n == 0 || state_ != State::open) return;
    consumed_ += n;
    ngtcp2_conn_extend_max_stream_offset(conn_, stream_id_, n);
    ngtcp2_conn_extend_max_offset(conn_, n);
    // Window updates go out after the deliveries already queued, or with the answer to
    // what was just read.
    if (!answer_wait_) post_flush();
}

void ConnectionCore::do_close(std::uint64_t code, const std::string &reason) {
    if (state_ != State::handshaking && state_ != State::open) return;
    ngtcp2_compat::CloseError error;
    ngtcp2_compat::close_error_default(&error);
    ngtcp2_compat::set_application_error(&error, code, reinterpret_cast<const uint8_t *>(reason.data()),
                                         reason.size());
    close_with(error, CloseInfo{CloseInfo::Origin::local, true, code, reason}, "connection closed");
}

void ConnectionCore::abandon() {
    // Destroyed here, while this connection is still held.
    auto dial = std::exchange(dial_done_, nullptr);
    auto accept = std::exchange(accept_done_, nullptr);
    auto reader = std::exchange(reader_, nullptr);
    auto writes = std::exchange(writes_, {});
}

// ---- ending ----

void ConnectionCore::close_with(const ngtcp2_compat::CloseError &error, CloseInfo info,
                                const std::string &text) {
    if (state_ != State::handshaking && state_ != State::open) return;
    record_close(std::move(info));
    fail_pending(text);
    auto ep = endpoint_.lock();
    // A peer that never answered has nothing to be told.
    if (!heard_ || !ep) return finish();
    std::vector<std::uint8_t> packet(max_packet);
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    ngtcp2_ssize n =
        ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, packet.data(), packet.size(), &error, now());
    if (n <= 0) return finish();
    packet.resize(static_cast<std::size_t>(n));
    close_packet_ = std::move(packet);
    blocked_.clear();
    ep->send(remote_, close_packet_, close_packet_.size(), 0);
    state_ = State::closing;
    closing_period();
}

void ConnectionCore::fail_liberr(int liberr) {
    ngtcp2_compat::CloseError error;
    ngtcp2_compat::close_error_default(&error);
    std::string text;
    if (liberr == NGTCP2_ERR_CRYPTO) {
        std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn_);
        ngtcp2_compat::set_tls_alert(&error, alert);
        const char *name = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(alert));
        text = std::string("TLS handshake failed: ") + (name ? name : "alert " + std::to_string(alert));
    } else {
        ngtcp2_compat::set_liberr(&error, liberr);
        text = std::string("QUIC error: ") + ngtcp2_strerror(liberr);
    }
    close_with(error, CloseInfo{CloseInfo::Origin::local, false, error.error_code, text}, text);
}

void ConnectionCore::peer_closed() {
    const ngtcp2_compat::CloseError error = ngtcp2_compat::received_close(conn_);
    CloseInfo info{
        CloseInfo::Origin::peer, error.type == ngtcp2_compat::application_error_type, error.error_code,
        std::string(reinterpret_cast<const char *>(error.reason), error.reason ? error.reasonlen : 0)};
    std::string text = info.describe();
    record_close(std::move(info));
    fail_pending(text);
    state_ = State::draining;
    closing_period();
}

void ConnectionCore::drop(CloseInfo info, const std::string &text) {
    record_close(std::move(info));
    fail_pending(text);
    finish();
}

void ConnectionCore::closing_period() {
    // Long enough for the peer to hear the close and for late packets to die out.
    armed_ = 0;
    timer_.expires_after(std::chrono::nanoseconds(3 * ngtcp2_conn_get_pto(conn_)));
    timer_.async_wait([weak = weak_from_this()](const asio::error_code &ec) {
        if (ec) return;
        if (auto self = weak.lock()) self->finish();
    });
    limit_timer_.cancel();
}

void ConnectionCore::finish() {
    if (state_ == State::closed) return;
    if (!close_info()) record_close(CloseInfo{CloseInfo::Origin::local, false, 0, "closed"});
    fail_pending(end_text_.empty() ? "connection closed" : end_text_);
    state_ = State::closed;
    timer_.cancel();
    limit_timer_.cancel();
    blocked_.clear();
    update_stats();
    if (auto ep = endpoint_.lock()) ep->forget(shared_from_this());
}

void ConnectionCore::fail_pending(const std::string &text) {
    if (end_text_.empty()) end_text_ = text;
    if (dial_done_) asio::post(strand_, [done = std::move(dial_done_), text] { done(fail(text)); });
    if (accept_done_) asio::post(strand_, [done = std::move(accept_done_), text] { done(fail(text)); });
    dial_done_ = nullptr;
    accept_done_ = nullptr;
    for (auto &write : writes_)
        if (write.done) asio::post(strand_, [done = std::move(write.done), text] { done(fail(text)); });
    writes_.clear();
    // Bytes that arrived before the end can still be read.
    deliver();
}

void ConnectionCore::record_close(CloseInfo info) {
    std::lock_guard lock(mutex_);
    if (!close_info_) close_info_ = std::move(info);
}

void ConnectionCore::update_stats() {
    const auto cs = ngtcp2_compat::round_trip(conn_);
    std::uint64_t lost = stream_id_ >= 0 ? ngtcp2_conn_get_stream_loss_count(conn_, stream_id_) : 0;
    std::lock_guard lock(mutex_);
    stats_.smoothed_rtt = std::chrono::nanoseconds(cs.smoothed_rtt);
    stats_.min_rtt = std::chrono::nanoseconds(cs.min_rtt == UINT64_MAX ? 0 : cs.min_rtt);
    stats_.packets_sent = packets_sent_;
    stats_.packets_lost = std::max(stats_.packets_lost, static_cast<std::uint64_t>(lost));
}

Stats ConnectionCore::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

Bytes ConnectionCore::peer_certificate() const {
    std::lock_guard lock(mutex_);
    return peer_certificate_;
}

std::string ConnectionCore::peer_fingerprint() const {
    std::lock_guard lock(mutex_);
    return peer_fingerprint_;
}

std::optional<CloseInfo> ConnectionCore::close_info() const {
    std::lock_guard lock(mutex_);
    return close_info_;
}

}  // namespace quic::detail
