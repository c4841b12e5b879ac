// A core that records the calls made to it and lets a test call the two
// callbacks itself, from any thread. One fake core at a time per process.
#pragma once

#include "bridge/core_api.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fake_core {

struct Call {
    std::string function;
    std::string text;  // the text argument(s), "|" between two, "<null>" for NULL
    bool flag = false;
    std::uint64_t number = 0;
};

struct State {
    std::mutex mutex;
    std::vector<Call> calls;
    std::int32_t abi = QX_CORE_ABI_VERSION;
    bool refuse_create = false;
    bool answer = true;  // what the commands answer
    QxEventCallback on_event = nullptr;
    QxInputCallback on_input = nullptr;
    void *context = nullptr;
    std::atomic<int> live_cores{0};
    std::optional<std::string> last_config;
};

inline State &state() {
    static State s;
    return s;
}

inline void reset() {
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.clear();
    s.abi = QX_CORE_ABI_VERSION;
    s.refuse_create = false;
    s.answer = true;
    s.on_event = nullptr;
    s.on_input = nullptr;
    s.context = nullptr;
    s.last_config.reset();
}

inline std::vector<Call> calls() {
    std::lock_guard lock(state().mutex);
    return state().calls;
}

inline std::vector<std::string> call_names() {
    std::vector<std::string> out;
    for (const auto &c : calls()) out.push_back(c.function);
    return out;
}

// How often the host called a function, and the texts it passed, in call order.
inline int count(const std::string &function) {
    int n = 0;
    for (const auto &c : calls()) n += c.function == function;
    return n;
}
inline std::vector<std::string> texts(const std::string &function) {
    std::vector<std::string> out;
    for (const auto &c : calls())
        if (c.function == function) out.push_back(c.text);
    return out;
}

inline void record(const char *function, std::string text = {}, bool flag = false, std::uint64_t number = 0) {
    std::lock_guard lock(state().mutex);
    state().calls.push_back({function, std::move(text), flag, number});
}

inline std::string text_of(const char *text) {
    return text == nullptr ? std::string("<null>") : std::string(text);
}

// The callbacks as the core would call them; only valid while a fake core lives.
inline void emit_event(const char *json) { state().on_event(json, state().context); }
inline void emit_input(const QxInputEvent &event) { state().on_input(&event, state().context); }

inline QxCore *handle() { return reinterpret_cast<QxCore *>(0x1000); }

inline const bridge::CoreApi &api() {
    static const bridge::CoreApi table{
        [] { return state().abi; },
        [](const char *config, QxEventCallback on_event, QxInputCallback on_input,
           void *context) -> QxCore * {
            record("create", text_of(config));
            std::lock_guard lock(state().mutex);
            state().last_config = text_of(config);
            if (state().refuse_create) return nullptr;
            state().on_event = on_event;
            state().on_input = on_input;
            state().context = context;
            ++state().live_cores;
            return handle();
        },
        [](QxCore *) {
            record("destroy");
            --state().live_cores;
        },
        [](QxCore *, const char *peer) {
            record("connect", text_of(peer));
            return state().answer;
        },
        [](QxCore *, const char *peer) {
            record("disconnect_peer", text_of(peer));
            return state().answer;
        },
        [](QxCore *, const char *peer) {
            record("set_input_target", text_of(peer));
            return state().answer;
        },
        [](QxCore *, const QxInputEvent *e) {
            record("send_input", {}, false, e->sequence);
            return state().answer;
        },
        [](QxCore *) {
            record("reset_input");
            return state().answer;
        },
        [](QxCore *, const char *json) {
            record("set_local_displays", text_of(json));
            return state().answer;
        },
        [](QxCore *, const char *peer, const char *offset) {
            record("set_placement", text_of(peer) + "|" + text_of(offset));
            return state().answer;
        },
        [](QxCore *, const char *peer, const char *side) {
            record("place_beside", text_of(peer) + "|" + text_of(side));
            return state().answer;
        },
        [](QxCore *, const char *json) {
            record("set_clipboard", text_of(json));
            return state().answer;
        },
        [](QxCore *) {
            record("revoke_file_streams");
            return state().answer;
        },
        [](QxCore *, std::uint32_t t) {
            record("accept_files", {}, false, t);
            return state().answer;
        },
        [](QxCore *, std::uint32_t t) {
            record("cancel_files", {}, false, t);
            return state().answer;
        },
        [](QxCore *, bool on) {
            record("set_remote_control_allowed", {}, on);
            return state().answer;
        },
        [](QxCore *, const char *peer) {
            record("accept_pairing", text_of(peer));
            return state().answer;
        },
        [](QxCore *, const char *peer) {
            record("reject_pairing", text_of(peer));
            return state().answer;
        },
        [](QxCore *, const char *peer) {
            record("unpair", text_of(peer));
            return state().answer;
        },
        [](QxCore *, bool on) {
            record("set_require_pairing", {}, on);
            return state().answer;
        },
        [](QxCore *) {
            record("system_will_sleep");
            return state().answer;
        },
        [](QxCore *) {
            record("network_changed");
            return state().answer;
        },
        [](QxCore *, const char *json) {
            record("set_manual_addresses", text_of(json));
            return state().answer;
        },
        [](QxCore *, const char *json) {
            record("set_modifier_map", text_of(json));
            return state().answer;
        },
        [](QxCore *) {
            record("report_user_activity");
            return state().answer;
        },
        [](QxCore *) {
            record("lock_peers");
            return state().answer;
        },
        [](QxCore *, bool on) {
            record("set_pointer_locked", {}, on);
            return state().answer;
        },
        [](QxCore *, const char *peer, std::uint32_t transfer) -> QxFileLease * {
            record("open_remote_files", text_of(peer), false, transfer);
            return reinterpret_cast<QxFileLease *>(0x2000);
        },
        [](QxFileLease *, std::uint32_t, std::uint64_t, void *buffer, std::size_t capacity) -> std::size_t {
            record("lease_read");
            std::memset(buffer, 'x', capacity);
            return capacity;
        },
        [](QxFileLease *, const char *reason) { record("lease_close", text_of(reason)); },
    };
    return table;
}

}  // namespace fake_core
