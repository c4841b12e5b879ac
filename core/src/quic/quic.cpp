// The handles: every call hops onto the endpoint's strand.
#include "quic/quic.h"

#include <asio/dispatch.hpp>
#include <asio/post.hpp>

#include <cstdio>
#include <cstring>

#include "quic/core.h"

namespace quic {
namespace {

template <class Done>
void no_connection(Done &done) {
    if (done) done(fail("no connection"));
}

}  // namespace

std::string CloseInfo::describe() const {
    std::string text;
    switch (origin) {
    case Origin::idle: return "connection timed out";
    case Origin::peer:
        if (application) {
            text = "peer closed the connection with code " + std::to_string(code);
        } else {
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(code));
            text = std::string("peer closed the connection with error ") + hex;
        }
        break;
    case Origin::local:
        if (!application) return reason.empty() ? "connection closed" : reason;
        text = "connection closed with code " + std::to_string(code);
        break;
    }
    if (!reason.empty()) text += ": " + reason;
    return text;
}

asio::io_context &Connection::context() const { return core_->strand().get_inner_executor().context(); }

asio::strand<asio::io_context::executor_type> Connection::strand() const { return core_->strand(); }

void Connection::accept(std::function<void(Status)> done) const {
    if (!core_) return no_connection(done);
    asio::post(core_->strand(),
               [c = core_, done = std::move(done)]() mutable { c->do_accept(std::move(done)); });
}

void Connection::refuse() const {
    if (core_) asio::post(core_->strand(), [c = core_] { c->do_refuse(); });
}

void Connection::send(Bytes bytes, std::function<void(Status)> done) const {
    std::vector<Bytes> pieces;
    pieces.push_back(std::move(bytes));
    send(std::move(pieces), std::move(done));
}

void Connection::send(std::vector<Bytes> pieces, std::function<void(Status)> done) const {
    if (!core_) return no_connection(done);
    asio::dispatch(core_->strand(),
                   [c = core_, pieces = std::move(pieces), done = std::move(done)]() mutable {
                       c->do_send(std::move(pieces), std::move(done));
                   });
}

void Connection::finish() const {
    if (core_) asio::post(core_->strand(), [c = core_] { c->do_finish(); });
}

void Connection::receive(std::size_t max, std::function<void(Result<Bytes>)> done) const {
    receive(1, max, std::move(done));
}

void Connection::receive(std::size_t min, std::size_t max, std::function<void(Result<Bytes>)> done,
                         Bytes buffer) const {
    if (!core_) return no_connection(done);
    // From a handler on the strand (a read loop asking for more) this runs at
    // once: the delivery itself is still posted, so nothing nests.
    auto start = [c = core_, min, max, done = std::move(done), buffer = std::move(buffer)]() mutable {
        c->do_receive(min, max, std::move(done), std::move(buffer));
    };
    asio::dispatch(core_->strand(), std::move(start));
}

void Connection::consume(std::size_t bytes) const {
    if (core_) asio::dispatch(core_->strand(), [c = core_, bytes] { c->do_consume(bytes); });
}

void Connection::close(std::uint64_t code, std::string reason, std::function<void()> sent) const {
    if (!core_) {
        if (sent) sent();
        return;
    }
    asio::post(core_->strand(), [c = core_, code, reason = std::move(reason), sent = std::move(sent)] {
        c->do_close(code, reason);
        if (sent) sent();
    });
}

Stats Connection::stats() const { return core_ ? core_->stats() : Stats{}; }

Bytes Connection::peer_certificate() const { return core_ ? core_->peer_certificate() : Bytes{}; }

std::string Connection::peer_fingerprint() const { return core_ ? core_->peer_fingerprint() : std::string{}; }

asio::ip::udp::endpoint Connection::remote() const {
    asio::ip::udp::endpoint out;
    if (!core_) return out;
    const auto &peer = core_->remote();
    std::memcpy(out.data(), &peer.storage, peer.length);
    out.resize(peer.length);
    return out;
}

std::optional<CloseInfo> Connection::close_info() const {
    return core_ ? core_->close_info() : std::optional<CloseInfo>{};
}

void Endpoint::dial(const asio::ip::udp::endpoint &remote, std::function<void(Result<Connection>)> done,
                    std::chrono::milliseconds limit) const {
    if (!core_) {
        if (done) done(fail("no endpoint"));
        return;
    }
    asio::post(core_->strand, [c = core_, remote, done = std::move(done), limit]() mutable {
        c->dial(remote, std::move(done), limit);
    });
}

void Endpoint::on_incoming(std::function<void(Connection)> handler) const {
    if (core_)
        asio::post(core_->strand,
                   [c = core_, handler = std::move(handler)]() mutable { c->incoming = std::move(handler); });
}

void Endpoint::close(std::uint64_t code, std::string reason, std::function<void()> done) const {
    if (!core_) {
        if (done) done();
        return;
    }
    asio::post(core_->strand,
               [c = core_, code, reason = std::move(reason), done = std::move(done)]() mutable {
                   c->close(code, reason, std::move(done));
               });
}

std::uint16_t Endpoint::local_port() const { return core_ ? core_->port : 0; }

std::size_t Endpoint::connection_count() const { return core_ ? core_->count.load() : 0; }

}  // namespace quic
