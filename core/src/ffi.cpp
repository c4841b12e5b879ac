#include "ffi.h"

#include <cstring>

#include "spare_text.h"

namespace ffi {

bool send_command(QxCore *core, Status (api::Core::*method)()) {
    if (!core) return false;
    return static_cast<bool>(((*core->core).*method)());
}

}  // namespace ffi

using ffi::guard;

namespace {

// A command that takes one required text.
bool with_text(QxCore *core, const char *value, Status (api::Core::*method)(std::string)) {
    if (!core) return false;
    auto t = ffi::text(value);
    if (!t) return false;
    return static_cast<bool>(((*core->core).*method)(std::move(*t)));
}

}  // namespace

extern "C" {

QX_EXPORT int32_t qx_core_abi_version(void) { return QX_CORE_ABI_VERSION; }

QX_EXPORT QxCore *qx_core_create(const char *config_json, QxEventCallback on_event, QxInputCallback on_input,
                                 void *context) {
    return guard([&]() -> QxCore * {
        auto t = ffi::text(config_json);
        if (!t) return nullptr;
        auto config = model::read_config_text(*t);
        if (!config) return nullptr;
        auto core = api::Core::create(std::move(*config), EventSink::from_host(on_event, on_input, context));
        if (!core) return nullptr;
        return new QxCore{std::move(*core)};
    });
}

QX_EXPORT void qx_core_destroy(QxCore *core) {
    guard([&] {
        if (!core) return;
        core->core->stop();
        delete core;
    });
}

QX_EXPORT bool qx_core_connect(QxCore *core, const char *peer_id) {
    return guard([&] { return with_text(core, peer_id, &api::Core::connect); });
}

QX_EXPORT bool qx_core_disconnect(QxCore *core) {
    return guard([&] { return ffi::send_command(core, &api::Core::disconnect); });
}

QX_EXPORT bool qx_core_disconnect_peer(QxCore *core, const char *peer_id) {
    return guard([&] { return with_text(core, peer_id, &api::Core::disconnect_peer); });
}

QX_EXPORT bool qx_core_set_input_target(QxCore *core, const char *peer_id_or_null) {
    return guard([&] {
        if (!core) return false;
        std::optional<std::string> target;
        if (peer_id_or_null) {
            target = ffi::text(peer_id_or_null);
            if (!target) return false;
        }
        return static_cast<bool>(core->core->set_input_target(std::move(target)));
    });
}

QX_EXPORT bool qx_core_send_input(QxCore *core, const QxInputEvent *event) {
    return guard([&] {
        if (!core || !event) return false;
        QxInputEvent copy;
        std::memcpy(&copy, event, sizeof copy);
        return static_cast<bool>(core->core->send_input(copy));
    });
}

QX_EXPORT bool qx_core_reset_input(QxCore *core) {
    return guard([&] { return ffi::send_command(core, &api::Core::reset_input); });
}

QX_EXPORT bool qx_core_set_local_displays(QxCore *core, const char *displays_json) {
    return guard([&] {
        if (!core) return false;
        auto displays = ffi::displays_arg(displays_json);
        return displays && static_cast<bool>(core->core->set_local_displays(std::move(*displays)));
    });
}

QX_EXPORT bool qx_core_set_placement(QxCore *core, const char *peer_id, const char *offset_json_or_null) {
    return guard([&] {
        if (!core) return false;
        auto peer = ffi::text(peer_id);
        if (!peer) return false;
        std::optional<arrangement::Offset> offset;
        if (offset_json_or_null) {
            offset = ffi::offset_arg(offset_json_or_null);
            if (!offset) return false;
        }
        return static_cast<bool>(core->core->set_placement(std::move(*peer), offset));
    });
}

QX_EXPORT bool qx_core_place_beside(QxCore *core, const char *peer_id, const char *side) {
    return guard([&] {
        if (!core) return false;
        auto peer = ffi::text(peer_id);
        auto parsed = ffi::side_arg(side);
        return peer && parsed && static_cast<bool>(core->core->place_beside(std::move(*peer), *parsed));
    });
}

QX_EXPORT bool qx_core_set_clipboard(QxCore *core, const char *clipboard_json) {
    return guard([&] {
        if (!core || !clipboard_json) return false;
        // Megabytes are only copied and checked here, the copy into storage a former
        // clipboard left: the caller may be a program's user-interface thread. Decoding
        // and hashing happen on the core's clipboard queue.
        std::string text = spare::clipboard_text().take();
        text.assign(clipboard_json);
        return static_cast<bool>(core->core->set_clipboard(std::move(text)));
    });
}

QX_EXPORT bool qx_core_revoke_file_streams(QxCore *core) {
    return guard([&] { return ffi::send_command(core, &api::Core::revoke_file_streams); });
}

QX_EXPORT bool qx_core_accept_files(QxCore *core, uint32_t transfer) {
    return guard([&] { return core && static_cast<bool>(core->core->accept_files(transfer)); });
}

QX_EXPORT bool qx_core_cancel_files(QxCore *core, uint32_t transfer) {
    return guard([&] { return core && static_cast<bool>(core->core->cancel_files(transfer)); });
}

QX_EXPORT bool qx_core_set_remote_control_allowed(QxCore *core, bool allowed) {
    return guard([&] { return core && static_cast<bool>(core->core->set_remote_control_allowed(allowed)); });
}

QX_EXPORT bool qx_core_accept_pairing(QxCore *core, const char *peer_id) {
    return guard([&] { return with_text(core, peer_id, &api::Core::accept_pairing); });
}

QX_EXPORT bool qx_core_reject_pairing(QxCore *core, const char *peer_id) {
    return guard([&] { return with_text(core, peer_id, &api::Core::reject_pairing); });
}

QX_EXPORT bool qx_core_unpair(QxCore *core, const char *peer_id) {
    return guard([&] { return with_text(core, peer_id, &api::Core::unpair); });
}

QX_EXPORT bool qx_core_set_require_pairing(QxCore *core, bool required) {
    return guard([&] { return core && static_cast<bool>(core->core->set_require_pairing(required)); });
}

QX_EXPORT bool qx_core_system_will_sleep(QxCore *core) {
    return guard([&] { return ffi::send_command(core, &api::Core::system_will_sleep); });
}

QX_EXPORT bool qx_core_network_changed(QxCore *core) {
    return guard([&] { return ffi::send_command(core, &api::Core::network_changed); });
}

QX_EXPORT bool qx_core_set_manual_addresses(QxCore *core, const char *addresses_json) {
    return guard([&] {
        if (!core) return false;
        auto addresses = ffi::addresses_arg(addresses_json);
        return addresses && static_cast<bool>(core->core->set_manual_addresses(std::move(*addresses)));
    });
}

QX_EXPORT bool qx_core_set_modifier_map(QxCore *core, const char *modifier_map_json) {
    return guard([&] {
        if (!core) return false;
        auto map = ffi::modifier_map_arg(modifier_map_json);
        return map && static_cast<bool>(core->core->set_modifier_map(*map));
    });
}

QX_EXPORT bool qx_core_report_user_activity(QxCore *core) {
    return guard([&] { return ffi::send_command(core, &api::Core::report_user_activity); });
}

QX_EXPORT bool qx_core_lock_peers(QxCore *core) {
    return guard([&] { return ffi::send_command(core, &api::Core::lock_peers); });
}

QX_EXPORT bool qx_core_set_pointer_locked(QxCore *core, bool locked) {
    return guard([&] { return core && static_cast<bool>(core->core->set_pointer_locked(locked)); });
}

QX_EXPORT QxFileLease *qx_core_open_remote_files(QxCore *core, const char *peer_id, uint32_t transfer) {
    return guard([&]() -> QxFileLease * {
        if (!core) return nullptr;
        auto peer = ffi::text(peer_id);
        if (!peer) return nullptr;
        auto lease = core->core->open_remote_files(std::move(*peer), transfer);
        if (!lease) return nullptr;
        return new QxFileLease{std::move(*lease)};
    });
}

QX_EXPORT size_t qx_file_lease_read(QxFileLease *lease, uint32_t entry, uint64_t offset, void *buffer,
                                    size_t capacity) {
    return guard([&]() -> size_t {
        if (!lease || (!buffer && capacity > 0)) return SIZE_MAX;
        if (capacity == 0) return 0;
        auto bytes = lease->lease.read(entry, offset, capacity);
        if (!bytes) return SIZE_MAX;
        std::size_t n = std::min(bytes->size(), capacity);
        if (n) std::memcpy(buffer, bytes->data(), n);
        return n;
    });
}

QX_EXPORT void qx_file_lease_close(QxFileLease *lease, const char *reason_or_null) {
    guard([&] {
        if (!lease) return;
        auto reason = ffi::text(reason_or_null);
        lease->lease.close(reason ? std::move(*reason) : std::string("released"));
        delete lease;
    });
}

}  // extern "C"
