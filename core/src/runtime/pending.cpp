// Operations whose subsystems are not built yet: each does nothing, so sessions work
// on their own. They move to their own files as their subsystems arrive.
#include "runtime/state.h"

namespace runtime {

void Runtime::stream_command(StreamCommand) {}
void Runtime::accept_files(std::uint32_t) {}
void Runtime::cancel_files(std::uint32_t) {}
void Runtime::read_done(const ConnectionEvent::ReadDone &) {}
// Until offers exist, copied files are left out and the other formats shared.
void Runtime::offer_files(std::string, clipboard::Clipboard rest) { store_clipboard(std::move(rest)); }
// Until downloads exist, the other formats of a clipboard with files are shown at once.
void Runtime::received_files(std::uint64_t, const std::string &peer_id, clipboard::ClipboardFormat,
                             clipboard::Clipboard rest) {
    if (!rest.formats.empty()) emit_clipboard(events, peer_id, rest);
}
void Runtime::offer_built(ConnectionEvent::OfferBuilt) {}
void Runtime::disk_done(ConnectionEvent::DiskDone) {}
void Runtime::expire_streams() {}

}  // namespace runtime
