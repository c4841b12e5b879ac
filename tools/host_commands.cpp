#include "host_commands.h"

#include <cstdint>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace host {

namespace {

using Json = nlohmann::json;
using Answer = nlohmann::ordered_json;

constexpr std::size_t piece_size = 256 * 1024;
constexpr std::size_t largest_capacity = 64u * 1024 * 1024;

// A refused argument; becomes {"result": false, "error": ...}.
struct ArgumentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Answer result(bool value) {
    Answer answer;
    answer["result"] = value;
    return answer;
}

Answer failure(const std::string &message) {
    Answer answer;
    answer["result"] = false;
    answer["error"] = message;
    return answer;
}

// A text argument: absent or null is a NULL pointer.
std::optional<std::string> text_argument(const Json &args, const char *name) {
    auto it = args.find(name);
    if (it == args.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ArgumentError(std::string("\"") + name + "\" must be a string or null");
    return it->get<std::string>();
}

// The JSON text argument: "json" as raw text (or null), else "value" serialized.
std::optional<std::string> json_argument(const Json &args) {
    bool has_text = args.contains("json");
    bool has_value = args.contains("value");
    if (has_text && has_value) throw ArgumentError("give either \"json\" or \"value\", not both");
    if (has_value) return args["value"].dump(-1, ' ', false, Json::error_handler_t::strict);
    return text_argument(args, "json");
}

const char *pointer(const std::optional<std::string> &text) { return text ? text->c_str() : nullptr; }

std::uint64_t unsigned_argument(const Json &value, const std::string &name, std::uint64_t largest) {
    if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<std::int64_t>() < 0))
        throw ArgumentError("\"" + name + "\" must be a non-negative integer");
    auto number = value.get<std::uint64_t>();
    if (number > largest) throw ArgumentError("\"" + name + "\" is out of range");
    return number;
}

// A numeric argument that defaults to a value when absent.
std::uint64_t number_argument(const Json &args, const char *name, std::uint64_t largest,
                              std::uint64_t fallback = 0) {
    auto it = args.find(name);
    if (it == args.end()) return fallback;
    return unsigned_argument(*it, name, largest);
}

std::uint32_t u32_argument(const Json &args, const char *name) {
    return static_cast<std::uint32_t>(number_argument(args, name, std::numeric_limits<std::uint32_t>::max()));
}

bool bool_argument(const Json &args, const char *name) {
    auto it = args.find(name);
    if (it == args.end() || !it->is_boolean())
        throw ArgumentError(std::string("\"") + name + "\" must be true or false");
    return it->get<bool>();
}

double real_field(const Json &value, const std::string &name) {
    if (!value.is_number()) throw ArgumentError("event field \"" + name + "\" must be a number");
    return value.get<double>();
}

QxInputEvent event_argument(const Json &args) {
    auto it = args.find("event");
    if (it == args.end() || !it->is_object()) throw ArgumentError("\"event\" must be an object");
    QxInputEvent event{};
    constexpr auto u32_max = std::numeric_limits<std::uint32_t>::max();
    constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
    for (const auto &[name, value] : it->items()) {
        if (name == "kind")
            event.kind = static_cast<std::uint32_t>(unsigned_argument(value, name, u32_max));
        else if (name == "flags")
            event.flags = static_cast<std::uint32_t>(unsigned_argument(value, name, u32_max));
        else if (name == "code")
            event.code = static_cast<std::uint32_t>(unsigned_argument(value, name, u32_max));
        else if (name == "key_symbol")
            event.key_symbol = static_cast<std::uint32_t>(unsigned_argument(value, name, u32_max));
        else if (name == "repeat_count")
            event.repeat_count = static_cast<std::uint32_t>(unsigned_argument(value, name, u32_max));
        else if (name == "modifiers")
            event.modifiers = static_cast<std::uint32_t>(unsigned_argument(value, name, u32_max));
        else if (name == "buttons")
            event.buttons = static_cast<std::uint32_t>(unsigned_argument(value, name, u32_max));
        else if (name == "reserved")
            event.reserved = static_cast<std::uint32_t>(unsigned_argument(value, name, u32_max));
        else if (name == "sequence")
            event.sequence = unsigned_argument(value, name, u64_max);
        else if (name == "timestamp_micros")
            event.timestamp_micros = unsigned_argument(value, name, u64_max);
        else if (name == "x")
            event.x = real_field(value, name);
        else if (name == "y")
            event.y = real_field(value, name);
        else if (name == "delta_x")
            event.delta_x = real_field(value, name);
        else if (name == "delta_y")
            event.delta_y = real_field(value, name);
        else if (name == "scroll_x")
            event.scroll_x = real_field(value, name);
        else if (name == "scroll_y")
            event.scroll_y = real_field(value, name);
        else
            throw ArgumentError("unknown event field \"" + name + "\"");
    }
    return event;
}

bool append_to_file(const std::string &path, const char *data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return false;
    out.write(data, static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

}  // namespace

CommandHost::CommandHost(QxCore *core, std::function<bool()> stop_requested)
    : core_(core),
      stop_requested_(std::move(stop_requested)) {}

CommandHost::~CommandHost() { close_leases(); }

void CommandHost::close_leases() {
    for (auto &[handle, lease] : leases_) qx_file_lease_close(lease, nullptr);
    leases_.clear();
}

std::optional<Answer> CommandHost::handle_line(const std::string &line, bool &quit) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return std::nullopt;
    Json args = Json::parse(line, nullptr, false);
    if (args.is_discarded()) return failure("malformed JSON line");
    if (!args.is_object()) return failure("a command is a JSON object");
    auto call = args.find("call");
    if (call == args.end() || !call->is_string()) return failure("\"call\" must name a function");
    try {
        return dispatch(call->get<std::string>(), args, quit);
    } catch (const ArgumentError &error) {
        return failure(error.what());
    } catch (const Json::exception &error) {
        return failure(error.what());
    }
}

CommandHost::Answer CommandHost::dispatch(const std::string &call, const Json &args, bool &quit) {
    if (call == "qx_core_connect")
        return result(qx_core_connect(core_, pointer(text_argument(args, "peer_id"))));
    if (call == "qx_core_disconnect") return result(qx_core_disconnect(core_));
    if (call == "qx_core_disconnect_peer")
        return result(qx_core_disconnect_peer(core_, pointer(text_argument(args, "peer_id"))));
    if (call == "qx_core_set_input_target")
        return result(qx_core_set_input_target(core_, pointer(text_argument(args, "peer_id"))));
    if (call == "qx_core_send_input") {
        QxInputEvent event = event_argument(args);
        return result(qx_core_send_input(core_, &event));
    }
    if (call == "qx_core_reset_input") return result(qx_core_reset_input(core_));
    if (call == "qx_core_set_local_displays")
        return result(qx_core_set_local_displays(core_, pointer(json_argument(args))));
    if (call == "qx_core_set_placement") {
        auto peer = text_argument(args, "peer_id");
        return result(qx_core_set_placement(core_, pointer(peer), pointer(json_argument(args))));
    }
    if (call == "qx_core_place_beside") {
        auto peer = text_argument(args, "peer_id");
        return result(qx_core_place_beside(core_, pointer(peer), pointer(text_argument(args, "side"))));
    }
    if (call == "qx_core_set_clipboard")
        return result(qx_core_set_clipboard(core_, pointer(json_argument(args))));
    if (call == "qx_core_revoke_file_streams") return result(qx_core_revoke_file_streams(core_));
    if (call == "qx_core_accept_files")
        return result(qx_core_accept_files(core_, u32_argument(args, "transfer")));
    if (call == "qx_core_cancel_files")
        return result(qx_core_cancel_files(core_, u32_argument(args, "transfer")));
    if (call == "qx_core_set_remote_control_allowed")
        return result(qx_core_set_remote_control_allowed(core_, bool_argument(args, "allowed")));
    if (call == "qx_core_accept_pairing")
        return result(qx_core_accept_pairing(core_, pointer(text_argument(args, "peer_id"))));
    if (call == "qx_core_reject_pairing")
        return result(qx_core_reject_pairing(core_, pointer(text_argument(args, "peer_id"))));
    if (call == "qx_core_unpair")
        return result(qx_core_unpair(core_, pointer(text_argument(args, "peer_id"))));
    if (call == "qx_core_set_require_pairing")
        return result(qx_core_set_require_pairing(core_, bool_argument(args, "required")));
    if (call == "qx_core_system_will_sleep") return result(qx_core_system_will_sleep(core_));
    if (call == "qx_core_network_changed") return result(qx_core_network_changed(core_));
    if (call == "qx_core_set_manual_addresses")
        return result(qx_core_set_manual_addresses(core_, pointer(json_argument(args))));
    if (call == "qx_core_set_modifier_map")
        return result(qx_core_set_modifier_map(core_, pointer(json_argument(args))));
    if (call == "qx_core_report_user_activity") return result(qx_core_report_user_activity(core_));
    if (call == "qx_core_lock_peers") return result(qx_core_lock_peers(core_));
    if (call == "qx_core_set_pointer_locked")
        return result(qx_core_set_pointer_locked(core_, bool_argument(args, "locked")));
    if (call == "qx_core_open_remote_files") return open_remote_files(args);
    if (call == "qx_file_lease_read") return lease_read(args);
    if (call == "qx_file_lease_close") return lease_close(args);
    if (call == "read_remote_file") return read_remote_file(args);
    if (call == "qx_core_abi_version") {
        Answer answer;
        answer["result"] = qx_core_abi_version();
        return answer;
    }
    if (call == "qx_core_destroy") {
        quit = true;
        return result(true);
    }
    if (call == "qx_core_create") return failure("the host creates its core at start");
    return failure("unknown call \"" + call + "\"");
}

CommandHost::Answer CommandHost::open_remote_files(const Json &args) {
    auto peer = text_argument(args, "peer_id");
    std::uint32_t transfer = u32_argument(args, "transfer");
    QxFileLease *lease = qx_core_open_remote_files(core_, pointer(peer), transfer);
    if (lease == nullptr) return result(false);
    int handle = next_lease_++;
    leases_[handle] = lease;
    Answer answer = result(true);
    answer["lease"] = handle;
    return answer;
}

// "lease": a handle from qx_core_open_remote_files; absent, null or 0 is the
// NULL lease. *handle receives the handle (0 for NULL).
QxFileLease *CommandHost::lease_argument(const Json &args, int *handle) {
    auto it = args.find("lease");
    *handle = 0;
    if (it == args.end() || it->is_null()) return nullptr;
    *handle = static_cast<int>(unsigned_argument(*it, "lease", std::numeric_limits<int>::max()));
    if (*handle == 0) return nullptr;
    auto found = leases_.find(*handle);
    if (found == leases_.end()) throw ArgumentError("unknown lease " + std::to_string(*handle));
    return found->second;
}

CommandHost::Answer CommandHost::lease_read(const Json &args) {
    int handle = 0;
    QxFileLease *lease = lease_argument(args, &handle);
    std::uint32_t entry = u32_argument(args, "entry");
    std::uint64_t offset = number_argument(args, "offset", std::numeric_limits<std::uint64_t>::max());
    auto capacity = static_cast<std::size_t>(number_argument(args, "capacity", largest_capacity, piece_size));
    auto out = text_argument(args, "out");
    std::vector<char> buffer(capacity);
    std::size_t count =
        qx_file_lease_read(lease, entry, offset, capacity == 0 ? nullptr : buffer.data(), capacity);
    Answer answer;
    if (count == SIZE_MAX) {
        answer["result"] = -1;
        return answer;
    }
    if (count > capacity) return failure("the core answered more bytes than the capacity");
    if (out && !append_to_file(*out, buffer.data(), count)) return failure("cannot write " + *out);
    answer["result"] = count;
    return answer;
}

CommandHost::Answer CommandHost::lease_close(const Json &args) {
    int handle = 0;
    QxFileLease *lease = lease_argument(args, &handle);
    auto reason = text_argument(args, "reason");
    qx_file_lease_close(lease, pointer(reason));
    leases_.erase(handle);
    return result(true);
}

CommandHost::Answer CommandHost::read_remote_file(const Json &args) {
    auto peer = text_argument(args, "peer_id");
    std::uint32_t transfer = u32_argument(args, "transfer");
    std::uint32_t entry = u32_argument(args, "entry");
    auto out_path = text_argument(args, "out");
    if (!out_path) throw ArgumentError("\"out\" must name a file");
    std::uint64_t total = 0;
    auto finish = [&](bool ok, const char *error) {
        Answer answer = result(ok);
        answer["bytes"] = total;
        if (error != nullptr) answer["error"] = error;
        return answer;
    };
    std::ofstream out(*out_path, std::ios::binary | std::ios::trunc);
    if (!out) return finish(false, "cannot write the output file");
    QxFileLease *lease = qx_core_open_remote_files(core_, pointer(peer), transfer);
    if (lease == nullptr) return finish(false, nullptr);

    std::vector<char> buffer(piece_size);
    const char *error = nullptr;
    bool ok = false;
    while (true) {
        if (stop_requested_ && stop_requested_()) {
            error = "interrupted";
            break;
        }
        std::size_t count = qx_file_lease_read(lease, entry, total, buffer.data(), buffer.size());
        if (count == SIZE_MAX) break;
        if (count > buffer.size()) {
            error = "the core answered more bytes than the capacity";
            break;
        }
        if (count == 0) {
            ok = true;
            break;
        }
        out.write(buffer.data(), static_cast<std::streamsize>(count));
        if (!out) {
            error = "cannot write the output file";
            break;
        }
        total += count;
    }
    qx_file_lease_close(lease, nullptr);
    out.flush();
    if (ok && !out) {
        ok = false;
        error = "cannot write the output file";
    }
    return finish(ok, error);
}

}  // namespace host
