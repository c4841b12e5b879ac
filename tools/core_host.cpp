// core-host: runs one core over its C interface for development and tests.
// Events and input records go to stdout, commands come from stdin, one JSON
// object per line each way. `core-host --help` describes the protocol.

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "host_commands.h"
#include "host_output.h"
#include "mavrole_core.h"

namespace {

constexpr int expected_abi_version = QX_CORE_ABI_VERSION;
constexpr std::size_t longest_line = 64u * 1024 * 1024;

constexpr const char *help_text = R"(usage: core-host CONFIG.json
       core-host --default-config
       core-host --help

core-host runs one Mavrole core through the C interface of libmavrole_core.
It reads the configuration document from CONFIG.json and starts the core with
it. All output goes to stdout, one JSON object per line, flushed per line:

  - every event of the core, the JSON text exactly as the core gives it
    (a raw line break in it, if any, becomes a space);
  - every input record the core hands to the input callback, as
    {"input": {"kind": .., "flags": .., "code": .., "key_symbol": ..,
               "repeat_count": .., "modifiers": .., "buttons": ..,
               "reserved": .., "sequence": .., "timestamp_micros": ..,
               "x": .., "y": .., "delta_x": .., "delta_y": ..,
               "scroll_x": .., "scroll_y": ..}}
  - one answer line per command line, in the order of the commands.

Lines of events, input records and answers may interleave, but never within
a line.

Commands: one JSON object per line on stdin. "call" names the C function;
the other members are its arguments. Blank lines are ignored.

  {"call": "qx_core_connect", "peer_id": P}
  {"call": "qx_core_disconnect"}
  {"call": "qx_core_disconnect_peer", "peer_id": P}
  {"call": "qx_core_set_input_target", "peer_id": P}
  {"call": "qx_core_send_input", "event": {"kind": 5, "code": 4, ...}}
  {"call": "qx_core_reset_input"}
  {"call": "qx_core_set_local_displays", "json": J}
  {"call": "qx_core_set_placement", "peer_id": P, "json": J}
  {"call": "qx_core_place_beside", "peer_id": P, "side": "left"}
  {"call": "qx_core_set_clipboard", "json": J}
  {"call": "qx_core_revoke_file_streams"}
  {"call": "qx_core_accept_files", "transfer": N}
  {"call": "qx_core_cancel_files", "transfer": N}
  {"call": "qx_core_set_remote_control_allowed", "allowed": true}
  {"call": "qx_core_accept_pairing", "peer_id": P}
  {"call": "qx_core_reject_pairing", "peer_id": P}
  {"call": "qx_core_unpair", "peer_id": P}
  {"call": "qx_core_set_require_pairing", "required": true}
  {"call": "qx_core_system_will_sleep"}
  {"call": "qx_core_network_changed"}
  {"call": "qx_core_set_manual_addresses", "json": J}
  {"call": "qx_core_set_modifier_map", "json": J}
  {"call": "qx_core_report_user_activity"}
  {"call": "qx_core_lock_peers"}
  {"call": "qx_core_set_pointer_locked", "locked": true}
      answer: {"result": true} or {"result": false}, the function's return.

  {"call": "qx_core_open_remote_files", "peer_id": P, "transfer": N}
      answer: {"result": true, "lease": L} with a small integer handle L
      (1, 2, 3, ...) for the lease, or {"result": false} when the core
      answered NULL. Blocks up to 15 s.
  {"call": "qx_file_lease_read", "lease": L, "entry": E, "offset": O,
   "capacity": C, "out": PATH}
      answer: {"result": B}, the number of bytes read, or {"result": -1} when
      the function answered SIZE_MAX. The bytes read are appended to the file
      PATH; without "out" they are dropped. "capacity" defaults to 262144
      (at most 67108864); capacity 0 passes a NULL buffer. Blocks up to 15 s.
  {"call": "qx_file_lease_close", "lease": L, "reason": R}
      answer: {"result": true}; the handle L is forgotten.
  {"call": "read_remote_file", "peer_id": P, "transfer": N, "entry": E,
   "out": PATH}
      opens a lease, reads the whole entry in pieces of 256 KiB into PATH
      (created or truncated first), closes the lease with a NULL reason.
      answer: {"result": true|false, "bytes": B} with the bytes written;
      false when the open or a read failed, with an "error" member when the
      file could not be written or a signal interrupted the reading.
  {"call": "qx_core_abi_version"}
      answer: {"result": 11} (the number the library answers).
  {"call": "qx_core_destroy"}
      answer: {"result": true}; then the host destroys the core and exits 0.

Arguments:
  "peer_id", "side", "reason": a string, or null or absent for a NULL pointer.
  "json": the raw JSON text handed to the function, or null or absent for a
      NULL pointer (qx_core_set_placement: NULL means no placement).
      Instead of "json", "value" may hold any JSON value; it is serialized
      compactly and passed as the text.
  "transfer", "entry": unsigned 32-bit integers; "offset": unsigned 64-bit;
      absent means 0.
  "allowed", "required", "locked": true or false, required.
  "event": an object with the fields of QxInputEvent by name (kind, flags,
      code, key_symbol, repeat_count, modifiers, buttons, reserved,
      sequence, timestamp_micros: unsigned integers; x, y, delta_x, delta_y,
      scroll_x, scroll_y: numbers). Missing fields are 0; other names are
      refused.
  "lease": a handle from qx_core_open_remote_files; null, 0 or absent passes
      a NULL lease.
  Other members of a command are ignored.

The "json" texts, by call (records also come as arrays of their fields in
this order; a member given twice is refused except in the clipboard):
  qx_core_set_local_displays: a list of displays, in points,
      [{"x": 0, "y": 0, "width": 1920, "height": 1080, "scale": 2}]
      ("scale" defaults to 1; [x, y, width, height] and
      [x, y, width, height, scale] read the same). At most 16.
  qx_core_set_placement: where the peer's displays sit, {"x": 1920, "y": 0}
      or [1920, 0]; null or absent "json" removes the placement.
  qx_core_set_clipboard: {"formats": [{"mime": "text/plain",
      "data": "aGVsbG8="}]}, "data" in standard base64 with padding; at most
      16 formats and 8 MiB. A "text/uri-list" of file:// URLs offers files.
      The text is read after the call returns: a fault in it comes as the
      "error" event "clipboard not shared: ...".
  qx_core_set_manual_addresses: a list of at most 32 strings, each
      "HOST" or "HOST:PORT" (the port defaults to the discovery port), e.g.
      ["192.168.1.20", "studio.local:42420"].
  qx_core_set_modifier_map: {"super": "control", "control": "super",
      "alt": "alt"} or ["control", "super", "alt"]; each value is one of
      "control", "super", "alt", "shift", "none"; a missing one maps to
      itself.

A line that is not JSON, not an object, has no string "call", names an
unknown call or holds a refused argument is answered with
  {"result": false, "error": "..."}
and nothing is called.

End of stdin, qx_core_destroy, SIGTERM or SIGINT: open leases are closed, the
core is destroyed (its last events still appear) and core-host exits 0.
Signals are taken between commands, so a blocking remote-file call finishes
first.

Start-up failures print one line and exit 2:
  {"event":"host_error","message":"core refused the configuration"}
  {"event":"host_error","message":"cannot read the configuration file ..."}
  {"event":"host_error","message":"core ABI version N, expected 11"}

core-host --default-config prints a configuration document with a fresh
random lower-case UUID as "device_id", the host name as "device_name",
"platform": "linux", "require_pairing": true and "identity_path"
$HOME/.local/share/mavrole/identity.pem.

The configuration document: one JSON object; every key is optional except
"device_id", a key given twice or of the wrong type refuses the whole
document, unknown keys are ignored.
  "device_id"        this device's id (a UUID by convention); required
  "device_name"      the name peers show; default "Mavrole"
  "platform"         "linux", "macos", "windows", "android" or "unknown"
                     (default); chooses the modifier remapping
  "control_port"     UDP port of the QUIC control endpoint; default 42421
  "discovery_port"   UDP port of discovery; default 42420
  "capabilities"     base capability word; default 12059 (0x2F1B)
  "modifier_map"     as qx_core_set_modifier_map; default identity
  "clipboard"        share the clipboard; default false
  "files"            share copied files; needs "clipboard" and
                     "download_directory"; default false
  "on_demand_files"  peers' files are read on demand instead of downloaded;
                     needs "files"; default false
  "download_directory"  where downloaded files land; default none
  "max_auto_receive_bytes"  offers up to this size are downloaded without
                     qx_core_accept_files (never with "on_demand_files");
                     0 asks for each; default 536870912
  "displays"         as qx_core_set_local_displays; default []
  "placements"       [{"peer_id": P, "offset": {"x": .., "y": ..} or null,
                     "updated_ms": milliseconds since 1970}]; default []
  "identity_path"    the PEM file holding this device's key and certificate,
                     created (mode 0600) if missing; null or absent keeps a
                     fresh identity in memory for this run only
  "trusted_peers"    paired devices: [{"peer_id": P, "fingerprint": 64 hex
                     digits}]; default []
  "require_pairing"  unpaired peers must pair first; default true
  "auto_connect"     dial trusted peers when they are heard; default true
  "manual_addresses" as qx_core_set_manual_addresses; default []
  "unpaired_peers"   ids of devices whose pairing ended ("unpaired" events):
                     neither dialled nor asked to pair until qx_core_connect
                     names them; at most 1024; default []

core-host keeps nothing across restarts: a pairing ends with a "paired" event
naming the peer and its fingerprint, and only lasts for the next run if that
pair is added to "trusted_peers" by hand. Two hosts must not share one
"identity_path" (two hosts started by one user with --default-config do):
they would present one certificate and one fingerprint. Give each its own
configuration file with its own "device_id" and "identity_path".
)";

void host_error(const std::string &message) {
    nlohmann::ordered_json line;
    line["event"] = "host_error";
    line["message"] = message;
    host::write_json(line);
}

std::string random_uuid() {
    std::random_device source;
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        auto word = source();
        for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

std::string host_name() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "Mavrole";
    return name.data();
}

std::string home_directory() {
    const char *home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    const passwd *entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
    return "/tmp";
}

int print_default_config() {
    nlohmann::ordered_json config;
    config["device_id"] = random_uuid();
    config["device_name"] = host_name();
    config["platform"] = "linux";
    config["require_pairing"] = true;
    config["identity_path"] = home_directory() + "/.local/share/mavrole/identity.pem";
    std::cout << config.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    return 0;
}

// Watches the signalfd; once a signal has been seen it stays seen.
class StopSignal {
public:
    explicit StopSignal(int fd) : fd_(fd) {}
    int fd() const { return fd_; }
    bool requested() {
        if (seen_) return true;
        pollfd entry{fd_, POLLIN, 0};
        if (poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0) take();
        return seen_;
    }
    void take() {
        signalfd_siginfo info{};
        if (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) seen_ = true;
    }

private:
    int fd_;
    bool seen_ = false;
};

void handle_line(host::CommandHost &commands, const std::string &line, bool &quit) {
    auto answer = commands.handle_line(line, quit);
    if (answer) host::write_json(*answer);
}

// Reads command lines until end of input, a quit command or a signal.
void command_loop(host::CommandHost &commands, StopSignal &stop) {
    std::string pending;
    std::array<char, 65536> chunk{};
    bool quit = false;
    bool discarding = false;
    while (!quit && !stop.requested()) {
        std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {stop.fd(), POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            stop.take();
            continue;
        }
        if ((fds[0].revents & POLLNVAL) != 0) return;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        ssize_t count = read(STDIN_FILENO, chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        if (count == 0) {
            if (!pending.empty() && !discarding) handle_line(commands, pending, quit);
            return;
        }
        pending.append(chunk.data(), static_cast<std::size_t>(count));
        std::size_t end;
        while (!quit && !stop.requested() && (end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (discarding) {
                discarding = false;
                continue;
            }
            handle_line(commands, line, quit);
        }
        if (pending.size() > longest_line) {
            pending.clear();
            if (!discarding) host::write_json({{"result", false}, {"error", "line too long"}});
            discarding = true;
        }
    }
}

std::optional<std::string> read_file(const char *path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

int run(const char *config_path) {
    // Block the stop signals before the core starts its threads, so that they
    // inherit the mask and the signals reach only the signalfd.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signal_fd < 0) {
        host_error(std::string("cannot watch signals: ") + std::strerror(errno));
        return 2;
    }
    StopSignal stop(signal_fd);

    auto config = read_file(config_path);
    if (!config) {
        host_error(std::string("cannot read the configuration file ") + config_path);
        return 2;
    }
    int abi = qx_core_abi_version();
    if (abi != expected_abi_version) {
        host_error("core ABI version " + std::to_string(abi) + ", expected " +
                   std::to_string(expected_abi_version));
        return 2;
    }
    QxCore *core = qx_core_create(config->c_str(), host::on_core_event, host::on_core_input, nullptr);
    if (core == nullptr) {
        host_error("core refused the configuration");
        return 2;
    }
    {
        host::CommandHost commands(core, [&stop] { return stop.requested(); });
        command_loop(commands, stop);
    }  // the host's leases are closed before the core goes
    qx_core_destroy(core);
    close(signal_fd);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << help_text;
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--default-config") == 0) return print_default_config();
    if (argc != 2 || argv[1][0] == '-') {
        std::cerr << "usage: core-host CONFIG.json | --default-config | --help\n";
        return 2;
    }
    return run(argv[1]);
}
