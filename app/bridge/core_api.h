// The core library's C interface as a table of functions, so that tests can put
// a fake core behind the bridge. The real table calls libmavrole_core.
#pragma once

#include <mavrole_core.h>

namespace bridge {

struct CoreApi {
    decltype(&qx_core_abi_version) abi_version;
    decltype(&qx_core_create) create;
    decltype(&qx_core_destroy) destroy;
    decltype(&qx_core_connect) connect;
    decltype(&qx_core_disconnect_peer) disconnect_peer;
    decltype(&qx_core_set_input_target) set_input_target;
    decltype(&qx_core_send_input) send_input;
    decltype(&qx_core_reset_input) reset_input;
    decltype(&qx_core_set_local_displays) set_local_displays;
    decltype(&qx_core_set_placement) set_placement;
    decltype(&qx_core_place_beside) place_beside;
    decltype(&qx_core_set_clipboard) set_clipboard;
    decltype(&qx_core_revoke_file_streams) revoke_file_streams;
    decltype(&qx_core_accept_files) accept_files;
    decltype(&qx_core_cancel_files) cancel_files;
    decltype(&qx_core_set_remote_control_allowed) set_remote_control_allowed;
    decltype(&qx_core_accept_pairing) accept_pairing;
    decltype(&qx_core_reject_pairing) reject_pairing;
    decltype(&qx_core_unpair) unpair;
    decltype(&qx_core_set_require_pairing) set_require_pairing;
    decltype(&qx_core_system_will_sleep) system_will_sleep;
    decltype(&qx_core_network_changed) network_changed;
    decltype(&qx_core_set_manual_addresses) set_manual_addresses;
    decltype(&qx_core_set_modifier_map) set_modifier_map;
    decltype(&qx_core_report_user_activity) report_user_activity;
    decltype(&qx_core_lock_peers) lock_peers;
    decltype(&qx_core_set_pointer_locked) set_pointer_locked;
    decltype(&qx_core_open_remote_files) open_remote_files;
    decltype(&qx_file_lease_read) lease_read;
    decltype(&qx_file_lease_close) lease_close;
};

// The library's own functions.
const CoreApi &real_core_api();

}  // namespace bridge
