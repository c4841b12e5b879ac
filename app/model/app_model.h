// The application's single observable model. It lives on the main thread and holds
// everything the windows show: devices, sessions, the core's run state, transfers, settings
// and the arrangement. Every stored property has a change signal; a write of an equal value
// is stored silently. It owns the core bridge and its parts: the store (what is kept across
// launches), the core-event handling and the file coordinator (clipboard and files); input
// sharing it is given, or makes a refusing one. Each part keeps the state only it changes
// (the core events: devices discovered, sessions, pairings; the file coordinator:
// transfers, the file domain's state) and the model shows it through its own getters and
// signals; what several change stays here, and the parts change it through ModelState.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "arrangement/arranged_device.h"
#include "arrangement/world.h"
#include "bridge/core_bridge.h"
#include "bridge/events.h"
#include "clipboard/clipboard_bridge.h"
#include "files/remote_files.h"
#include "input/input_sharing.h"
#include "model/core_events.h"
#include "model/data_links.h"
#include "model/lock_watch.h"
#include "model/model_state.h"
#include "model/peer_list.h"
#include "model/prompt_queue.h"
#include "model/settings.h"
#include "model/store.h"
#include "platform/autostart/autostart.h"
#include "platform/displays/displays.h"
#include "platform/network_path/network_path.h"
#include "platform/notifications/notifications.h"
#include "platform/ports/udp_port_holder.h"
#include "platform/preferences/preferences.h"
#include "platform/screen_saver/screen_lock.h"
#include "platform/session/session.h"
#include "platform/sleep_wake/sleep_wake.h"

namespace model {

class FileCoordinator;

// The system facilities the model uses; each outlives the model.
struct Platform {
    platform::Preferences &defaults;
    platform::Autostart &autostart;
    platform::NetworkPath &network_path;
    platform::SleepWake &sleep_wake;
    platform::Displays &displays;
    // Whether this session lets the program watch and post input.
    std::function<bool()> input_trusted;
    // This computer's name as peers see it.
    QString device_name;
    // The core library's functions (tests put a fake core here).
    const bridge::CoreApi *core_api = &bridge::real_core_api();
    // Input sharing (capture, crossing, replay, cursor, hot keys); none: stand-ins that
    // refuse everything, so the model runs on without it.
    input::InputSharing *input = nullptr;
    // The clipboard's files: the shared folder and the domain helper (none: the user's
    // runtime folder and the helper beside the application).
    std::optional<files::RemoteFiles::Options> remote_files = std::nullopt;
    // The clipboard to share (none: the application's).
    QClipboard *clipboard = nullptr;
    // Whether the core reads a peer's copied files on demand; off, they are downloaded
    // like a peer's that cannot serve them (test hosts use this).
    bool on_demand_files = true;
    // The desktop's notifications, for the services above the model (none: no notifications).
    platform::Notifications *notifications = nullptr;
    // Screen locks, user switches and activation (none: not watched).
    platform::Session *session = nullptr;
    // The locks asked of the screen savers, whether the screen is locked, asking again
    // (none: only the session's locks are heard, and none is asked for again).
    platform::ScreenLock *screen_lock = nullptr;
    // When input access is missing because the X server lacks an extension sharing needs:
    // its name (none, or empty: another cause, or not known).
    std::function<std::string()> input_missing_extension = nullptr;
    // Who holds a local UDP port, read off the main thread (none: not asked, and a start
    // that fails on the connection port gives the usual hint).
    std::function<platform::PortHolder(std::uint16_t port)> udp_port_holder = nullptr;
    // How long a connected device's data link (the clipboard and files) may take to come
    // up before the window says it is blocked.
    std::chrono::milliseconds data_link_grace = DataLinks::default_grace;
    // While a start failed because another program holds the connection port, the model looks
    // at the kernel's socket table this often and starts again once nothing holds it.
    std::chrono::milliseconds port_look_interval = std::chrono::seconds(2);
};

// Something the program did at start that the user must hear of, shown until dismissed
// (preferences it could not read). Texts are finished and localized.
struct AppNotice {
    QString title;
    QString detail;
    friend bool operator==(const AppNotice &, const AppNotice &) = default;
};

// The settings' per-peer tuning and shortcut chord in input sharing's terms.
input::PeerInput to_input(const PeerInput &value);
input::SwitchModifiers to_input(SwitchModifiers value);

// The file manager's order of names: case-insensitive, runs of digits by value.
int compare_names(const std::string &a, const std::string &b);

class AppModel : public QObject, public bridge::CoreBridgeDelegate, private ModelState {
    Q_OBJECT
public:
    // Anyone on the network can announce devices, and connect as them while pairing is not
    // required, as many as they like. Of the devices neither paired nor placed the model
    // remembers at most this many (as many as the core's discovery list holds strangers),
    // the ones heard from longest ago going first, and those never connected before those
    // that were; paired and placed devices, and those connected now, are never dropped.
    static constexpr std::size_t rememberedUnpaired = 256;
    // The windows list at most this many discovered strangers, the ones discovered first.
    static constexpr std::size_t listedStrangers = 32;
    // A burst of changes to the known peers is written once, this long after its first.
    static constexpr int knownPeersWriteDelayMs = 1000;
    // Before a sleep, the system waits this long at most for the sessions to end (logind
    // itself waits at most 5 s by default).
    static constexpr int sleepWorkLimitMs = 2000;
    // The core lets no session in for this long after it is told of a sleep, or until it
    // hears of a network change, which is also how it hears of the wake. A change of the
    // network meanwhile (Wi-Fi going as the computer sleeps) waits for the wake, or for the
    // end of this window.
    static constexpr int sleepWindowMs = 15000;
    // Where the kernel's socket table cannot be read, a start that failed because another
    // program holds the connection port is tried again this often instead of when it frees.
    static constexpr int portBlindRetryMs = 30000;

    explicit AppModel(Platform platform, QObject *parent = nullptr);
    ~AppModel() override;

    // Stored state.
    const PeerList &peers() const;
    const bridge::CoreRunState &coreState() const override { return coreState_; }
    const std::map<std::string, bridge::PeerSession> &sessions() const;
    using Pairing = model::Pairing;
    const std::map<std::string, Pairing> &pairings() const;
    // Where another device answered the last dial of the device, if it did.
    std::optional<std::string> answeredElsewhere(const std::string &peer_id) const;
    const std::optional<std::string> &controlledPeerID() const override { return controlledPeerID_; }
    bool hasInputAccess() const { return hasInputAccess_; }
    // While input access is missing because the X server lacks an extension it needs: that
    // extension's name; else empty. Changes with `hasInputAccessChanged`.
    const QString &missingInputExtension() const { return missingInputExtension_; }
    // No interface but loopback is up: no other computer can find this one.
    bool onlyLoopback() const { return onlyLoopback_; }
    const std::optional<QString> &lastError() const { return lastError_; }
    void setLastError(std::optional<QString> text) override;  // the window clears it when dismissed
    const std::vector<bridge::FileTransfer> &transfers() const;
    // Shown in the main window until the user dismisses them; a restart of the core keeps
    // them. An equal notice already shown is not added twice.
    const std::vector<AppNotice> &notices() const { return notices_; }
    void addNotice(AppNotice notice);
    void dismissNotice(std::size_t index);
    const AppSettings &settings() const override { return settings_; }
    const std::map<std::string, bridge::TrustedPeer> &trustedPeers() const override { return trustedPeers_; }
    // The devices whose pairing ended and that are left alone until the user connects to one.
    const std::map<std::string, UnpairedPeer> &unpairedPeers() const { return unpairedPeers_; }
    // Whether the other device ended the pairing with this one (it says so in its row).
    bool unpairedThere(const std::string &peer_id) const override;
    // Paired with an earlier identity of this computer (its identity file was made anew),
    // the device refuses this one until they pair again; its row says so.
    const std::set<std::string> &oldIdentityPeers() const override { return oldIdentityPeers_; }
    // Whether pairing requests nobody here asked for are refused now, or one of them holds
    // the place for a pairing, as the core last told; and whether the user closed the
    // notice that says so (until that changes).
    const PairingRequests &pairingRequests() const;
    void dismissPairingRequests();
    // The connected devices the clipboard and files cannot reach (their data link did not
    // come up in time), whose notice the user has not closed; until the link is up.
    std::vector<std::string> blockedDataLinks() const;
    void dismissBlockedDataLink(const std::string &peer_id);
    const std::map<std::string, arrangement::PlacementRecord> &placements() const { return placements_; }
    const std::map<std::string, bridge::Peer> &knownPeers() const override { return knownPeers_; }
    const std::vector<arrangement::Display> &localDisplays() const { return localDisplays_; }
    platform::LoginStatus loginStatus() const { return loginStatus_; }
    bool pointerLocked() const { return pointerLocked_; }
    bool switchHotkeysBlocked() const { return switchHotkeysBlocked_; }
    bool stopped() const { return stopped_; }
    // This computer's desktop session is not the active one (another user's is in front):
    // nothing from another device is played here, and the core is stopped, so that its
    // network ports are free for the program of the session in front. The pairings and
    // placements stay; the core starts again when the session is in front.
    bool inBackground() const { return inBackground_; }
    // While the core could not start because another program holds its connection port:
    // who holds it, as last looked at (never "nobody"); until the core runs, fails for
    // another reason or stops. The model starts the core again by itself once the port is
    // free.
    const std::optional<platform::PortHolder> &portHolder() const { return portHolder_; }
    files::FileDomain fileDomain() const;

    const QString &deviceName() const { return deviceName_; }
    // Whether the desktop's clipboard is watched and shared now.
    bool clipboardWatched() const;
    // The peer's copied files offered for pasting here, none when there are none.
    const std::optional<clips::Clip> &offeredFiles() const;
    // The questions for the user; the windows set its presenter.
    PromptQueue &prompts() { return prompts_; }

    // Derived on every read.
    bridge::ConnectionState connectionState() const;
    bridge::PeerPlacement placement(const std::string &peer_id) const;
    std::vector<bridge::Peer> visiblePeers() const;
    std::vector<arrangement::ArrangedDevice> arrangedDevices() const;
    bool isPaired(const bridge::Peer &peer) const { return trustedPeers_.count(peer.id) != 0; }
    // Whether discovery sees the device now (it is among `peers`).
    bool isDiscovered(const std::string &peer_id) const;
    bridge::ManualAddressStatus status(const std::string &address) const;

    // Life cycle.
    void startCore();
    void refreshPermission();
    void refreshFileDomain();
    // The next check of the file extension runs at once.
    void openFileDomainSettings();
    void shutdown();
    // The process is ending without shutdown (exit() on the main thread: Qt's X11 plugin
    // does it when its display connection breaks). Only the core is stopped, so that the
    // peers hear of it at once; at most `limit`, false when it took longer.
    bool stopCoreBeforeExit(std::chrono::milliseconds limit);

    // User commands.
    void updateSettings(const AppSettings &next);
    void togglePointerLock();
    void stopControlling();
    // Asks the core to open a session with the peer (its pairing question is then let
    // through); the session shows as connecting until the core reports.
    void connectToPeer(const bridge::Peer &peer);
    void disconnectPeer(const std::string &peer_id);
    void unpair(const std::string &peer_id);
    void place(const std::string &peer_id, std::optional<arrangement::Offset> offset);
    void cancelTransfer(std::uint32_t transfer);
    void setInput(const PeerInput &input, const std::string &peer_id);
    std::optional<QString> addManualAddress(const QString &address);
    void removeManualAddress(const std::string &address);
    void setLaunchAtLogin(bool enabled);
    // Presence's messages to the peers: the local user is active; lock your screens.
    void reportUserActivity();
    void lockPeers();

    // Core bridge delegate.
    void core_bridge_received(const bridge::CoreEventEnvelope &event) override;
    void core_bridge_received_input(const QxInputEvent &input) override;

    // The permission hint shown while input trust is missing.
    static QString permissionNeeded();
    // The hint as shown now: it says device positions are saved only while they are.
    QString inputAccessHint() const;

signals:
    void peersChanged();
    void coreStateChanged();
    void sessionsChanged();
    void pairingsChanged();
    void blockedDataLinksChanged();
    void controlledPeerIDChanged();
    void hasInputAccessChanged();
    void lastErrorChanged();
    void noticesChanged();
    void transfersChanged();
    void manualAddressStatusChanged();
    void settingsChanged();
    void trustedPeersChanged();
    void unpairedPeersChanged();
    void placementsChanged();
    void knownPeersChanged();
    void localDisplaysChanged();
    void loginStatusChanged();
    void pointerLockedChanged();
    void switchHotkeysBlockedChanged();
    void stoppedChanged();
    void inBackgroundChanged();
    void portHolderChanged();
    void fileDomainChanged();
    void onlyLoopbackChanged();

    // Happenings the services above the model act on (they are not state).
    // Every core event, before the model handles it (diagnostics count them).
    void coreEventReceived(const bridge::CoreEventEnvelope &event);
    // A peer reported its user active ("peer_active"); a peer asked this computer to lock
    // ("lock_requested"; with lock sync on, driving from here has ended before). The core
    // reports both only for peers it admitted.
    void peerActive();
    void lockRequested();
    // A download a peer sent ended complete: the peer's name to show and the received paths.
    void filesReceived(const QString &peerName, const QStringList &paths);
    // A copy here was too large to share (sizes in bytes): told once per copy.
    void clipboardTooLarge(qint64 size, qint64 limit);
    // Changes to the preferences cannot be saved (told once while writes fail, also by a
    // notice), and, at shutdown, changes were lost: for a user who never opens the window.
    void preferencesUnsaved(const model::AppNotice &notice);
    void preferencesLost(const model::AppNotice &notice);

private:
    // Stores the value and emits the signal only when it differs.
    template <typename T>
    void assign(T &field, T value, void (AppModel::*changed)()) {
        if (field == value) return;
        field = std::move(value);
        emit(this->*changed)();
    }

    // Wiring and start-up.
    void observeSystem();
    void watchLocks();
    void screensChanged();
    std::vector<arrangement::Display> currentDisplays() const;
    void networkChanged();
    void reportNetworkChange();
    void willSleep(platform::SleepWake::Done done);
    void woke();
    void finishSleepWork();
    bool anySessionConnected() const;
    void controlTargetChanged(std::optional<std::string> peer_id);
    void wireInput();
    void applyPeerInputs();
    void releaseInput();

    // Life cycle.
    void applySettings(const AppSettings &next, const std::optional<AppSettings> &previous);
    void refreshArrangement() override;
    void migrateLegacyPlacements();
    void keepDamagedPreferences();
    void observePreferenceWrites();
    void preferencesWritten(const std::optional<platform::WriteProblem> &problem);
    void saveBeforeExit();
    static bool isInputAccessHint(const QString &text);
    void dropUnknownPlacements();
    void placeHeld(const std::string &peer_id);
    // The start failed on the connection port: the failure's advice says who holds it, and
    // the port is watched until it is free (app_model_port.cpp).
    void tellWhoHoldsThePort();
    // Reads who holds the port off the main thread; `may_start`: a look of the watch,
    // which starts the core again when nothing holds it.
    void lookAtThePort(bool may_start);
    void portLooked(const platform::PortHolder &holder, bool may_start);
    void setPortHolder(std::optional<platform::PortHolder> holder);
    static bool failedOnThePort(const bridge::CoreRunState &state);
    void watchThePort();
    void stopWatchingThePort();
    // The desktop session gave way to another, or is in front again (app_model_session.cpp).
    void sessionResigned();
    void sessionReturned();

    // Events.
    QString name(const std::optional<std::string> &peer_id) const override;
    QByteArray logged(const std::string &peer_id, const std::optional<std::string> &name = {}) const override;
    void remember(const bridge::Peer &peer, bool connected) override;
    bool isStranger(const std::string &peer_id) const override;
    // Forgets the devices beyond rememberedUnpaired, as said there; true when it forgot any.
    bool forgetUnpaired();
    // The discovered peers the windows list: every one but the strangers without a session
    // beyond the first listedStrangers discovered, by id.
    std::map<std::string, const bridge::Peer *> listedPeers() const;
    void saveKnownPeers();
    // Loads the known peers with their marks and order, forgets strangers beyond the
    // bound and writes the list again when that (or a cut name) changed it.
    void restoreKnownPeers();

    // What the parts change of the shared state (ModelState).
    void setCoreState(bridge::CoreRunState state) override;
    void setTrusted(const std::string &peer_id, std::optional<std::string> fingerprint) override;
    void setUnpaired(const std::string &peer_id, std::optional<bool> by_peer) override;
    void tellUnpaired(const std::string &peer_id, QString text) override;
    void withdrawUnpairNotice(const std::string &peer_id) override;
    void setOldIdentityPeers(std::set<std::string> peers) override;
    void setPlacement(arrangement::PlacementRecord record) override;

    std::vector<arrangement::Display> layout(const std::string &peer_id) const;
    arrangement::World world() const;

    Platform platform_;
    Store store_;
    QString deviceName_;
    std::unique_ptr<bridge::CoreBridge> core_;
    PromptQueue prompts_;
    std::unique_ptr<input::InputSharing> ownInput_;
    input::InputSharing *input_ = nullptr;
    std::unique_ptr<FileCoordinator> files_;
    std::unique_ptr<CoreEvents> events_;

    bridge::CoreRunState coreState_{bridge::CoreRunState::Kind::starting, {}};
    std::optional<std::string> controlledPeerID_;
    bool hasInputAccess_ = false;
    QString missingInputExtension_;
    bool onlyLoopback_ = false;
    std::optional<QString> lastError_;
    // The peer whose pairing's end the last error tells, while it does.
    std::optional<std::string> unpairNoticePeer_;
    std::vector<AppNotice> notices_;
    // While the preferences cannot be written: the notice that says so (shown once).
    std::optional<AppNotice> unsavedNotice_;
    AppSettings settings_;
    std::map<std::string, bridge::TrustedPeer> trustedPeers_;
    std::map<std::string, UnpairedPeer> unpairedPeers_;
    std::set<std::string> oldIdentityPeers_;
    std::map<std::string, arrangement::PlacementRecord> placements_;
    std::map<std::string, bridge::Peer> knownPeers_;
    // The known peers a session was ever connected with (forgotten with them).
    std::set<std::string> connectedPeers_;
    // When each known peer was last remembered, as a running count (the stored list's
    // order at start).
    std::map<std::string, std::uint64_t> rememberedAt_;
    std::uint64_t rememberCount_ = 0;
    QTimer pendingKnownPeers_;
    // Placements kept here but cleared in the core at start, because their peer was neither
    // known nor trusted (a seeded preferences file names peers never heard of yet); each
    // goes back to the core once its peer is known.
    std::set<std::string> heldPlacements_;
    std::vector<arrangement::Display> localDisplays_;
    platform::LoginStatus loginStatus_ = platform::LoginStatus::notRegistered;
    bool pointerLocked_ = false;
    bool switchHotkeysBlocked_ = false;
    QTimer pendingNetworkChange_;
    // Runs from a sleep to the end of the core's sleep window; a network change meanwhile
    // is held until the wake (or the window's end).
    QTimer sleepWindow_;
    bool networkChangeHeld_ = false;
    // The system waits for the sleep work until this is called (or sleepWork_ runs out).
    platform::SleepWake::Done sleepDone_;
    QTimer sleepWork_;
    // A lock asked for or a sleep while driving another computer: the lock takes.
    std::unique_ptr<LockWatch> lockWatch_;
    bool stopped_ = false;
    bool inBackground_ = false;
    std::optional<platform::PortHolder> portHolder_;
    // The watch's next look (or, where the table cannot be read, its next start), and a
    // count of the looks: an answer counts only while its look is the latest.
    QTimer portWatch_;
    std::uint64_t portLooks_ = 0;
};

}  // namespace model
