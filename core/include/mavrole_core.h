/* The Mavrole core library: the C interface hosts link against.
 *
 * Every command function answers true once its command is queued and false when
 * an argument is refused or the core is not running; nothing else ever crosses
 * this boundary as a return value. Everything the core has to say afterwards
 * arrives through the two callbacks, as JSON events and replayed input records.
 *
 * Behaviour a host might not expect:
 * - "require_pairing" defaults to true: where a configuration does not name it,
 *   an unpaired device is asked to pair instead of being admitted. Set it to
 *   false to admit every device that says hello (qx_core_set_require_pairing
 *   changes it while running).
 * - An unpair holds on both devices. The "unpaired" event says "by_peer": false
 *   for qx_core_unpair, true when the paired device itself (proven by the
 *   certificate it was paired with) refused this one or asked to pair anew. A host
 *   keeps such devices and names them under "unpaired_peers" at the next start:
 *   the core then neither dials them nor asks them to pair, and turns such a
 *   device away (telling it that it is no longer paired) unless it asks to pair,
 *   until qx_core_connect for it or a new pairing.
 * - A connection that presents a paired device's id with another certificate is
 *   refused ("the device's identity changed", and an "error" event), but it does
 *   not end, report or stop reconnecting the paired device's own sessions: anyone
 *   can claim an id, and an announcement can point a dial anywhere.
 * - Strangers (certificates not on the trusted list) are admitted within limits:
 *   at most 8 sessions in all, 3 strangers still without an accepted hello, and
 *   one such stranger per address; a stranger silent for 1 s gives its place to
 *   the next comer, and a paired device's connection takes the place of a
 *   stranger when all 8 are taken (a stranger not yet admitted first).
 * - The QUIC transport runs BBR congestion control, a 10 ms initial RTT, a 1 ms
 *   maximum acknowledgement delay and an acknowledgement every tenth packet,
 *   instead of the usual CUBIC, 333 ms, 25 ms and every second packet: losses on
 *   a LAN are found within milliseconds and random loss does not halve the rate.
 */
#ifndef MAVROLE_CORE_H
#define MAVROLE_CORE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QX_EXPORT __attribute__((visibility("default")))
#else
#define QX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QxCore QxCore;
typedef struct QxFileLease QxFileLease;

/* One input record, 96 bytes. kind: 1 pointer move, 2 button down, 3 button up,
 * 4 scroll, 5 key down, 6 key up. */
typedef struct QxInputEvent {
    uint32_t kind;
    uint32_t flags;      /* 0x1 key auto-repeat, 0x2 continuous scroll, 0x4 absolute position */
    uint32_t code;       /* button 1..32, or the key's USB HID usage */
    uint32_t key_symbol; /* typed Unicode scalar or 0 */
    uint32_t repeat_count;
    uint32_t modifiers; /* 0x01 shift, 0x02 control, 0x04 alt, 0x08 super, 0x10 caps lock, side bits
                           0x0100..0x8000 */
    uint32_t buttons;
    uint32_t reserved;         /* set to 0 by the core */
    uint64_t sequence;         /* set by the core */
    uint64_t timestamp_micros; /* set by the core, never 0 */
    double x;
    double y;
    double delta_x;
    double delta_y;
    double scroll_x;
    double scroll_y;
} QxInputEvent;

#ifdef __cplusplus
#define QX_STATIC_ASSERT static_assert
#else
#define QX_STATIC_ASSERT _Static_assert
#endif
QX_STATIC_ASSERT(sizeof(QxInputEvent) == 96, "QxInputEvent is 96 bytes");
QX_STATIC_ASSERT(offsetof(QxInputEvent, kind) == 0, "kind");
QX_STATIC_ASSERT(offsetof(QxInputEvent, flags) == 4, "flags");
QX_STATIC_ASSERT(offsetof(QxInputEvent, code) == 8, "code");
QX_STATIC_ASSERT(offsetof(QxInputEvent, key_symbol) == 12, "key_symbol");
QX_STATIC_ASSERT(offsetof(QxInputEvent, repeat_count) == 16, "repeat_count");
QX_STATIC_ASSERT(offsetof(QxInputEvent, modifiers) == 20, "modifiers");
QX_STATIC_ASSERT(offsetof(QxInputEvent, buttons) == 24, "buttons");
QX_STATIC_ASSERT(offsetof(QxInputEvent, reserved) == 28, "reserved");
QX_STATIC_ASSERT(offsetof(QxInputEvent, sequence) == 32, "sequence");
QX_STATIC_ASSERT(offsetof(QxInputEvent, timestamp_micros) == 40, "timestamp_micros");
QX_STATIC_ASSERT(offsetof(QxInputEvent, x) == 48, "x");
QX_STATIC_ASSERT(offsetof(QxInputEvent, y) == 56, "y");
QX_STATIC_ASSERT(offsetof(QxInputEvent, delta_x) == 64, "delta_x");
QX_STATIC_ASSERT(offsetof(QxInputEvent, delta_y) == 72, "delta_y");
QX_STATIC_ASSERT(offsetof(QxInputEvent, scroll_x) == 80, "scroll_x");
QX_STATIC_ASSERT(offsetof(QxInputEvent, scroll_y) == 88, "scroll_y");
#undef QX_STATIC_ASSERT

/* Both callbacks may be called from several core threads, also at once; the
 * text and the record are valid only during the call. */
typedef void (*QxEventCallback)(const char *event_json, void *context);
typedef void (*QxInputCallback)(const QxInputEvent *event, void *context);

/* Life cycle. The "started" event carries "identity_created": true when the identity
 * was made by this start (no file at "identity_path", or no path): devices paired with an
 * earlier identity refuse this one until paired again. An identity file is read only
 * when it is a regular file (no link is followed); one that others may read is first
 * made private to its owner, and the start fails with an "error" event when it cannot. */
/* The version of this interface; qx_core_abi_version answers it, and a host refuses a
 * library that answers another. */
#define QX_CORE_ABI_VERSION 11
QX_EXPORT int32_t qx_core_abi_version(void);
QX_EXPORT QxCore *qx_core_create(const char *config_json, QxEventCallback on_event, QxInputCallback on_input,
                                 void *context);
QX_EXPORT void qx_core_destroy(QxCore *core);

/* Commands. */
QX_EXPORT bool qx_core_connect(QxCore *core, const char *peer_id);
QX_EXPORT bool qx_core_disconnect(QxCore *core);
QX_EXPORT bool qx_core_disconnect_peer(QxCore *core, const char *peer_id);
QX_EXPORT bool qx_core_set_input_target(QxCore *core, const char *peer_id_or_null);
QX_EXPORT bool qx_core_send_input(QxCore *core, const QxInputEvent *event);
QX_EXPORT bool qx_core_reset_input(QxCore *core);
QX_EXPORT bool qx_core_set_local_displays(QxCore *core, const char *displays_json);
QX_EXPORT bool qx_core_set_placement(QxCore *core, const char *peer_id, const char *offset_json_or_null);
QX_EXPORT bool qx_core_place_beside(QxCore *core, const char *peer_id, const char *side);
/* Checks and copies the text and returns: false for a text that is not a clipboard
 * document (its shape, its types, more than 16 formats, a MIME type that is not 1 to
 * 128 ASCII bytes, base64 that does not decode, more than 8 MiB). The check decodes
 * nothing; decoding and hashing happen later, off the caller's thread. */
QX_EXPORT bool qx_core_set_clipboard(QxCore *core, const char *clipboard_json);
QX_EXPORT bool qx_core_revoke_file_streams(QxCore *core);
QX_EXPORT bool qx_core_accept_files(QxCore *core, uint32_t transfer);
QX_EXPORT bool qx_core_cancel_files(QxCore *core, uint32_t transfer);
QX_EXPORT bool qx_core_set_remote_control_allowed(QxCore *core, bool allowed);
QX_EXPORT bool qx_core_accept_pairing(QxCore *core, const char *peer_id);
QX_EXPORT bool qx_core_reject_pairing(QxCore *core, const char *peer_id);
QX_EXPORT bool qx_core_unpair(QxCore *core, const char *peer_id);
QX_EXPORT bool qx_core_set_require_pairing(QxCore *core, bool required);
QX_EXPORT bool qx_core_system_will_sleep(QxCore *core);
QX_EXPORT bool qx_core_network_changed(QxCore *core);
QX_EXPORT bool qx_core_set_manual_addresses(QxCore *core, const char *addresses_json);
QX_EXPORT bool qx_core_set_modifier_map(QxCore *core, const char *modifier_map_json);
QX_EXPORT bool qx_core_report_user_activity(QxCore *core);
QX_EXPORT bool qx_core_lock_peers(QxCore *core);
QX_EXPORT bool qx_core_set_pointer_locked(QxCore *core, bool locked);

/* Remote files: these block their caller, at most 15 s each. */
QX_EXPORT QxFileLease *qx_core_open_remote_files(QxCore *core, const char *peer_id, uint32_t transfer);
QX_EXPORT size_t qx_file_lease_read(QxFileLease *lease, uint32_t entry, uint64_t offset, void *buffer,
                                    size_t capacity);
QX_EXPORT void qx_file_lease_close(QxFileLease *lease, const char *reason_or_null);

#ifdef __cplusplus
}
#endif

#endif
