// The sessions with peers by connection id, the numbering of connections, and the names
// peers gave in their Hello.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "runtime/sessions/session.h"

namespace runtime {

class Sessions {
public:
    using Map = std::map<std::uint64_t, Session>;

    // Connection ids number sessions and data links alike, from 1. A connection is spawned
    // under next_id() and uses it up only once it runs, so a failed start uses up no id.
    std::uint64_t next_id() const { return next_id_; }
    // Marks an id as used by a running connection: it is never handed out again.
    void use_id(std::uint64_t id) { next_id_ = std::max(next_id_, id + 1); }
    // Adds a session under the next id and answers the id.
    std::uint64_t add(Session session);

    Session *find(std::uint64_t id);
    const Session *find(std::uint64_t id) const;
    bool contains(std::uint64_t id) const { return sessions_.count(id) != 0; }
    // The first session with the peer (by id), an admitted one when `admitted_only`.
    Session *of(const std::string &peer_id, bool admitted_only);
    const Session *of(const std::string &peer_id, bool admitted_only) const;
    // Takes the session out (it closes, or becomes a data link); none when there is none.
    std::optional<Session> remove(std::uint64_t id);

    // In id order, which is the order they started in.
    Map::iterator begin() { return sessions_.begin(); }
    Map::iterator end() { return sessions_.end(); }
    Map::const_iterator begin() const { return sessions_.begin(); }
    Map::const_iterator end() const { return sessions_.end(); }
    std::size_t size() const { return sessions_.size(); }
    bool empty() const { return sessions_.empty(); }

    // The name and control port a peer gave in its Hello, kept after its session ends for as
    // long as the device is known otherwise, so that it keeps its name in events.
    struct HelloName {
        std::string name;
        std::uint16_t port = 0;
    };
    void remember_name(const std::string &peer_id, HelloName name) { names_[peer_id] = std::move(name); }
    const HelloName *name_of(const std::string &peer_id) const;
    void forget_name(const std::string &peer_id) { names_.erase(peer_id); }

private:
    Map sessions_;
    std::uint64_t next_id_ = 1;
    std::map<std::string, HelloName> names_;
};

}  // namespace runtime
