#include "bridge/core_bridge.h"

#include "bridge/json_read.h"
#include "bridge/log.h"
#include "platform/preferences/private_file.h"

#include <QDir>
#include <QStandardPaths>

#include <nettle/base64.h>

#include <algorithm>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

namespace bridge {

namespace {

using nlohmann::json;

// The serial queue that builds clipboard documents, shared by every bridge.
SerialQueue &clipboard_queue() {
    static SerialQueue queue("mavrole-clip-enc", SerialQueue::Priority::background);
    return queue;
}

std::optional<json> displays_json(const std::vector<arrangement::Display> &displays) {
    json list = json::array();
    for (const auto &d : displays) {
        auto encoded = to_json_value(d);
        if (!encoded) return std::nullopt;
        list.push_back(std::move(*encoded));
    }
    return list;
}

}  // namespace

std::optional<std::string> core_configuration(const CoreStartArguments &a, const QString &download_directory,
                                              const QString &identity_path) {
    const auto displays = displays_json(a.displays);
    if (!displays) return std::nullopt;
    json placements = json::array();
    for (const auto &p : a.placements) {
        auto encoded = to_json_value(p);
        if (!encoded) return std::nullopt;
        placements.push_back(std::move(*encoded));
    }
    json trusted = json::array();
    for (const auto &t : a.trusted_peers) trusted.push_back(to_json_value(t));
    json config = {
        {"device_id", a.device_id},
        {"device_name", a.device_name},
        {"platform", "linux"},
        {"control_port", CoreBridge::control_port},
        {"discovery_port", CoreBridge::discovery_port},
        {"displays", *displays},
        {"placements", std::move(placements)},
        {"clipboard", true},
        {"files", true},
        {"max_auto_receive_bytes", std::uint64_t{0}},
        {"on_demand_files", a.on_demand_files},
        {"download_directory", download_directory.toStdString()},
        {"identity_path", identity_path.toStdString()},
        {"trusted_peers", std::move(trusted)},
        {"require_pairing", a.require_pairing},
        {"modifier_map", a.modifier_map},
        {"manual_addresses", a.manual_addresses},
        {"unpaired_peers", a.unpaired_peers},
    };
    return json_read::dump(config);
}

std::optional<std::string> clipboard_json(const std::vector<ClipboardItem> &items) {
    // Written straight into one text of its final size: with a JSON value in between,
    // each megabyte of image was copied four times more.
    std::vector<std::string> mimes;
    std::size_t size = 16;
    for (const auto &item : items) {
        auto mime = json_read::dump(json(item.mime));
        if (!mime) return std::nullopt;
        size += mime->size() + 4 * ((static_cast<std::size_t>(item.data.size()) + 2) / 3) + 22;
        mimes.push_back(std::move(*mime));
    }
    std::string text;
    text.reserve(size);
    text += R"({"formats":[)";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ',';
        text += R"({"mime":)";
        text += mimes[i];
        text += R"(,"data":")";
        // Straight into the text, with nettle's encoder: Qt's took a sixth of a copy's CPU.
        const auto &data = items[i].data;
        const std::size_t at = text.size();
        text.resize(at + BASE64_ENCODE_RAW_LENGTH(static_cast<std::size_t>(data.size())));
        base64_encode_raw(text.data() + at, static_cast<std::size_t>(data.size()),
                          reinterpret_cast<const std::uint8_t *>(data.constData()));
        text += R"("})";
    }
    text += "]}";
    return text;
}

// The two C callbacks: on whatever core thread calls them, they copy and queue.
void core_event_callback(const char *text, void *context) {
    if (text == nullptr || context == nullptr) return;
    auto *relay = static_cast<CoreBridge::Relay *>(context);
    std::string copy(text);
    const bool bulky = copy.size() >= CoreBridge::bulky_event_bytes;
    auto prepare = [copy = std::move(copy)] { return CoreBridge::decode(copy); };
    auto deliver = [](CoreBridge &bridge, CoreEventEnvelope event) {
        if (CoreBridgeDelegate *delegate = bridge.delegate()) delegate->core_bridge_received(event);
    };
    const auto order = relay->hand_over();
    relay->inputs().close_batch();
    if (bulky)
        relay->enqueue_bulky(std::move(prepare), std::move(deliver));
    else
        relay->enqueue(std::move(prepare), std::move(deliver));
}

void core_input_callback(const QxInputEvent *event, void *context) {
    if (event == nullptr || context == nullptr) return;
    auto *relay = static_cast<CoreBridge::Relay *>(context);
    const QxInputEvent copy = *event;
    const auto order = relay->hand_over();
    auto batch = relay->inputs().add(copy);
    if (!batch) return;
    relay->deliver_soon([inputs = relay->inputs_handle(), batch = std::move(batch)](CoreBridge &bridge) {
        for (const auto &record : inputs->take(batch))
            if (CoreBridgeDelegate *delegate = bridge.delegate())
                delegate->core_bridge_received_input(record);
    });
}

namespace {

extern "C" void c_event_callback(const char *text, void *context) { core_event_callback(text, context); }
extern "C" void c_input_callback(const QxInputEvent *event, void *context) {
    core_input_callback(event, context);
}

}  // namespace

CoreBridge::CoreBridge(const CoreApi &api, QObject *parent) : QObject(parent), api_(api) {}

CoreBridge::~CoreBridge() { teardown(); }

bool CoreBridge::start(const CoreStartArguments &arguments) {
    if (handle_ != nullptr) return true;
    if (api_.abi_version() != abi_version) return false;
    const auto config = core_configuration(arguments, download_directory(), identity_path());
    if (!config) return false;
    callbacks_ = std::make_unique<Relay>(this);
    handle_ = api_.create(config->c_str(), c_event_callback, c_input_callback, callbacks_.get());
    leases_ = handle_ != nullptr ? std::make_shared<LeaseSource>(api_, handle_) : nullptr;
    {
        std::lock_guard lock(clipboard_->mutex);
        clipboard_->handle = handle_;
    }
    if (handle_ != nullptr && !activity_) {
        // Linux has no idle throttling of background programs to opt out of; the
        // activity only marks, for the log, the time a core runs.
        activity_ = true;
        qCDebug(core_log, "activity: Sharing the keyboard and mouse with other devices");
    }
    return handle_ != nullptr;
}

void CoreBridge::stop() { teardown(); }

std::int64_t CoreBridge::clipboard_generation() const {
    std::lock_guard lock(clipboard_->mutex);
    return clipboard_->newest;
}

void CoreBridge::teardown() {
    activity_ = false;
    clipboard_->end();
    if (callbacks_) callbacks_->clear_receiver();
    if (leases_) leases_->revoke();
    leases_.reset();
    if (handle_ != nullptr) api_.destroy(handle_);
    handle_ = nullptr;
    callbacks_.reset();  // only now: the relay outlives the core
}

bool CoreBridge::stop_before_exit(std::chrono::milliseconds limit) {
    QxCore *handle = std::exchange(handle_, nullptr);
    if (handle == nullptr) return true;
    activity_ = false;
    auto stopped = std::make_shared<std::promise<void>>();
    auto ended = stopped->get_future();
    // What teardown does, in its order, on a thread of its own: a hand-over or a lease open
    // under way (other threads) is waited for before the core goes; the relay and the
    // delegate stay, as nothing on the main thread runs again.
    auto stop = [&api = api_, handle, leases = std::move(leases_), clipboard = clipboard_, stopped] {
        clipboard->end();
        if (leases) leases->revoke();
        api.destroy(handle);
        stopped->set_value();
    };
    try {
        std::thread(std::move(stop)).detach();
    } catch (const std::system_error &) {
        return false;
    }
    return ended.wait_for(limit) == std::future_status::ready;
}

bool CoreBridge::connect_to(const std::string &peer_id) {
    return handle_ != nullptr && api_.connect(handle_, peer_id.c_str());
}

void CoreBridge::disconnect_peer(const std::string &peer_id) {
    if (handle_ != nullptr) api_.disconnect_peer(handle_, peer_id.c_str());
}

bool CoreBridge::set_input_target(const std::string &peer_id) {
    return handle_ != nullptr && api_.set_input_target(handle_, peer_id.c_str());
}

void CoreBridge::reset_input() {
    if (handle_ != nullptr) api_.reset_input(handle_);
}

bool CoreBridge::send_input(const QxInputEvent &event) {
    if (handle_ == nullptr) return false;
    const QxInputEvent copy = event;
    return api_.send_input(handle_, &copy);
}

void CoreBridge::set_local_displays(const std::vector<arrangement::Display> &displays) {
    if (handle_ == nullptr) return;
    const auto list = displays_json(displays);
    if (!list) return;
    if (const auto text = json_read::dump(*list)) api_.set_local_displays(handle_, text->c_str());
}

void CoreBridge::place_beside(const std::string &peer_id, std::optional<arrangement::Side> side) {
    if (handle_ == nullptr) return;
    if (side)
        api_.place_beside(handle_, peer_id.c_str(), arrangement::side_name(*side));
    else
        api_.set_placement(handle_, peer_id.c_str(), nullptr);
}

void CoreBridge::place_at(const std::string &peer_id, const std::optional<arrangement::Offset> &offset) {
    if (handle_ == nullptr) return;
    std::optional<std::string> text;
    if (offset)
        if (const auto value = to_json_value(*offset)) text = json_read::dump(*value);
    api_.set_placement(handle_, peer_id.c_str(), text ? text->c_str() : nullptr);
}

void CoreBridge::set_modifier_map(const nlohmann::json &modifier_map) {
    if (handle_ == nullptr) return;
    if (const auto text = json_read::dump(modifier_map)) api_.set_modifier_map(handle_, text->c_str());
}

void CoreBridge::set_manual_addresses(const std::vector<std::string> &addresses) {
    if (handle_ == nullptr) return;
    if (const auto text = json_read::dump(json(addresses))) api_.set_manual_addresses(handle_, text->c_str());
}

void CoreBridge::accept_pairing(const std::string &peer_id) {
    if (handle_ != nullptr) api_.accept_pairing(handle_, peer_id.c_str());
}

void CoreBridge::reject_pairing(const std::string &peer_id) {
    if (handle_ != nullptr) api_.reject_pairing(handle_, peer_id.c_str());
}

void CoreBridge::unpair(const std::string &peer_id) {
    if (handle_ != nullptr) api_.unpair(handle_, peer_id.c_str());
}

void CoreBridge::set_clipboard(std::vector<ClipboardItem> items) {
    if (handle_ == nullptr) return;
    std::size_t bytes = 0;
    for (const auto &item : items) bytes += item.data.size();
    std::int64_t request = 0;
    if (bytes <= clipboard_inline_bytes) {
        // A few kilobytes go straight on: behind a background queue on a busy machine, a copy
        // made just before control moved would reach the core only after the move. Unless
        // a hand-over of megabytes is under way, which the main thread does not wait for.
        if (std::unique_lock lock(clipboard_->mutex, std::try_to_lock); lock) {
            ++clipboard_->newest;  // what is still queued is older
            if (auto text = clipboard_json(items); text && clipboard_->handle != nullptr)
                api_.set_clipboard(clipboard_->handle, text->c_str());
            return;
        }
    }
    {
        std::lock_guard lock(clipboard_->mutex);
        request = ++clipboard_->newest;
    }
    // The core only copies the text when it is handed over, but that is megabytes: it
    // happens here too, so the main thread, which carries input, never waits for it.
    clipboard_queue().post([state = clipboard_, api = &api_, request, items = std::move(items)]() mutable {
        {
            std::lock_guard lock(state->mutex);
            if (state->handle == nullptr || state->newest != request) return;
        }
        auto text = clipboard_json(items);
        items.clear();
        if (!text) return;
        std::lock_guard lock(state->mutex);
        if (state->handle != nullptr && state->newest == request)
            api->set_clipboard(state->handle, text->c_str());
    });
}

void CoreBridge::set_remote_control_allowed(bool allowed) {
    if (handle_ != nullptr) api_.set_remote_control_allowed(handle_, allowed);
}

void CoreBridge::set_require_pairing(bool required) {
    if (handle_ != nullptr) api_.set_require_pairing(handle_, required);
}

void CoreBridge::set_pointer_locked(bool locked) {
    if (handle_ != nullptr) api_.set_pointer_locked(handle_, locked);
}

void CoreBridge::accept_files(std::uint32_t transfer) {
    if (handle_ != nullptr) api_.accept_files(handle_, transfer);
}

void CoreBridge::cancel_files(std::uint32_t transfer) {
    if (handle_ != nullptr) api_.cancel_files(handle_, transfer);
}

void CoreBridge::revoke_file_streams() {
    if (handle_ != nullptr) api_.revoke_file_streams(handle_);
}

void CoreBridge::report_user_activity() {
    if (handle_ != nullptr) api_.report_user_activity(handle_);
}

void CoreBridge::lock_peers() {
    if (handle_ != nullptr) api_.lock_peers(handle_);
}

void CoreBridge::network_changed() {
    if (handle_ != nullptr) api_.network_changed(handle_);
}

void CoreBridge::system_will_sleep() {
    if (handle_ != nullptr) api_.system_will_sleep(handle_);
}

QString CoreBridge::download_directory() {
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty()) downloads = QDir::homePath() + QStringLiteral("/Downloads");
    return downloads + QStringLiteral("/Mavrole");
}

QString CoreBridge::identity_path() {
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = data + QStringLiteral("/mavrole");
    // The folder holds this device's private key: only its owner may look in, nor change
    // the folders on the way that the program makes, whatever the umask.
    platform::private_file::make_folder(folder);
    platform::private_file::tighten_folder(folder);
    return folder + QStringLiteral("/identity.pem");
}

std::optional<CoreEventEnvelope> CoreBridge::decode(const std::string &text) {
    auto envelope = decode_envelope(std::string_view(text));
    if (!envelope) {
        qCCritical(core_log, "undecodable core event");
        return std::nullopt;
    }
    const std::string &name = envelope->event;
    qCDebug(core_log, "core event: %s", name.c_str());
    switch (envelope->kind) {
    case EventKind::discovery_reset: {
        // The core names the reason by a code word ("network_changed"); people read words.
        std::string reason = envelope->reason.value_or("");
        std::replace(reason.begin(), reason.end(), '_', ' ');
        qCInfo(core_log, "discovery started again: %s", reason.c_str());
        qCDebug(core_log, "%s", text.c_str());
        break;
    }
    // The core's text as it came; the model writes what failed in words, naming devices.
    case EventKind::error: qCDebug(core_log, "%s", text.c_str()); break;
    // The model writes what happened with which device; the others are for debugging.
    default: break;
    }
    return envelope;
}

void CoreBridge::wait_for_clipboard_queue() {
    std::promise<void> done;
    auto future = done.get_future();
    clipboard_queue().post([&done] { done.set_value(); });
    future.wait();
}

}  // namespace bridge
