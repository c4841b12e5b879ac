// The core's typed mirror of the C interface: one method per command function, each
// answering the error text where the C interface answers false.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arrangement/geometry.h"
#include "clipboard.h"
#include "core_thread.h"
#include "file_stream.h"
#include "model.h"
#include "remap.h"

namespace api {

class Core {
public:
    static Result<std::unique_ptr<Core>> create(model::CoreConfig config, EventSink sink);

    Status connect(std::string peer_id);
    Status disconnect();
    Status disconnect_peer(std::string peer_id);
    Status set_input_target(std::optional<std::string> peer_id);
    Status send_input(const QxInputEvent &event);
    Status reset_input();
    Status set_local_displays(std::vector<arrangement::Display> displays);
    Status set_placement(std::string peer_id, std::optional<arrangement::Offset> offset);
    Status place_beside(std::string peer_id, arrangement::Side side);
    Status set_clipboard(std::string json);
    Status revoke_file_streams();
    Status accept_files(std::uint32_t transfer);
    Status cancel_files(std::uint32_t transfer);
    Status set_remote_control_allowed(bool allowed);
    Status accept_pairing(std::string peer_id);
    Status reject_pairing(std::string peer_id);
    Status unpair(std::string peer_id);
    Status set_require_pairing(bool required);
    Status system_will_sleep();
    Status network_changed();
    Status set_manual_addresses(std::vector<std::string> addresses);
    Status set_modifier_map(remap::ModifierMap map);
    Status report_user_activity();
    Status lock_peers();
    Status set_pointer_locked(bool locked);
    Result<RemoteFileLease> open_remote_files(std::string peer_id, std::uint32_t transfer);

    // Stops the core and waits for its thread.
    void stop();

private:
    explicit Core(std::unique_ptr<CoreThread> thread) : thread_(std::move(thread)) {}
    Status send(Command command) { return thread_->send(std::move(command)); }
    std::unique_ptr<CoreThread> thread_;
};

}  // namespace api
