#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include "quic/handshake_limits.h"

namespace {

using quic::detail::HandshakeLimits;
using quic::detail::HandshakePlace;
using quic::detail::Proof;
using quic::detail::SourceKey;

SourceKey v4(const std::string &address, std::uint16_t port = 4433) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &in.sin_addr);
    return SourceKey::of(reinterpret_cast<const sockaddr *>(&in));
}

SourceKey v6(const std::string &address) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, address.c_str(), &in6.sin6_addr);
    return SourceKey::of(reinterpret_cast<const sockaddr *>(&in6));
}

constexpr Proof unproven = Proof::unproven;
constexpr Proof proven = Proof::proven;

TEST(HandshakeLimits, TakesAndGivesBackPlacesPerAddressAndPerClass) {
    // Two unproven places in all, one per address; three proven ones, two per address.
    struct Step {
        enum { take, give_back } op;
        Proof proof;
        const char *address;
        bool taken;  // what take answers
        std::size_t unproven_in_all, proven_in_all, addresses;
    };
    const Step steps[] = {
        {Step::take, unproven, "10.0.0.1", true, 1, 0, 1},
        {Step::take, unproven, "10.0.0.1", false, 1, 0, 1},  // the address's one place is taken
        {Step::take, proven, "10.0.0.1", true, 1, 1, 1},     // the other class is counted apart
        {Step::take, proven, "10.0.0.1", true, 1, 2, 1},
        {Step::take, proven, "10.0.0.1", false, 1, 2, 1},  // two per address
        {Step::take, unproven, "10.0.0.2", true, 2, 2, 2},
        {Step::take, unproven, "10.0.0.3", false, 2, 2, 2},  // the class is full for a new address
        {Step::take, proven, "10.0.0.3", true, 2, 3, 3},     // while proven peers still get in
        {Step::take, proven, "10.0.0.4", false, 2, 3, 3},    // until their class is full too
        {Step::give_back, unproven, "10.0.0.2", true, 1, 3, 2},
        {Step::take, unproven, "10.0.0.3", true, 2, 3, 2},     // a given-back place is free again
        {Step::give_back, proven, "10.0.0.4", true, 2, 3, 2},  // one it never had: nothing changes
        {Step::give_back, unproven, "10.0.0.1", true, 1, 3, 2},
        {Step::give_back, proven, "10.0.0.1", true, 1, 2, 2},
        {Step::give_back, proven, "10.0.0.1", true, 1, 1, 1},  // no place left: the address goes
        {Step::give_back, proven, "10.0.0.1", true, 1, 1, 1},  // never below zero
        {Step::give_back, unproven, "10.0.0.3", true, 0, 1, 1},
        {Step::give_back, proven, "10.0.0.3", true, 0, 0, 0},
    };
    HandshakeLimits limits({2, 1}, {3, 2});
    int i = 0;
    for (const auto &step : steps) {
        const HandshakePlace place{step.proof, v4(step.address)};
        if (step.op == Step::take)
            EXPECT_EQ(limits.take(place), step.taken) << "step " << i;
        else
            limits.give_back(place);
        EXPECT_EQ(limits.in_all(unproven), step.unproven_in_all) << "step " << i;
        EXPECT_EQ(limits.in_all(proven), step.proven_in_all) << "step " << i;
        EXPECT_EQ(limits.addresses(), step.addresses) << "step " << i;
        ++i;
    }
}

TEST(HandshakeLimits, AddressesAreTheHostWithoutThePort) {
    HandshakeLimits limits({8, 1}, {8, 1});
    EXPECT_TRUE(limits.take({unproven, v4("192.168.1.5", 1000)}));
    EXPECT_FALSE(limits.take({unproven, v4("192.168.1.5", 2000)})) << "another port of the same host";
    EXPECT_TRUE(limits.take({unproven, v4("192.168.1.6", 1000)}));
    EXPECT_TRUE(limits.take({unproven, v6("::ffff:192.168.1.5")})) << "another family is another address";
    EXPECT_TRUE(limits.take({unproven, v6("fe80::1")}));
    EXPECT_FALSE(limits.take({unproven, v6("fe80::1")}));
    EXPECT_EQ(limits.from(unproven, v4("192.168.1.5", 9)), 1u);
}

TEST(HandshakeLimits, ManySendersNeverGrowTheTableBeyondThePlaces) {
    HandshakeLimits limits({8, 2}, {32, 8});
    std::size_t taken = 0;
    for (int i = 0; i < 20'000; ++i) {
        const SourceKey source = v4("10." + std::to_string(i >> 16 & 255) + "." +
                                    std::to_string(i >> 8 & 255) + "." + std::to_string(i & 255));
        for (Proof proof : {unproven, proven})
            if (limits.take({proof, source})) ++taken;
        ASSERT_LE(limits.addresses(), 40u);
    }
    EXPECT_EQ(taken, 40u);
    EXPECT_EQ(limits.in_all(unproven), 8u);
    EXPECT_EQ(limits.in_all(proven), 32u);
}

TEST(HandshakeLimits, ZeroPlacesTakeNone) {
    HandshakeLimits limits({0, 2}, {4, 0});
    EXPECT_FALSE(limits.take({unproven, v4("10.0.0.1")}));
    EXPECT_FALSE(limits.take({proven, v4("10.0.0.1")}));
    EXPECT_EQ(limits.addresses(), 0u);
}

}  // namespace
