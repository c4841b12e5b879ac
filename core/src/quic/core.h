// Inside the QUIC layer: the endpoint and connection state behind the handles
// of quic.h. Everything here except the mutex-guarded snapshots is touched
// only on the endpoint's strand.
#pragma once

#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quic/handshake_limits.h"
#include "quic/ngtcp2_compat.h"
#include "quic/quic.h"
#include "quic/stream.h"
#include "quic/tls.h"
#include "quic/udp.h"
#include "teardown.h"

namespace quic::detail {

using Strand = asio::strand<asio::io_context::executor_type>;

inline constexpr std::size_t cid_length = 16;
inline constexpr std::size_t max_packet = 1452;
inline constexpr std::size_t max_batch = 64;
// What one sendmsg may carry for the kernel to segment: an IPv4 datagram's payload.
inline constexpr std::size_t max_gso_bytes = 65507;
// Bytes a connection holds for the peer to acknowledge before writers wait.
inline constexpr std::uint64_t send_budget = 1 << 20;
// Paths with a shorter round trip than this are not paced.
inline constexpr std::uint64_t unpaced_rtt = 500 * NGTCP2_MICROSECONDS;
// How long a Retry token holds: a dialling peer sends it back within a round trip, and
// again with every repeat of its Initial while its dial lasts.
inline constexpr ngtcp2_duration retry_token_lifetime = 10 * NGTCP2_SECONDS;

// Loss recovery, chosen by measurement on links that drop packets (transport_bench
// --loss; the transport's own defaults are CUBIC, a 333 ms initial RTT, a 25 ms maximum
// acknowledgement delay and an acknowledgement every second packet):
// - BBR does not take random loss for congestion; CUBIC shrinks its window at every
//   loss: at 10 % loss it carried 12-29 MB/s where BBR kept 54-97 MB/s.
// - A packet lost with nothing sent after it (an input batch, the tail of a flight) is
//   found only by the probe time-out, which adds the peer's maximum acknowledgement
//   delay: 25 ms put input under loss at 27-80 ms (p99); with 1 ms the probe follows
//   within a few milliseconds on a LAN.
// - Until the first round-trip sample the probe time-out is three initial RTTs: 1 s
//   for each lost handshake flight with 333 ms; 10 ms still suits any LAN and a slower
//   path only costs a repeated first flight.
// - An acknowledgement every tenth packet (or after the delay above) took a third off
//   the CPU BBR spends per byte on a fast path.
inline constexpr ngtcp2_cc_algo congestion_control = ngtcp2_compat::bbr;
inline constexpr std::uint64_t initial_rtt = 10 * NGTCP2_MILLISECONDS;
inline constexpr std::uint64_t max_ack_delay = 1 * NGTCP2_MILLISECONDS;
inline constexpr std::size_t ack_threshold = 10;
// After reading a lone packet or two, a connection with no stream data waiting to go
// writes what they call for (above all their acknowledgement) this many turns of the
// strand later, unless a flush is on its way by then: the application's answer (a file
// chunk for a file request) comes back through its loops within about three turns, and
// the acknowledgement rides in its packet. Sent alone it costs more than a packet: the
// transport acknowledges at once a packet whose number does not follow the last one that
// asked for an acknowledgement, and a lone acknowledgement takes a number without asking
// for one; once begun, both sides sent every request and every answer as two packets.
// A burst of packets is no request, and is answered at once.
inline constexpr int answer_turns = 4;
inline constexpr std::size_t lone_packets = 2;

ngtcp2_tstamp now();
void random_bytes(std::uint8_t *out, std::size_t length);

class ConnectionCore;

class EndpointCore : public std::enable_shared_from_this<EndpointCore> {
public:
    EndpointCore(asio::io_context &io, std::uint8_t dscp);

    void start();
    void dial(const asio::ip::udp::endpoint &remote, std::function<void(Result<Connection>)> done,
              std::chrono::milliseconds limit);
    void close(std::uint64_t code, const std::string &reason, std::function<void()> done);

    // For connections.
    void add_route(const ngtcp2_cid &cid, const std::shared_ptr<ConnectionCore> &conn);
    void remove_route(const ngtcp2_cid &cid);
    void forget(const std::shared_ptr<ConnectionCore> &conn);
    void give_back(const HandshakePlace &place) { handshakes.give_back(place); }
    // Sends a batch of packets; on would_block the caller keeps them and
    // asks for `wait_writable`.
    SendOutcome send(const PeerAddress &to, std::span<const std::uint8_t> data, std::size_t segment,
                     std::uint8_t ecn);
    void wait_writable(const std::shared_ptr<ConnectionCore> &conn);

    Strand strand;
    asio::ip::udp::socket socket;
    std::shared_ptr<TlsContext> tls;
    secure::TransportSettings server_settings;
    secure::TransportSettings client_settings;
    EndpointOptions options;
    PeerAddress local;
    std::uint16_t port = 0;
    std::function<void(Connection)> incoming;
    std::vector<std::uint8_t> tx_buffer;
    std::atomic<std::size_t> count{0};
    HandshakeLimits handshakes;

private:
    void arm_read();
    void on_readable();
    void on_packet(std::span<const std::uint8_t> packet, const PeerAddress &from, std::uint8_t ecn);
    void accept_new(std::span<const std::uint8_t> packet, const PeerAddress &from, std::uint8_t ecn);
    // Asks the sender of `header` to prove its address: a Retry carrying a token that only
    // this endpoint can make, for this address, and only for a while.
    void send_retry(const ngtcp2_pkt_hd &header, const PeerAddress &from);
    void shut();

    UdpSender sender_;
    std::vector<std::uint8_t> rx_buffer_;
    // Keys the Retry tokens: fresh in every process, so no token outlives it.
    std::array<std::uint8_t, 32> token_secret_{};
    std::unordered_map<std::string, std::shared_ptr<ConnectionCore>> routes_;
    std::vector<std::shared_ptr<ConnectionCore>> connections_;
    std::vector<std::shared_ptr<ConnectionCore>> touched_;
    std::vector<std::weak_ptr<ConnectionCore>> write_waiters_;
    std::vector<std::function<void()>> closed_waiters_;
    bool waiting_write_ = false;
    bool closing_ = false;
    bool shut_ = false;
};

class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
public:
    enum class State { handshaking, open, closing, draining, closed };

    ConnectionCore(const std::shared_ptr<EndpointCore> &endpoint, bool server, const PeerAddress &remote);
    ~ConnectionCore();
    ConnectionCore(const ConnectionCore &) = delete;
    ConnectionCore &operator=(const ConnectionCore &) = delete;

    Status init_client();
    // `original_dcid` is set when the Initial came back with a Retry token: the connection
    // id the peer first chose, which the token carried.
    Status init_server(const ngtcp2_pkt_hd &header, const ngtcp2_cid *original_dcid);
    void start_limit(std::chrono::milliseconds limit, std::string text);

    // Strand only.
    void on_packet(std::span<const std::uint8_t> packet, const PeerAddress &from, std::uint8_t ecn);
    void flush();
    // After packets were read: hands what they carried to the reader, and writes what they
    // call for at once, or after a lone packet a few turns of the strand from now
    // (`answer_turns`).
    void flush_soon();
    bool closed() const { return state_ == State::closed; }
    // The place an incoming connection holds among its endpoint's unfinished handshakes,
    // given back once its stream is open or it has ended.
    void hold_place(const HandshakePlace &place) { place_ = place; }
    std::optional<HandshakePlace> take_place() { return std::exchange(place_, std::nullopt); }
    bool take_touch() { return std::exchange(touched_, true) == false; }
    void clear_touch() { touched_ = false; }

    void set_dial_handler(std::function<void(Result<Connection>)> done) { dial_done_ = std::move(done); }
    void do_accept(std::function<void(Status)> done);
    void do_refuse();
    void do_send(std::vector<Bytes> pieces, std::function<void(Status)> done);
    void do_finish();
    void do_receive(std::size_t min, std::size_t max, std::function<void(Result<Bytes>)> done, Bytes buffer);
    void do_consume(std::size_t bytes);
    void do_close(std::uint64_t code, const std::string &reason);
    // The context is shutting down without running what would have ended the pending
    // operations: their handlers, which may hold this connection, go uncalled.
    void abandon();

    // Any thread.
    Stats stats() const;
    Bytes peer_certificate() const;
    std::string peer_fingerprint() const;
    std::optional<CloseInfo> close_info() const;
    const PeerAddress &remote() const { return remote_; }
    const Strand &strand() const { return strand_; }

    // Transport callbacks.
    static int on_handshake_completed(ngtcp2_conn *, void *self);
    static int on_handshake_confirmed(ngtcp2_conn *, void *self);
    static int on_stream_open(ngtcp2_conn *, int64_t id, void *self);
    static int on_recv_stream_data(ngtcp2_conn *, uint32_t flags, int64_t id, uint64_t offset,
                                   const uint8_t *data, size_t length, void *self, void *stream);
    static int on_acked(ngtcp2_conn *, int64_t id, uint64_t offset, uint64_t length, void *self,
                        void *stream);
    static int on_stream_reset(ngtcp2_conn *, int64_t id, uint64_t final_size, uint64_t code, void *self,
                               void *stream);
    static int on_stop_sending(ngtcp2_conn *, int64_t id, uint64_t code, void *self, void *stream);
    static int on_new_cid(ngtcp2_conn *, ngtcp2_cid *cid, uint8_t *token, size_t length, void *self);
    static int on_remove_cid(ngtcp2_conn *, const ngtcp2_cid *cid, void *self);
    static int on_verify(gnutls_session_t session);

private:
    struct PendingWrite {
        std::vector<Bytes> pieces;  // appended in order, none copied when large
        std::function<void(Status)> done;
    };
    struct Batch {
        std::vector<std::uint8_t> bytes;
        std::size_t segment;
        std::uint8_t ecn;
    };

    Status finish_init(const ngtcp2_cid &scid);
    ngtcp2_settings settings() const;
    ngtcp2_transport_params params(const secure::TransportSettings &transport) const;
    ngtcp2_path path(const PeerAddress &remote);
    void progress();
    void pump_writes(bool flush_now = false);
    void post_flush();
    void wait_turns(std::uint64_t id, int turns);
    bool data_waiting() const { return send_.unsent_bytes() > 0 || (fin_queued_ && !fin_sent_); }
    // Hands received bytes (or the end) to the waiting reader, from a handler of its own. A
    // reader that asks again from inside its callback is answered in that same handler, so a
    // frame's prefix and body reach it without a round through the run time's queue.
    void deliver();
    void run_deliveries();
    bool deliverable() const;  // the waiting reader can be answered now
    std::function<void()> take_delivery();
    bool emit(std::span<const std::uint8_t> data, std::size_t segment, std::uint8_t ecn);
    bool paced() const;
    void arm_timer();
    void on_expiry();
    void close_with(const ngtcp2_compat::CloseError &error, CloseInfo info, const std::string &text);
    void fail_liberr(int liberr);
    void peer_closed();
    void drop(CloseInfo info, const std::string &text);
    void finish();
    void fail_pending(const std::string &text);
    void record_close(CloseInfo info);
    void update_stats();
    void closing_period();

    std::weak_ptr<EndpointCore> endpoint_;
    Strand strand_;
    std::shared_ptr<TlsContext> tls_;
    bool server_;
    PeerAddress remote_;
    ngtcp2_crypto_conn_ref conn_ref_{};
    ngtcp2_conn *conn_ = nullptr;
    gnutls_session_t session_ = nullptr;
    asio::steady_timer timer_;
    asio::steady_timer limit_timer_;
    ngtcp2_tstamp armed_ = 0;
    State state_ = State::handshaking;
    bool touched_ = false;
    bool flush_posted_ = false;
    bool answer_wait_ = false;          // a flush_soon() is waiting out its turns
    std::uint64_t answer_wait_id_ = 0;  // which wait, so that an ended one stops counting
    std::size_t read_since_flush_ = 0;  // packets read since the last flush_soon()
    bool heard_ = false;                // a packet from the peer has been processed
    std::optional<HandshakePlace> place_;

    bool handshake_completed_ = false;
    bool handshake_confirmed_ = false;
    std::int64_t stream_id_ = -1;
    SendBuffer send_;
    ReceiveBuffer receive_;
    std::deque<PendingWrite> writes_;
    bool finish_requested_ = false;  // after the queued writes
    bool fin_queued_ = false;        // the transport may send the FIN
    bool fin_sent_ = false;
    bool fin_received_ = false;
    std::string read_error_;
    std::string write_error_;
    std::uint64_t received_ = 0;
    std::uint64_t consumed_ = 0;
    std::uint64_t packets_sent_ = 0;
    std::vector<Batch> blocked_;
    std::vector<std::uint8_t> close_packet_;

    std::function<void(Result<Connection>)> dial_done_;
    std::function<void(Status)> accept_done_;
    std::function<void(Result<Bytes>)> reader_;
    std::size_t read_min_ = 1;
    Bytes read_buffer_;  // storage the reader lent for its next delivery
    std::size_t read_max_ = 0;
    bool delivery_posted_ = false;
    bool delivering_ = false;
    std::string end_text_;  // why pending work fails once the connection has ended

    mutable std::mutex mutex_;
    Stats stats_;
    Bytes peer_certificate_;
    std::string peer_fingerprint_;
    std::optional<CloseInfo> close_info_;

    teardown::Registration teardown_;
};

}  // namespace quic::detail
