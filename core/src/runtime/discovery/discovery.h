// The one UDP socket of local-network discovery: multicast group, subnet broadcast and
// unicast probes and answers, with the reader task that hands datagrams to the main loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/udp.hpp>

#include "channel.h"
#include "events.h"
#include "result.h"

namespace discovery {

using Bytes = std::vector<std::uint8_t>;

// The multicast group every device announces itself to.
asio::ip::address_v4 default_group();

// One IPv4 address of a local interface.
struct Interface {
    asio::ip::address_v4 address;
    std::optional<asio::ip::address_v4> broadcast;

    // By address as a number, then by broadcast (none first).
    bool operator<(const Interface &other) const;
    bool operator==(const Interface &other) const = default;
};

using InterfaceSet = std::set<Interface>;
// Enumerates the interfaces to use; replaceable so tests can run on loopback or veths.
using InterfaceLister = std::function<InterfaceSet()>;

// The machine's IPv4 interface addresses that are up, without loopback; empty when the
// system cannot be asked.
InterfaceSet interfaces();

// Datagrams waiting for the main loop at most; the reader drops what comes beyond and
// counts it. Anyone on the network can send any number of datagrams, and even of the
// largest this is 16 MiB.
inline constexpr std::size_t queue_capacity = 256;

// One item from the reader task.
struct Received {
    struct Datagram {
        Bytes bytes;  // exactly the received length
        asio::ip::udp::endpoint sender;
    };
    // The receive error that ended the reader.
    struct Error {
        std::string text;
    };
    std::variant<Datagram, Error> value;
};

// A non-blocking UDP socket on 0.0.0.0:port with address and port reuse, multicast TTL 1,
// multicast loopback and broadcast on; or the text of the first step that failed.
Result<asio::ip::udp::socket> create_socket(asio::io_context &io, std::uint16_t port);

// The running reader task: receives on its own handle of the socket and sends every
// datagram into the channel. Stopping (or destroying) the handle ends the task; its handle
// of the socket closes as soon as the io_context runs the stop.
class Reader {
public:
    Reader() = default;
    Reader(Reader &&) noexcept = default;
    Reader &operator=(Reader &&other) noexcept;
    Reader(const Reader &) = delete;
    ~Reader() { stop(); }

    void stop();
    struct State;

private:
    friend Result<Reader> spawn_reader(asio::ip::udp::socket &socket, chan::Sender<Received> sender,
                                       std::shared_ptr<std::atomic<std::uint64_t>> dropped);
    std::shared_ptr<State> state_;
};

// Starts the reader on a second handle of the socket (same kernel socket, so the same
// port and memberships), running on the socket's io_context. A datagram that finds the
// channel full is dropped and counted in `dropped`; the error that ends the reader is
// always queued.
Result<Reader> spawn_reader(asio::ip::udp::socket &socket, chan::Sender<Received> sender,
                            std::shared_ptr<std::atomic<std::uint64_t>> dropped);

struct Bound;

// Owns the socket, its reader and the set of interfaces the group is joined on. Every
// operation but the reader runs on the main loop's thread; sends wait while the socket's
// buffer is full. Releasing it stops the reader; release it before its io_context.
class Discovery {
public:
    // Creates the socket, starts the reader and joins the group on every interface.
    // The error is the socket's error text.
    static Result<Bound> bind(asio::io_context &io, std::uint16_t port,
                              asio::ip::address_v4 group = default_group(),
                              InterfaceLister list = interfaces);

    Discovery(Discovery &&) noexcept = default;
    Discovery &operator=(Discovery &&) noexcept = default;

    // Joins the group on new interfaces and leaves it on vanished ones. Join errors
    // other than an existing membership, and all leave errors, only leave the
    // interface out of the joined set.
    void refresh();

    // Sends the bytes once to the group through every joined interface, to every
    // interface broadcast address, and to 255.255.255.255 when nothing is joined.
    // Fails with the last send error only when nothing could be sent.
    Status announce(const Bytes &bytes);

    // One unicast datagram.
    Status send_to(const Bytes &bytes, const asio::ip::udp::endpoint &to);

    // Replaces the socket and the reader, keeping the channel, and emits
    // {"event":"discovery_reset","reason":reason,"error":error or null}. When the new
    // socket cannot be made the old one stays and the event adds "failed" with its error.
    void reset(const EventSink &sink, const std::string &reason, const std::optional<std::string> &error);

    const InterfaceSet &joined() const { return joined_; }
    std::uint16_t port() const { return port_; }
    // Datagrams dropped because the main loop had `queue_capacity` waiting, over every
    // reader this discovery has had.
    std::uint64_t dropped() const { return dropped_->load(std::memory_order_relaxed); }

private:
    Discovery(asio::io_context &io, asio::ip::udp::socket socket, Reader reader,
              chan::Sender<Received> sender, std::shared_ptr<std::atomic<std::uint64_t>> dropped,
              std::uint16_t port, asio::ip::address_v4 group, InterfaceLister list);

    asio::io_context *io_;
    asio::ip::udp::socket socket_;
    Reader reader_;
    chan::Sender<Received> sender_;
    std::shared_ptr<std::atomic<std::uint64_t>> dropped_;
    InterfaceSet joined_;
    std::uint16_t port_;
    asio::ip::address_v4 group_;
    InterfaceLister list_;
};

struct Bound {
    Discovery discovery;
    chan::Receiver<Received> received;
};

}  // namespace discovery
