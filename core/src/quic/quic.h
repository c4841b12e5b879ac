// QUIC endpoints and connections between devices.
//
// An `Endpoint` is one UDP socket that both accepts and dials connections.
// Every connection carries exactly one bidirectional stream, opened by the
// dialling side; TLS 1.3 with the application protocol "mavrole/1" and the
// devices' identity certificates on both sides. The TLS layer accepts any
// certificate but checks that the peer holds its key; who the peer is gets
// decided later from `Connection::peer_fingerprint`.
//
// Threading: an endpoint and all its connections live on one Asio strand of
// the io_context given to `endpoint` (run it on as many threads as you like).
// `Endpoint` and `Connection` are cheap, copyable handles; every method may be
// called from any thread and returns at once. Completion handlers run on the
// endpoint's strand, one at a time: they must not block, and they may call
// back into any handle. A handler is called exactly once unless stated
// otherwise; after the endpoint has gone, pending handlers fail.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "result.h"
#include "secure/secure.h"

namespace quic {

using Bytes = std::vector<std::uint8_t>;

namespace detail {
class EndpointCore;
class ConnectionCore;
}  // namespace detail

inline constexpr std::chrono::milliseconds default_dial_timeout{4'000};
inline constexpr std::chrono::milliseconds default_accept_timeout{8'000};

struct Stats {
    std::chrono::nanoseconds smoothed_rtt{0};
    std::chrono::nanoseconds min_rtt{0};  // 0 until the first sample
    std::uint64_t packets_sent = 0;
    // Stream frames the transport declared lost (it keeps no per-packet total).
    std::uint64_t packets_lost = 0;
};

// How a connection ended.
struct CloseInfo {
    enum class Origin {
        local,  // this side closed it (its own call, a time-out, an error it found)
        peer,   // the peer sent a close
        idle,   // nothing heard within the idle time-out
    };
    Origin origin = Origin::local;
    bool application = false;  // `code` is an application close code, else a QUIC transport error
    std::uint64_t code = 0;
    std::string reason;

    std::string describe() const;
};

class Connection {
public:
    Connection() = default;
    explicit operator bool() const { return core_ != nullptr; }
    bool operator==(const Connection &other) const { return core_ == other.core_; }

    // Incoming connections only: `done` runs once the handshake has completed
    // (client certificate checked) and the peer has opened its stream, or
    // fails when the handshake fails or the endpoint's accept time-out passes.
    void accept(std::function<void(Status)> done) const;
    // Incoming connections only: turns the connection away at once.
    void refuse() const;

    // Queues bytes on the stream. `done` runs when the stream has taken them
    // (it holds at most about 1 MiB that the peer has not acknowledged), or
    // fails when the connection has ended. Writes keep their order. Called from a handler
    // on the connection's strand, the bytes are written to the socket before it returns.
    void send(Bytes bytes, std::function<void(Status)> done) const;
    // The same for several pieces written back to back, as one write: large pieces are
    // kept as they are, never copied.
    void send(std::vector<Bytes> pieces, std::function<void(Status)> done) const;
    // Ends the sending half after everything queued.
    void finish() const;
    // Delivers up to `max` received bytes once there are some; an empty
    // result is the peer's clean end of the stream. Fails once the
    // connection has ended. One receive at a time.
    void receive(std::size_t max, std::function<void(Result<Bytes>)> done) const;
    // Like `receive`, but waits until at least `min` bytes have arrived (or
    // the stream has ended or failed, which delivers what is left first).
    // `min` must fit the flow-control windows, or the sender stalls.
    // `buffer`'s storage (not its contents) is reused for the delivered bytes.
    void receive(std::size_t min, std::size_t max, std::function<void(Result<Bytes>)> done,
                 Bytes buffer = {}) const;
    // Gives the peer credit for `bytes` more bytes: received data counts
    // against the flow-control windows until the application says it is done
    // with it, so a receiver that holds on to data stops its sender.
    void consume(std::size_t bytes) const;

    // Closes the connection with an application close code and reason. `sent` runs on the
    // endpoint's thread once the close is on the wire, or once there was no one to tell.
    void close(std::uint64_t code, std::string reason, std::function<void()> sent = {}) const;

    Stats stats() const;
    Bytes peer_certificate() const;        // DER of the peer's leaf; empty before the handshake
    std::string peer_fingerprint() const;  // its fingerprint; empty before the handshake
    asio::ip::udp::endpoint remote() const;
    std::optional<CloseInfo> close_info() const;  // set once the connection has ended
    // The context its endpoint runs on; work that follows the connection closely belongs there.
    asio::io_context &context() const;
    // The strand its handlers run on. A call made from a handler on it (a send from a
    // write loop that runs there) takes effect at once instead of a turn later.
    asio::strand<asio::io_context::executor_type> strand() const;

private:
    friend class detail::EndpointCore;
    friend class detail::ConnectionCore;
    explicit Connection(std::shared_ptr<detail::ConnectionCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::ConnectionCore> core_;
};

// Knobs for tests that play a misbehaving peer; real endpoints keep the defaults.
struct PeerQuirks {
    std::string alpn = "mavrole/1";
    bool present_certificate = true;  // when dialling
    bool skip_key_check = false;      // allow a certificate that does not fit the key
};

struct EndpointOptions {
    std::chrono::milliseconds accept_timeout = default_accept_timeout;
    // Incoming connections whose handshake or stream is not there yet, in all and from one
    // address, of peers that proved their address by answering a Retry. An Initial beyond
    // either limit is dropped (its sender sends it again); nothing already there gives way.
    std::size_t max_handshakes = 32;
    std::size_t max_handshakes_per_address = 8;
    // The same for Initials taken without a Retry, which keeps a peer's first connection at
    // one round trip. Beyond either limit (a flood of openings) an Initial is answered with a
    // Retry instead, which costs no TLS work and no state: a sender that is not at its
    // address (replayed or forged packets) never comes back with the token.
    std::size_t max_unproven_handshakes = 8;
    std::size_t max_unproven_per_address = 2;
    PeerQuirks quirks;
};

class Endpoint {
public:
    Endpoint() = default;
    explicit operator bool() const { return core_ != nullptr; }

    // Dials `remote`; `done` gets the connection once the handshake is
    // confirmed and its stream is open, or "connection timed out" after `limit`.
    void dial(const asio::ip::udp::endpoint &remote, std::function<void(Result<Connection>)> done,
              std::chrono::milliseconds limit = default_dial_timeout) const;
    // Called for every new incoming connection, before its handshake has
    // finished; the handler answers with `Connection::accept` or `refuse`.
    // Without a handler incoming connections are refused.
    void on_incoming(std::function<void(Connection)> handler) const;
    // Closes every connection with the application code and reason, refuses
    // new ones, and runs `done` once the last connection has finished closing
    // and the socket is shut. An endpoint lives until it is closed: dropping
    // its handles does not close it.
    void close(std::uint64_t code, std::string reason, std::function<void()> done = {}) const;

    std::uint16_t local_port() const;
    std::size_t connection_count() const;

private:
    friend Result<Endpoint> endpoint(asio::io_context *, std::uint16_t, const secure::Identity &, bool,
                                     const EndpointOptions &);
    explicit Endpoint(std::shared_ptr<detail::EndpointCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::EndpointCore> core_;
};

// Binds 0.0.0.0:`port` (0 for an ephemeral port) and sets up TLS with the
// identity. `data` marks the data endpoint (bulk traffic class, no request of
// quick acknowledgements); otherwise it is the control endpoint.
Result<Endpoint> endpoint(asio::io_context *io, std::uint16_t port, const secure::Identity &identity,
                          bool data, const EndpointOptions &options = {});

struct QuicEndpoints {
    Endpoint control;
    Endpoint data;
    std::uint16_t data_port = 0;

    // Each endpoint, with its connections and their timers, runs on its own context
    // (the same one twice is fine).
    static Result<QuicEndpoints> bind(asio::io_context *control_io, asio::io_context *data_io,
                                      std::uint16_t control_port, const secure::Identity &identity);
    // Closes both endpoints with code 0 and "core stopped"; `control_idle`
    // runs once the control endpoint has no connection left.
    void close(std::function<void()> control_idle = {}) const;
};

}  // namespace quic
