#include "runtime/sessions/sessions.h"

namespace runtime {

std::uint64_t Sessions::add(Session session) {
    const std::uint64_t id = take_id();
    sessions_.emplace(id, std::move(session));
    return id;
}

Session *Sessions::find(std::uint64_t id) {
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : &it->second;
}

const Session *Sessions::find(std::uint64_t id) const {
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : &it->second;
}

Session *Sessions::of(const std::string &peer_id, bool admitted_only) {
    for (auto &[id, s] : sessions_)
        if (s.peer_id() == peer_id && (!admitted_only || s.is_admitted())) return &s;
    return nullptr;
}

std::optional<Session> Sessions::remove(std::uint64_t id) {
    auto node = sessions_.extract(id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

const Sessions::HelloName *Sessions::name_of(const std::string &peer_id) const {
    auto it = names_.find(peer_id);
    return it == names_.end() ? nullptr : &it->second;
}

}  // namespace runtime
