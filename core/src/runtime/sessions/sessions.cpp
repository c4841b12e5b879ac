#include "runtime/sessions/sessions.h"
#include "runtime/map_access.h"

#include <utility>

namespace runtime {

std::uint64_t Sessions::add(Session session) {
    const std::uint64_t id = next_id_++;
    sessions_.emplace(id, std::move(session));
    return id;
}

Session *Sessions::find(std::uint64_t id) { return find_in(sessions_, id); }

const Session *Sessions::find(std::uint64_t id) const { return find_in(sessions_, id); }

Session *Sessions::of(const std::string &peer_id, bool admitted_only) {
    return const_cast<Session *>(std::as_const(*this).of(peer_id, admitted_only));
}

const Session *Sessions::of(const std::string &peer_id, bool admitted_only) const {
    for (const auto &[id, s] : sessions_)
        if (s.peer_id() == peer_id && (!admitted_only || s.is_admitted())) return &s;
    return nullptr;
}

std::optional<Session> Sessions::remove(std::uint64_t id) { return take_from(sessions_, id); }

const Sessions::HelloName *Sessions::name_of(const std::string &peer_id) const {
    return find_in(names_, peer_id);
}

}  // namespace runtime
