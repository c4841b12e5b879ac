// These tests send multicast and broadcast datagrams, so they run only inside a network
// namespace of their own whose only interface is loopback:
//   unshare --net bash -c 'ip link set lo up; core_tests --gtest_filter=Discovery*'
#include "runtime/discovery/discovery.h"

#include <net/if.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "mavrole_test/skip_or_fail.h"
#include "test_support.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using asio::ip::address_v4;
using asio::ip::udp;
using discovery::Discovery;
using discovery::Interface;
using discovery::InterfaceSet;
using discovery::Received;

namespace {

// Each test runs in a process of its own, possibly beside the others: a port of its own.
const std::uint16_t port = test_support::free_udp_port();
const address_v4 loopback = address_v4::loopback();
const address_v4 loopback_broadcast({127, 255, 255, 255});

// True only in a network namespace that has nothing but loopback (the interface list
// comes from the kernel of the calling process's namespace, unlike /sys/class/net).
bool isolated() {
    struct if_nameindex *names = ::if_nameindex();
    if (!names) return false;
    bool only_lo = names[0].if_name && std::string(names[0].if_name) == "lo" && !names[1].if_name;
    ::if_freenameindex(names);
    return only_lo;
}

#define REQUIRE_ISOLATED()                                                                                   \
    if (!isolated())                                                                                         \
    SKIP_OR_FAIL() << "sends multicast: run inside a namespace with only lo, e.g. "                          \
                      "unshare --net bash -c 'ip link set lo up; core_tests'"

// Bytes waiting in the receive queues of this namespace's UDP sockets bound to `port`:
// sent to their reader and not yet taken by it.
std::size_t waiting_at(std::uint16_t port) {
    std::size_t waiting = 0;
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
            const auto colon = local.rfind(':'), split = queues.find(':');
            if (colon == std::string::npos || split == std::string::npos) continue;
            if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
            waiting += std::stoul(queues.substr(split + 1), nullptr, 16);
        }
    }
    return waiting;
}

discovery::Bytes bytes(const std::string &text) { return discovery::Bytes(text.begin(), text.end()); }

struct Events {
    std::mutex mutex;
    std::vector<Json> items;
};

class DiscoveryTest : public ::testing::Test {
protected:
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::vector<std::thread> workers;
    std::shared_ptr<InterfaceSet> listed = std::make_shared<InterfaceSet>();
    std::shared_ptr<Events> events = std::make_shared<Events>();
    EventSink sink;

    void SetUp() override {
        for (int i = 0; i < 2; ++i) workers.emplace_back([this] { io.run(); });
        sink.on_event_fn =
            std::make_shared<const std::function<void(const char *)>>([events = events](const char *text) {
                std::lock_guard lock(events->mutex);
                events->items.push_back(Json::parse(text));
            });
    }
    void TearDown() override {
        work.reset();
        io.stop();
        for (auto &w : workers) w.join();
    }

    discovery::InterfaceLister lister() {
        return [listed = listed] { return *listed; };
    }

    // The next datagram, or a failure after a while.
    static std::optional<Received::Datagram> next(chan::Receiver<Received> &rx,
                                                  std::chrono::milliseconds limit = 3s) {
        Received item;
        if (rx.recv_for(item, limit) != chan::RecvStatus::Item) return std::nullopt;
        if (auto *d = std::get_if<Received::Datagram>(&item.value)) return std::move(*d);
        ADD_FAILURE() << "reader error: " << std::get<Received::Error>(item.value).text;
        return std::nullopt;
    }

    // Every datagram that arrives within a short quiet period.
    static std::vector<Received::Datagram> drain(chan::Receiver<Received> &rx) {
        std::vector<Received::Datagram> out;
        while (auto d = next(rx, 300ms)) out.push_back(std::move(*d));
        return out;
    }
};

}  // namespace

TEST(DiscoveryInterfaces, OrderAndEnumeration) {
    Interface a{address_v4({10, 0, 0, 5}), address_v4({10, 0, 0, 255})};
    Interface a_none{address_v4({10, 0, 0, 5}), std::nullopt};
    Interface b{address_v4({9, 255, 255, 255}), std::nullopt};
    InterfaceSet set{a, a_none, b, a};
    EXPECT_EQ(std::vector<Interface>(set.begin(), set.end()), (std::vector<Interface>{b, a_none, a}));
    // The machine's own list never holds loopback addresses.
    for (const Interface &i : discovery::interfaces()) EXPECT_NE(i.address.to_bytes()[0], 127);
}

TEST_F(DiscoveryTest, AnnounceReachesTheReaderThroughGroupAndBroadcast) {
    REQUIRE_ISOLATED();
    *listed = {{loopback, loopback_broadcast}};
    auto bound = Discovery::bind(io, port, discovery::default_group(), lister());
    ASSERT_TRUE(bound) << bound.error();
    auto &[disc, rx] = *bound;
    EXPECT_EQ(disc.joined(), *listed);

    ASSERT_TRUE(disc.announce(bytes("hello")));
    // Once to the group through 127.0.0.1 (loopback on), once to 127.255.255.255.
    auto got = drain(rx);
    ASSERT_EQ(got.size(), 2u);
    for (const auto &d : got) {
        EXPECT_EQ(d.bytes, bytes("hello"));
        EXPECT_EQ(d.sender, udp::endpoint(loopback, port));
    }

    // A unicast datagram of the largest size arrives whole and exactly as long as sent.
    udp::socket other(io, udp::endpoint(loopback, 0));
    discovery::Bytes big(65507);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    other.send_to(asio::buffer(big), udp::endpoint(loopback, port));
    auto whole = next(rx);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->bytes, big);
    EXPECT_EQ(whole->sender, other.local_endpoint());

    // And send_to reaches another socket.
    ASSERT_TRUE(disc.send_to(bytes("answer"), other.local_endpoint()));
    char buf[16];
    udp::endpoint from;
    std::size_t n = other.receive_from(asio::buffer(buf), from);
    EXPECT_EQ(std::string(buf, n), "answer");
    EXPECT_EQ(from.port(), port);
}

// A main loop that falls behind: the reader keeps the first datagrams up to the queue's
// capacity, drops and counts the rest, and goes on receiving once the loop catches up.
TEST_F(DiscoveryTest, FullQueueDropsAndCountsWhatComesBeyond) {
    REQUIRE_ISOLATED();
    auto bound = Discovery::bind(io, port, discovery::default_group(), lister());
    ASSERT_TRUE(bound) << bound.error();
    auto &[disc, rx] = *bound;
    udp::socket other(io, udp::endpoint(loopback, 0));
    const std::size_t sent = discovery::queue_capacity + 64;
    for (std::size_t i = 0; i < sent; ++i) {
        other.send_to(asio::buffer(std::to_string(i)), udp::endpoint(loopback, port));
        // Paced by the reader, so that the socket's own buffer never overflows before it:
        // every 32 datagrams, until it has taken them from the socket.
        if (i % 32 == 31) {
            ASSERT_TRUE(test_support::eventually([] { return waiting_at(port) == 0; }));
        }
    }
    const std::size_t beyond = sent - discovery::queue_capacity;
    EXPECT_TRUE(test_support::eventually([&] { return disc.dropped() >= beyond; }));
    ASSERT_EQ(disc.dropped(), beyond);

    auto got = drain(rx);
    ASSERT_EQ(got.size(), discovery::queue_capacity);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].bytes, bytes(std::to_string(i)));

    const auto dropped = disc.dropped();
    other.send_to(asio::buffer(std::string("after")), udp::endpoint(loopback, port));
    auto after = next(rx);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->bytes, bytes("after"));
    EXPECT_EQ(disc.dropped(), dropped);
}

TEST_F(DiscoveryTest, AnnounceFailsOnlyWhenNothingWasSent) {
    REQUIRE_ISOLATED();
    {
        // The machine's own list: loopback only, so nothing is joined and the one send goes
        // to 255.255.255.255, which has no route here.
        auto bound = Discovery::bind(io, port);
        ASSERT_TRUE(bound) << bound.error();
        EXPECT_TRUE(bound->discovery.joined().empty());
        auto sent = bound->discovery.announce(bytes("x"));
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), "Network is unreachable");
    }
    // An address that is not local cannot be joined; its broadcast address still works,
    // and that single success makes the announcement succeed although 255.255.255.255 fails.
    *listed = {{address_v4({10, 77, 250, 1}), loopback_broadcast}};
    auto bound = Discovery::bind(io, port, discovery::default_group(), lister());
    ASSERT_TRUE(bound) << bound.error();
    EXPECT_TRUE(bound->discovery.joined().empty());
    EXPECT_TRUE(bound->discovery.announce(bytes("y")));
    auto got = drain(bound->received);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, bytes("y"));
}

TEST_F(DiscoveryTest, RefreshFollowsTheInterfaces) {
    REQUIRE_ISOLATED();
    auto bound = Discovery::bind(io, port, discovery::default_group(), lister());
    ASSERT_TRUE(bound) << bound.error();
    auto &[disc, rx] = *bound;
    EXPECT_TRUE(disc.joined().empty());

    // A new address is joined; the same address again with another broadcast address is
    // an existing membership, which counts as joined.
    Interface lo{loopback, std::nullopt};
    Interface lo_bc{loopback, loopback_broadcast};
    *listed = {lo, lo_bc};
    disc.refresh();
    EXPECT_EQ(disc.joined(), (InterfaceSet{lo, lo_bc}));

    // Without a broadcast address only the group is sent to.
    *listed = {lo};
    disc.refresh();
    EXPECT_EQ(disc.joined(), (InterfaceSet{lo}));
    ASSERT_TRUE(disc.announce(bytes("g")));
    EXPECT_EQ(drain(rx).size(), 1u);

    // A vanished address is left: nothing joined, so the group no longer reaches us.
    listed->clear();
    disc.refresh();
    EXPECT_TRUE(disc.joined().empty());
    ASSERT_TRUE(disc.send_to(bytes("m"), udp::endpoint(discovery::default_group(), port)));
    EXPECT_TRUE(drain(rx).empty());
}

TEST_F(DiscoveryTest, TakenPortGivesTheSocketError) {
    REQUIRE_ISOLATED();
    // A socket without port reuse holds the port.
    udp::socket holder(io, udp::endpoint(address_v4::any(), port));
    auto bound = Discovery::bind(io, port, discovery::default_group(), lister());
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error(), "Address already in use");
}

TEST_F(DiscoveryTest, ResetReplacesTheSocketAndKeepsTheChannel) {
    REQUIRE_ISOLATED();
    *listed = {{loopback, std::nullopt}};
    auto bound = Discovery::bind(io, port, discovery::default_group(), lister());
    ASSERT_TRUE(bound) << bound.error();
    auto &[disc, rx] = *bound;

    disc.reset(sink, "network_changed", std::nullopt);
    disc.reset(sink, "receive_failed", std::string("Bad file descriptor"));
    EXPECT_EQ(disc.joined(), *listed);
    ASSERT_TRUE(disc.announce(bytes("after reset")));
    auto got = drain(rx);
    ASSERT_EQ(got.size(), 1u);  // only the newest reader is listening
    EXPECT_EQ(got[0].bytes, bytes("after reset"));

    // A new socket that cannot be made: the event says so and the old socket stays.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 3;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    disc.reset(sink, "send_failed", std::string("No buffer space available"));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(disc.joined(), *listed);
    ASSERT_TRUE(disc.announce(bytes("old socket")));
    got = drain(rx);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, bytes("old socket"));

    std::lock_guard lock(events->mutex);
    ASSERT_EQ(events->items.size(), 3u);
    auto without_code = [](Json e) {
        e.erase("reason_code");
        return e;
    };
    EXPECT_EQ(without_code(events->items[0]),
              Json({{"event", "discovery_reset"}, {"reason", "network_changed"}, {"error", nullptr}}));
    EXPECT_EQ(
        without_code(events->items[1]),
        Json({{"event", "discovery_reset"}, {"reason", "receive_failed"}, {"error", "Bad file descriptor"}}));
    EXPECT_EQ(without_code(events->items[2]), Json({{"event", "discovery_reset"},
                                                    {"reason", "send_failed"},
                                                    {"error", "No buffer space available"},
                                                    {"failed", "Too many open files"}}));
}

TEST_F(DiscoveryTest, ReleasingTheDiscoveryStopsItsReader) {
    REQUIRE_ISOLATED();
    auto bound = Discovery::bind(io, port, discovery::default_group(), lister());
    ASSERT_TRUE(bound) << bound.error();
    auto rx = std::move(bound->received);
    { auto gone = std::move(bound->discovery); }
    // Every sender is gone once the reader has ended: the channel reports closed.
    Received item;
    EXPECT_EQ(rx.recv_for(item, 3s), chan::RecvStatus::Closed);
    // And its handle of the socket is closed: a socket without reuse can take the port.
    std::error_code ec;
    udp::socket taker(io);
    taker.open(udp::v4(), ec);
    taker.bind(udp::endpoint(address_v4::any(), port), ec);
    EXPECT_FALSE(ec) << ec.message();
}
