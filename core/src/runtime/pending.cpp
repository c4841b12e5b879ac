// Operations whose subsystems are not built yet: each does nothing, so sessions work
// on their own. They move to their own files as their subsystems arrive.
#include "runtime/state.h"

namespace runtime {

void Runtime::set_clipboard(clipboard::Clipboard) {}
void Runtime::stream_command(StreamCommand) {}
void Runtime::accept_files(std::uint32_t) {}
void Runtime::cancel_files(std::uint32_t) {}
void Runtime::invite_data_link(std::uint64_t) {}
void Runtime::data_invited(std::uint64_t, std::uint64_t, std::uint16_t) {}
void Runtime::data_message(std::uint64_t, protocol::WireMessage, transport::Permit) {}
void Runtime::close_data_link(std::uint64_t id, const std::string &) {
    auto node = data_links.extract(id);
    if (node.empty()) return;
    node.mapped().connection.close(0);
    for (auto &[sid, s] : sessions)
        if (s.data_link == id) s.data_link.reset();
    events.emit_value(Json{{"event", "files_unavailable"}, {"peer_id", node.mapped().connection.peer_id.value_or("")}});
}
void Runtime::data_link_up(std::uint64_t, std::uint64_t) {}
void Runtime::sync_clipboard(std::uint64_t) {}
void Runtime::read_done(const ConnectionEvent::ReadDone &) {}
void Runtime::offer_built(ConnectionEvent::OfferBuilt) {}
void Runtime::disk_done(ConnectionEvent::DiskDone) {}
void Runtime::expire_streams() {}

}  // namespace runtime
