// The application's one owner of the core library: checks its interface version,
// writes the configuration document, creates the core with the two C callbacks,
// offers one typed operation per command and tears the core down. Main thread only;
// the callbacks run on the core's threads and only copy and queue (see relay.h).
#pragma once

#include "bridge/arrangement_json.h"
#include "bridge/core_api.h"
#include "bridge/events.h"
#include "bridge/lease_source.h"
#include "bridge/relay.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bridge {

class CoreBridge;

// Receives what the core says, on the main thread.
class CoreBridgeDelegate {
public:
    virtual void core_bridge_received(const CoreEventEnvelope &event) = 0;
    virtual void core_bridge_received_input(const QxInputEvent &event) = 0;

protected:
    ~CoreBridgeDelegate() = default;
};

// What the configuration document is made of. `modifier_map` is the settings'
// modifier map in its JSON form {"super", "control", "alt"}.
struct CoreStartArguments {
    std::string device_id;
    std::string device_name;
    std::vector<arrangement::Display> displays;
    std::vector<arrangement::PlacementRecord> placements;
    std::vector<TrustedPeer> trusted_peers;
    // Devices whose pairing ended: neither dialled nor asked to pair until connected to.
    std::vector<std::string> unpaired_peers;
    bool require_pairing = true;
    nlohmann::json modifier_map = nlohmann::json::object();
    std::vector<std::string> manual_addresses;
    // A peer's copied files are read on demand (off: they are downloaded).
    bool on_demand_files = true;
};

struct ClipboardItem {
    std::string mime;
    QByteArray data;
};

// The configuration document's text; none when something cannot be written as JSON
// (a number that is not finite, a text that is not UTF-8).
std::optional<std::string> core_configuration(const CoreStartArguments &arguments,
                                              const QString &download_directory,
                                              const QString &identity_path);
// {"formats":[{"mime", "data": base64}, ...]}; none when it cannot be written.
std::optional<std::string> clipboard_json(const std::vector<ClipboardItem> &items);

class CoreBridge : public QObject {
    Q_OBJECT

public:
    static constexpr std::int32_t abi_version = QX_CORE_ABI_VERSION;
    // The UDP ports every core of this program opens.
    static constexpr int control_port = 42421;
    static constexpr int discovery_port = 42420;

    explicit CoreBridge(const CoreApi &api = real_core_api(), QObject *parent = nullptr);
    ~CoreBridge() override;

    // Not owned: the owner clears it before it goes.
    void set_delegate(CoreBridgeDelegate *delegate) { delegate_ = delegate; }
    CoreBridgeDelegate *delegate() const { return delegate_; }

    bool running() const { return handle_ != nullptr; }
    // Counts clipboard requests and stops: a request is sent only while it is the newest.
    std::int64_t clipboard_generation() const;
    // Shared with the file server's threads; none while stopped.
    std::shared_ptr<LeaseSource> leases() const { return leases_; }

    bool start(const CoreStartArguments &arguments);
    void stop();
    // For a process that ends without stop() (exit() called on the main thread): the core
    // stops all the same, so that the peers hear the sessions end. It stops on a thread of
    // its own, as other threads may still be in a call, and is waited for at most `limit`;
    // false when it has not stopped by then. The delegate hears nothing more: the main
    // thread handles no event again.
    bool stop_before_exit(std::chrono::milliseconds limit);

    bool connect_to(const std::string &peer_id);
    void disconnect_peer(const std::string &peer_id);
    bool set_input_target(const std::string &peer_id);
    void reset_input();
    bool send_input(const QxInputEvent &event);
    void set_local_displays(const std::vector<arrangement::Display> &displays);
    void place_beside(const std::string &peer_id, std::optional<arrangement::Side> side);
    void place_at(const std::string &peer_id, const std::optional<arrangement::Offset> &offset);
    void set_modifier_map(const nlohmann::json &modifier_map);
    void set_manual_addresses(const std::vector<std::string> &addresses);
    void accept_pairing(const std::string &peer_id);
    void reject_pairing(const std::string &peer_id);
    void unpair(const std::string &peer_id);
    // Encoded and handed to the core off the main thread; of several requests in a row
    // only the newest is sent.
    void set_clipboard(std::vector<ClipboardItem> items);
    void set_remote_control_allowed(bool allowed);
    void set_require_pairing(bool required);
    void set_pointer_locked(bool locked);
    void accept_files(std::uint32_t transfer);
    void cancel_files(std::uint32_t transfer);
    void revoke_file_streams();
    void report_user_activity();
    void lock_peers();
    void network_changed();
    void system_will_sleep();

    // "Mavrole" inside the user's Downloads folder; not created here.
    static QString download_directory();
    // $XDG_DATA_HOME/mavrole/identity.pem; its folder is created (0700) on every call.
    static QString identity_path();

    // Event texts this long (a peer's clipboard, a long list of files) are decoded on
    // the relay's second worker: replayed input does not wait for them.
    static constexpr std::size_t bulky_event_bytes = 64 * 1024;
    // A clipboard up to this size is handed to the core on the calling thread.
    static constexpr std::size_t clipboard_inline_bytes = 16 * 1024;

    // One event text as the relay's worker decodes it; logs what it drops.
    static std::optional<CoreEventEnvelope> decode(const std::string &text);

    // Runs once the clipboard queue has done every request posted so far (tests).
    static void wait_for_clipboard_queue();

private:
    using Relay = CallbackRelay<CoreBridge>;
    // What the clipboard queue needs to hand a request to the core: the handle (none once
    // stopped, so the core is never used after its destruction) and the newest request.
    struct ClipboardHandOver {
        std::mutex mutex;
        QxCore *handle = nullptr;
        std::int64_t newest = 0;

        // Waits for a hand-over in progress (a copy of the text), so none outlives the core,
        // and makes every request queued so far stale, so none reaches a later core either.
        void end() {
            std::lock_guard lock(mutex);
            handle = nullptr;
            ++newest;
        }
    };
    friend void core_event_callback(const char *, void *);
    friend void core_input_callback(const QxInputEvent *, void *);

    void teardown();

    const CoreApi &api_;
    CoreBridgeDelegate *delegate_ = nullptr;
    QxCore *handle_ = nullptr;
    std::unique_ptr<Relay> callbacks_;
    std::shared_ptr<LeaseSource> leases_;
    bool activity_ = false;
    std::shared_ptr<ClipboardHandOver> clipboard_ = std::make_shared<ClipboardHandOver>();
};

}  // namespace bridge
