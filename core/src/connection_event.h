// Results of work done away from the main loop, delivered to it on one channel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <asio/ip/udp.hpp>

#include "channel.h"
#include "clipboard.h"
#include "protocol/protocol.h"
#include "result.h"
#include "transport/transport.h"

namespace files {
struct Offer;
}
namespace runtime {
class Runtime;
}

struct ConnectionEvent {
    struct ReadDone {
        std::uint64_t session_id;
        std::uint64_t lease_id;
        std::uint32_t entry;
        std::uint64_t offset;
        std::uint64_t length;
    };
    struct OfferBuilt {
        std::uint64_t job;
        Result<std::shared_ptr<const files::Offer>> offer;
        std::vector<clipboard::ClipboardFormat> formats;
    };
    struct Message {
        std::uint64_t connection_id;
        protocol::WireMessage message;
        transport::Permit permit;
    };
    struct Closed {
        std::uint64_t connection_id;
        std::string reason;
    };
    struct Connected {
        std::string peer_id;
        Result<transport::Link> link;
    };
    struct DataConnected {
        std::uint64_t session_id;
        std::uint64_t token;
        Result<transport::Link> link;
    };
    struct Accepted {
        bool data;
        transport::Link link;
    };
    struct DiskDone {
        std::uint64_t writer_id;
        std::optional<std::string> error;
        // Files that took another name than meant, because the name was taken when they
        // were finished: each (relative path meant, relative path written).
        std::vector<std::pair<std::string, std::string>> renamed;
    };
    struct Resolved {
        std::string address;
        Result<std::vector<asio::ip::udp::endpoint>> result;
    };
    // Heavy work done away from the main loop, finished there.
    struct Finished {
        std::function<void(runtime::Runtime &)> apply;
    };

    std::variant<ReadDone, OfferBuilt, Message, Closed, Connected, DataConnected, Accepted, DiskDone,
                 Resolved, Finished>
        value;
};
