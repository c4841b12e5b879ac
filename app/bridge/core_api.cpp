#include "bridge/core_api.h"

namespace bridge {

const CoreApi &real_core_api() {
    static const CoreApi api{
        qx_core_abi_version,
        qx_core_create,
        qx_core_destroy,
        qx_core_connect,
        qx_core_disconnect_peer,
        qx_core_set_input_target,
        qx_core_send_input,
        qx_core_reset_input,
        qx_core_set_local_displays,
        qx_core_set_placement,
        qx_core_place_beside,
        qx_core_set_clipboard,
        qx_core_revoke_file_streams,
        qx_core_accept_files,
        qx_core_cancel_files,
        qx_core_set_remote_control_allowed,
        qx_core_accept_pairing,
        qx_core_reject_pairing,
        qx_core_unpair,
        qx_core_set_require_pairing,
        qx_core_system_will_sleep,
        qx_core_network_changed,
        qx_core_set_manual_addresses,
        qx_core_set_modifier_map,
        qx_core_report_user_activity,
        qx_core_lock_peers,
        qx_core_set_pointer_locked,
        qx_core_open_remote_files,
        qx_file_lease_read,
        qx_file_lease_close,
    };
    return api;
}

}  // namespace bridge
