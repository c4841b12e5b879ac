#include "runtime/discovery/discovery.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <tuple>

#include <asio/bind_executor.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "udp_socket.h"

namespace discovery {

namespace {

using asio::ip::address_v4;
using asio::ip::udp;
using reuse_port = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

// Larger than any UDP payload over IPv4, so no datagram is ever cut short.
constexpr std::size_t receive_buffer_size = 65536;

}  // namespace

address_v4 default_group() { return address_v4({239, 255, 42, 99}); }

bool Interface::operator<(const Interface &other) const {
    auto key = [](const Interface &i) {
        std::optional<std::uint32_t> b;
        if (i.broadcast) b = i.broadcast->to_uint();
        return std::make_tuple(i.address.to_uint(), b);
    };
    return key(*this) < key(other);
}

InterfaceSet interfaces() {
    InterfaceSet out;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET) continue;
        if (!(ifa->ifa_flags & IFF_UP)) continue;
        const auto *in = reinterpret_cast<const sockaddr_in *>(ifa->ifa_addr);
        address_v4 address(ntohl(in->sin_addr.s_addr));
        if (address.to_bytes()[0] == 127) continue;
        Interface entry{address, std::nullopt};
        if ((ifa->ifa_flags & IFF_BROADCAST) && ifa->ifa_broadaddr &&
            ifa->ifa_broadaddr->sa_family == AF_INET) {
            const auto *b = reinterpret_cast<const sockaddr_in *>(ifa->ifa_broadaddr);
            entry.broadcast = address_v4(ntohl(b->sin_addr.s_addr));
        }
        out.insert(entry);
    }
    ::freeifaddrs(list);
    return out;
}

Result<udp::socket> create_socket(asio::io_context &io, std::uint16_t port) {
    udp::socket socket(io);
    std::error_code ec;
    // Each step runs only when every earlier one succeeded; a failure closes the socket
    // with it (the destructor), so no descriptor leaks.
    auto step = [&](auto &&action) {
        if (!ec) action();
    };
    step([&] { udp_socket::open_v4(socket, ec); });
    step([&] { socket.set_option(udp::socket::reuse_address(true), ec); });
    step([&] { socket.set_option(reuse_port(true), ec); });
    step([&] { socket.set_option(asio::ip::multicast::hops(1), ec); });
    step([&] { socket.set_option(asio::ip::multicast::enable_loopback(true), ec); });
    step([&] { socket.set_option(udp::socket::broadcast(true), ec); });
    // Only the group memberships of this socket count: by default Linux also delivers
    // datagrams of groups that any other socket of the host joined.
    step([&] {
        int off = 0;
        if (::setsockopt(socket.native_handle(), IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0)
            ec = std::error_code(errno, std::generic_category());
    });
    step([&] { socket.bind(udp::endpoint(address_v4::any(), port), ec); });
    // Non-blocking underneath; a send that finds the buffer full still waits for room.
    step([&] { socket.native_non_blocking(true, ec); });
    if (ec) return fail(ec.message());
    return socket;
}

// ---- reader ----

struct Reader::State {
    asio::strand<asio::any_io_executor> strand;
    udp::socket socket;
    chan::Sender<Received> sender;
    std::shared_ptr<std::atomic<std::uint64_t>> dropped;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(receive_buffer_size);
    udp::endpoint from;
    bool stopped = false;  // touched only on the strand

    State(asio::any_io_executor executor, udp::socket s, chan::Sender<Received> tx,
          std::shared_ptr<std::atomic<std::uint64_t>> drops)
        : strand(asio::make_strand(executor)),
          socket(std::move(s)),
          sender(std::move(tx)),
          dropped(std::move(drops)) {}

    void finish() {
        stopped = true;
        std::error_code ignored;
        socket.close(ignored);
    }
};

namespace {

bool transient(const std::error_code &ec) {
    return ec == asio::error::connection_refused || ec == asio::error::connection_reset ||
           ec == asio::error::interrupted;
}

void receive(std::shared_ptr<Reader::State> state) {
    auto &s = *state;
    s.socket.async_receive_from(
        asio::buffer(s.buffer), s.from,
        asio::bind_executor(s.strand, [state = std::move(state)](std::error_code ec, std::size_t n) mutable {
            if (state->stopped) return;
            if (!ec) {
                Received item{
                    Received::Datagram{Bytes(state->buffer.begin(), state->buffer.begin() + n), state->from}};
                // Never waits: a full queue means the main loop is behind, and what comes
                // meanwhile is dropped rather than kept.
                auto sent = state->sender.send_wait_for(item, std::chrono::seconds(0));
                if (sent == chan::Sender<Received>::Timed::Closed) return state->finish();
                if (sent == chan::Sender<Received>::Timed::Full)
                    state->dropped->fetch_add(1, std::memory_order_relaxed);
                return receive(std::move(state));
            }
            if (transient(ec)) return receive(std::move(state));
            // The main loop must hear of it to replace the socket, full queue or not.
            state->sender.send_beyond_capacity(Received{Received::Error{ec.message()}});
            state->finish();
        }));
}

}  // namespace

Reader &Reader::operator=(Reader &&other) noexcept {
    if (this != &other) {
        stop();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Reader::stop() {
    if (!state_) return;
    // Closing on the strand cancels the pending receive without racing its handler.
    asio::post(state_->strand, [state = state_] { state->finish(); });
    state_.reset();
}

Result<Reader> spawn_reader(udp::socket &socket, chan::Sender<Received> sender,
                            std::shared_ptr<std::atomic<std::uint64_t>> dropped) {
    int fd = udp_socket::duplicate(socket.native_handle());
    if (fd < 0) return fail(system_error_text(errno));
    udp::socket handle(socket.get_executor());
    std::error_code ec;
    handle.assign(udp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return fail(ec.message());
    }
    auto state = std::make_shared<Reader::State>(socket.get_executor(), std::move(handle), std::move(sender),
                                                 std::move(dropped));
    asio::post(state->strand, [state] { receive(state); });
    Reader reader;
    reader.state_ = std::move(state);
    return reader;
}

// ---- Discovery ----

Discovery::Discovery(asio::io_context &io, udp::socket socket, Reader reader, chan::Sender<Received> sender,
                     std::shared_ptr<std::atomic<std::uint64_t>> dropped, std::uint16_t port,
                     address_v4 group, InterfaceLister list)
    : io_(&io),
      socket_(std::move(socket)),
      reader_(std::move(reader)),
      sender_(std::move(sender)),
      dropped_(std::move(dropped)),
      port_(port),
      group_(group),
      list_(std::move(list)) {}

Result<Bound> Discovery::bind(asio::io_context &io, std::uint16_t port, address_v4 group,
                              InterfaceLister list) {
    auto [sender, receiver] = chan::bounded<Received>(queue_capacity);
    auto socket = create_socket(io, port);
    if (!socket) return fail(socket.error());
    auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto reader = spawn_reader(*socket, sender, dropped);
    if (!reader) return fail(reader.error());
    Discovery discovery(io, std::move(*socket), std::move(*reader), std::move(sender), std::move(dropped),
                        port, group, list ? std::move(list) : InterfaceLister(interfaces));
    discovery.refresh();
    return Bound{std::move(discovery), std::move(receiver)};
}

void Discovery::refresh() {
    InterfaceSet current = list_();
    for (auto it = joined_.begin(); it != joined_.end();) {
        if (current.count(*it)) {
            ++it;
            continue;
        }
        // The membership belongs to the address: keep it while a current entry still has
        // that address (only its broadcast address changed, or it is listed twice).
        bool still_used = std::any_of(current.begin(), current.end(),
                                      [&](const Interface &entry) { return entry.address == it->address; });
        if (!still_used) {
            std::error_code ignored;
            socket_.set_option(asio::ip::multicast::leave_group(group_, it->address), ignored);
        }
        it = joined_.erase(it);
    }
    for (const Interface &entry : current) {
        if (joined_.count(entry)) continue;
        std::error_code ec;
        socket_.set_option(asio::ip::multicast::join_group(group_, entry.address), ec);
        // An existing membership counts as joined.
        if (!ec || ec == asio::error::address_in_use) joined_.insert(entry);
    }
}

Status Discovery::announce(const Bytes &bytes) {
    bool sent = false;
    std::optional<std::string> last_error;
    auto send = [&](const address_v4 &to) {
        std::error_code ec;
        socket_.send_to(asio::buffer(bytes), udp::endpoint(to, port_), 0, ec);
        if (ec)
            last_error = ec.message();
        else
            sent = true;
    };
    for (const Interface &entry : joined_) {
        std::error_code ec;
        socket_.set_option(asio::ip::multicast::outbound_interface(entry.address), ec);
        if (ec) {
            last_error = ec.message();
            continue;
        }
        send(group_);
    }
    std::set<std::uint32_t> broadcasts;
    for (const Interface &entry : list_())
        if (entry.broadcast) broadcasts.insert(entry.broadcast->to_uint());
    for (std::uint32_t address : broadcasts) send(address_v4(address));
    if (joined_.empty()) send(address_v4::broadcast());
    if (sent || !last_error) return {};
    return fail(*last_error);
}

Status Discovery::send_to(const Bytes &bytes, const udp::endpoint &to) {
    std::error_code ec;
    socket_.send_to(asio::buffer(bytes), to, 0, ec);
    if (ec) return fail(ec.message());
    return {};
}

void Discovery::reset(const EventSink &sink, const std::string &reason,
                      const std::optional<std::string> &error) {
    Json event{{"event", "discovery_reset"}, {"reason", reason}, {"error", json_or_null(error)}};
    auto socket = create_socket(*io_, port_);
    std::optional<Reader> reader;
    std::string failed;
    if (socket) {
        auto spawned = spawn_reader(*socket, sender_, dropped_);
        if (spawned)
            reader.emplace(std::move(*spawned));
        else
            failed = spawned.error();
    } else {
        failed = socket.error();
    }
    if (!reader) {
        // The old socket, reader and memberships stay in use.
        event["failed"] = failed;
        sink.emit_value(std::move(event));
        return;
    }
    reader_ = std::move(*reader);
    socket_ = std::move(*socket);
    // The memberships belonged to the old socket.
    joined_.clear();
    refresh();
    sink.emit_value(std::move(event));
}

}  // namespace discovery
