// Endpoints on 127.0.0.1 with their own worker threads, and two identities shared by a
// test suite; every endpoint made is closed (and waited for) after each test.
#pragma once

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "quic/quic.h"
#include "secure/secure.h"

inline const asio::ip::address loopback = asio::ip::make_address("127.0.0.1");

template <int Workers>
class QuicFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_id = new secure::Identity(secure::Identity::generate("server")->identity);
        client_id = new secure::Identity(secure::Identity::generate("client")->identity);
    }
    static void TearDownTestSuite() {
        delete server_id;
        delete client_id;
    }

    void SetUp() override {
        for (int i = 0; i < Workers; ++i) workers.emplace_back([this] { io.run(); });
    }
    void TearDown() override {
        for (auto &ep : endpoints) {
            std::promise<void> closed;
            auto f = closed.get_future();
            ep.close(0, "", [&closed] { closed.set_value(); });
            EXPECT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        }
        guard.reset();
        io.stop();
        for (auto &t : workers) t.join();
    }

    // Options of an endpoint that dials without showing its certificate.
    static quic::EndpointOptions no_certificate() {
        quic::EndpointOptions options;
        options.quirks.present_certificate = false;
        return options;
    }
    // Options of an endpoint that offers another application protocol.
    static quic::EndpointOptions other_alpn() {
        quic::EndpointOptions options;
        options.quirks.alpn = "other/1";
        return options;
    }

    quic::Endpoint make(const secure::Identity &id, quic::EndpointOptions options = {}, bool data = false) {
        auto ep = quic::endpoint(&io, 0, id, data, options);
        EXPECT_TRUE(ep) << ep.error();
        endpoints.push_back(*ep);
        return *ep;
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
    std::vector<std::thread> workers;
    std::vector<quic::Endpoint> endpoints;
    static inline secure::Identity *server_id = nullptr;
    static inline secure::Identity *client_id = nullptr;
};
