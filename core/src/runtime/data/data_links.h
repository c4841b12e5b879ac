// The sessions' data links, by connection id: the second connection of a session, which
// carries clipboards and files so that bulk traffic never waits in front of input.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "transport/transport.h"

namespace runtime {

struct DataLink {
    transport::ActiveConnection connection;
    std::uint64_t session_id = 0;
};

class DataLinks {
public:
    // None when the link is closed (or the id is a session's). A link's record never
    // changes while it is kept: its queues are used through their own handles.
    const DataLink *find(std::uint64_t link_id) const;
    bool contains(std::uint64_t link_id) const { return links_.count(link_id) != 0; }
    bool empty() const { return links_.empty(); }
    // The session a link belongs to; none when the link is closed.
    std::optional<std::uint64_t> session_of(std::uint64_t link_id) const;

    void add(std::uint64_t link_id, DataLink link) { links_.emplace(link_id, std::move(link)); }
    // Takes the link out; none when it was closed already.
    std::optional<DataLink> remove(std::uint64_t link_id);

private:
    std::map<std::uint64_t, DataLink> links_;
};

}  // namespace runtime
