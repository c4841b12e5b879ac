// The core's single state value, owned by the main loop, and its record of each
// connection with a peer. Every operation runs on the core thread, one at a time.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "arrangement/geometry.h"
#include "arrangement/placement.h"
#include "command.h"
#include "connection_event.h"
#include "events.h"
#include "input.h"
#include "model.h"
#include "protocol/protocol.h"
#include "quic/quic.h"
#include "remap.h"
#include "runtime/clock.h"
#include "runtime/data/clipboard_sync.h"
#include "runtime/data/data_links.h"
#include "runtime/data/file_lane.h"
#include "runtime/data/transfers.h"
#include "runtime/discovery/announce.h"
#include "runtime/discovery/peer_table.h"
#include "runtime/file_streams/file_streams.h"
#include "runtime/layout/layout.h"
#include "runtime/manual/manual.h"
#include "runtime/manual/manual_addresses.h"
#include "runtime/reconnect/reconnection.h"
#include "runtime/remote.h"
#include "runtime/remote/remote_control.h"
#include "runtime/sessions/sessions.h"
#include "runtime/trust/pairing_state.h"
#include "runtime/trust/trust.h"
#include "transport/transport.h"

namespace runtime {

namespace caps = protocol::caps;
using protocol::protocol_version;

// What the main loop hands the Runtime besides the configuration.
struct Endpoints {
    quic::Endpoint control;
    quic::Endpoint data;
    std::uint16_t data_port = 0;
};

// Where the Runtime hands work off the main loop, and what its upkeep reads of a session's
// QUIC connection. Each runner runs its job inline when empty, as a test's run time does.
struct Workers {
    // The pool for blocking work.
    Runner blocking;
    // The run time's workers, for the steps of upload and remote-file read tasks.
    Runner tasks;
    // Clipboard encoding and decoding, one job at a time, in order, so that a large
    // clipboard never holds up input.
    Runner clipboard;
    // A session's connection statistics (its own when empty).
    std::function<quic::Stats(const Session &)> link_stats;
};

class Runtime {
public:
    Runtime(std::shared_ptr<const model::CoreConfig> config, EventSink events,
            ConnectionEventSender connection_events, asio::io_context &io, Endpoints endpoints,
            std::string fingerprint, Clock clock = {}, Workers workers = {});

private:
    // Configuration and outputs (first: the parts start from them).
    std::shared_ptr<const model::CoreConfig> config;
    EventSink events;
    ConnectionEventSender connection_events;
    asio::io_context &io;
    Clock clock;

    std::uint64_t capabilities = 0;
    Endpoints endpoints;
    std::string fingerprint;

    // The "disconnected" notices that wait a moment.
    std::vector<PendingDisconnect> pending_disconnects;
    // Upkeep.
    std::uint64_t tick = 0;
    // Pings that ask whether a peer is still there, counted; their nonces lie above every
    // tick's.
    std::uint64_t probes_sent = 0;
    // Runs `step` on the main loop once `when` has come.
    void run_at(Instant when, std::function<void(Runtime &)> step);
    // Clipboard or file work left freed memory behind; when the last of it ended.
    bool memory_owed = false;
    Instant large_work_at{};

    // The sessions with peers, and the devices this one trusts.
    Sessions sessions_;
    Trust trust_;

public:
    Instant now() const { return clock.now(); }

    // What the parts hold, to read.
    const Sessions &sessions() const { return sessions_; }
    const Trust &trust() const { return trust_; }
    const DataLinks &data_links() const { return data_links_; }
    const PeerTable &peer_table() const { return peer_table_; }
    const Reconnection &reconnection() const { return reconnection_; }
    const ManualAddresses &manual() const { return manual_; }
    const RemoteControl &remote_control() const { return remote_control_; }
    const Layout &layout() const { return layout_; }
    const ClipboardSync &clipboard_sync() const { return clipboard_sync_; }
    const Transfers &transfers() const { return transfers_; }
    const FileStreams &streams() const { return streams_; }
    const FileLane &file_lane() const { return *file_lane_; }

    // Sessions.
    void connect(const std::string &peer_id);
    void dial(const std::string &peer_id, bool automatic);
    // Where a dial of the peer goes now, automatic or asked for by the user (nowhere when the
    // peer is not in the table).
    std::vector<asio::ip::udp::endpoint> dial_addresses(const std::string &peer_id, bool automatic) const;
    void start_session(transport::Link link, std::optional<std::string> expected_peer, bool data_endpoint,
                       bool automatic);
    // A connection that runs, wrapped for a session under the next connection id (answered):
    // `expected_peer` set means this device dialled it.
    std::uint64_t session_started(transport::ActiveConnection connection,
                                  std::optional<std::string> expected_peer, bool data_endpoint,
                                  bool automatic);
    // `may_ask` false: between this connection and an older one of the same device, the
    // rule decides without asking the older one whether its peer is still there.
    void hello(std::uint64_t id, const protocol::Hello &hello, bool may_ask = true);
    void admit(std::uint64_t id);
    // A newer connection of the device of session `id` said Hello, and the rule would keep
    // `id`: true when its peer is known gone; otherwise it is asked with a Ping (once).
    bool older_session_gone(std::uint64_t id);
    // Ends the asked sessions that did not answer in time (their newer connections go
    // ahead) and forgets the questions that nobody waits on any more.
    void settle_probes();
    // Whether a newer connection's Hello waits on session `id`.
    bool waited_on(std::uint64_t id) const;
    // The Hellos that waited on session `behind` go on, on the next turn: the session
    // answered (`answered`), or it has ended.
    void take_up_held_soon(std::uint64_t behind, bool answered);
    void take_up_held(std::uint64_t behind, bool answered);
    // Keeps where a paired peer showed its paired certificate, for later dials.
    void note_proven(const Session &s);
    // An accepted connection on either endpoint: a session, unless the limits turn it away.
    void incoming(transport::Link link, bool data_endpoint);
    // The sessions to close to make room for an incoming connection with this certificate
    // from this address (often none), or none when it is turned away.
    std::optional<std::vector<std::uint64_t>> room_for_incoming(const std::string &certificate_fingerprint,
                                                                const asio::ip::address &from) const;
    void emit_connected(std::uint64_t id);

    // Closing.
    void refuse_session(std::uint64_t id, const std::string &reason);
    void close_session(std::uint64_t id, const std::string &reason, bool report);
    void close_all(const std::string &reason);
    void disconnect_peer(const std::string &peer_id);
    void advance_backoff(const std::string &peer_id);
    // Drops what is kept about a device that is neither connected, announced, paired nor placed.
    void forget_if_stranger(const std::string &peer_id);

    // Dispatch and connection events.
    void connection_event(ConnectionEvent event);
    void message(std::uint64_t id, protocol::WireMessage message, transport::Permit permit);
    void data_link_hello(std::uint64_t id, const protocol::DataHello &hello);

    // Upkeep.
    void maintenance();
    // Notes clipboard or file work that freed megabytes; once such work has ended for a
    // second, the upkeep hands freed memory back to the system off the main loop.
    void large_work_done();
    void return_memory_when_quiet();
    // Decides a session's motion pacing for this tick; true while pacing is on.
    bool pace_window(Session &s, bool poor, Instant now);
    // Ends leases and reads that waited too long (files subsystem).
    void expire_streams();

    // Remote control.
    void platform_input(std::vector<input::PlatformEntry> entries);
    // The outbound queue that records may skip the main loop for: the input target's, while
    // this device drives it and nothing holds its input back; nullptr otherwise.
    std::shared_ptr<input::OutboundInputQueue> input_route() const;
    void remote_input_batch(std::uint64_t id, std::uint64_t first_sequence,
                            std::vector<QxInputEvent> records);
    void control_revoked(std::uint64_t id, std::uint8_t cause);
    void revoke_controllers(std::optional<std::uint64_t> spared, const std::optional<std::string> &taker,
                            const std::string &reason);
    void lose_control(const std::string &reason, const std::optional<std::string> &taker);
    void reset_target_input();
    void disconnect_target();
    void flush_disconnects(bool force);
    void set_remote_control_allowed(bool allowed);
    void set_pointer_locked(bool locked);
    void lock_peers();
    void report_user_activity();
    void refresh_modifier_map();
    // The user's modifier map: what peers hold under the old one is released.
    void set_modifier_map(remap::ModifierMap map);
    // How a peer's modifier keys map onto this device's, from the platform it announced.
    remap::ModifierMap modifier_map_for(const std::string &peer_id) const;

    // Layout.
    void set_local_displays(std::vector<arrangement::Display> displays);
    void place_beside(const std::string &peer_id, arrangement::Side side);
    void set_placement(const std::string &peer_id, std::optional<arrangement::Offset> offset);
    void remote_placement(const std::string &peer_id, std::optional<arrangement::Offset> offset,
                          std::uint64_t updated_ms);
    void update_peer_displays(const std::string &peer_id, std::vector<arrangement::Display> displays);
    void store_local_placement(const std::string &peer_id, std::optional<arrangement::Offset> offset);
    void store_placement(const std::string &peer_id, std::optional<arrangement::Offset> offset,
                         std::uint64_t updated_ms, const std::string &source);
    void refit_placement(const std::string &peer_id);
    void send_placement(const std::string &peer_id);
    void publish_portals();

    // Pairing.
    void start_pairing(std::uint64_t id, bool send_request);
    void pair_requested(std::uint64_t id);
    void pair_accepted(std::uint64_t id);
    void pair_committed(std::uint64_t id, const std::array<std::uint8_t, 32> &commitment);
    void pair_nonce(std::uint64_t id, const std::array<std::uint8_t, 32> &nonce);
    void pair_revealed(std::uint64_t id, const std::array<std::uint8_t, 32> &nonce);
    void announce_pairing(std::uint64_t id);
    void accept_pairing(const std::string &peer_id);
    void reject_pairing(const std::string &peer_id);
    void set_require_pairing(bool required);
    void unpair(const std::string &peer_id);
    void finish_pairing(std::uint64_t id);
    void pairing_failed(std::uint64_t id, const std::string &problem);
    // A session ends with its pairing unfinished: the device that asked waits before it may
    // ask again, unless the session's end was none of its doing.
    void pairing_abandoned(const Session &s, const std::string &reason);
    // The device, proven by the certificate it was paired with, no longer trusts this one:
    // neither does this one now ("unpaired" with "by_peer"), and it is left alone.
    void unpaired_by_peer(const std::string &peer_id);
    // A device the user unpaired connected without asking to pair: refused, which tells it
    // that it is no longer paired, without a word to the user here.
    void turn_away_unpaired(std::uint64_t id);
    // Tells the host when unsolicited pairing requests start or stop being refused, when one
    // starts or stops holding the place for a pairing, and which device was turned away while
    // a pairing was under way ("pairing_requests").
    void report_pairing_requests();
    // Whether a session with the peer is pairing.
    bool pairing_with(const std::string &peer_id) const;

    // Discovery, manual addresses, sleep and reconnection.
    // Encodes this device's announcement anew after what it says changed.
    void rebuild_announcements();
    // A received datagram: discovery records it; a new peer may be dialled.
    void announcement(const announce::Bytes &bytes, const asio::ip::udp::endpoint &sender);
    // The unicast datagrams (probe answers, probes) queued meanwhile, handed over for sending.
    std::vector<announce::Outgoing> take_outgoing_datagrams() { return peer_table_.take_outgoing(); }
    // The "manual_addresses" event, when the host has not seen the list as it is.
    void publish_manual();
    // The user's manual addresses; new names are looked up.
    void set_manual_addresses(std::vector<std::string> texts);
    // Probes every address the manual entries resolved to (each announcement round).
    void probe_manual();
    void will_sleep();
    void network_changed();
    bool asleep() const;
    void auto_connect();
    // The same for one peer just heard, leaving the others to the next tick.
    void auto_connect_to(const std::string &peer_id);
    // The same once `when` has come, so that a dial waits exactly as long as it must.
    void auto_connect_at(const std::string &peer_id, Instant when);
    void resume_auto_connect(const std::string &peer_id);

    // Clipboard and files.
    // The host's clipboard as it gave it: replaces the snapshot now, read and checked on
    // the clipboard queue, then shared like set_clipboard's.
    void set_clipboard_json(std::string json);
    void set_clipboard(clipboard::Clipboard clip);
    // A local change: what belonged to the previous snapshot goes, and peers that become
    // owed one meanwhile wait for the new one.
    void begin_local_clipboard();
    void share_local_clipboard(clipboard::Clipboard clip);
    void stream_command(StreamCommand command);
    void accept_files(std::uint32_t transfer);
    void cancel_files(std::uint32_t transfer);
    void invite_data_link(std::uint64_t id);
    void data_invited(std::uint64_t id, std::uint64_t token, std::uint16_t port);
    void data_message(std::uint64_t id, protocol::WireMessage message, transport::Permit permit);
    void close_data_link(std::uint64_t id, const std::string &reason);
    void data_link_up(std::uint64_t session_id, std::uint64_t link_id);
    // A session's data link is established (either side dialled): it is kept and taken up.
    void data_link_established(std::uint64_t session_id, std::uint64_t link_id,
                               transport::ActiveConnection connection);
    void sync_clipboard(std::uint64_t id);
    void store_clipboard(clipboard::Clipboard clip);
    void replace_clipboard_snapshot();
    void clipboard_chunk(std::uint64_t session_id, protocol::ClipboardChunk chunk);
    // Copied files: turns the uri-list into an offer built off the main loop, then stores
    // the clipboard with the other formats (files subsystem).
    void offer_files(std::string uri_list, clipboard::Clipboard rest);
    // A peer's clipboard that carries a files manifest: downloads or on-demand reading
    // (files subsystem).
    void received_files(std::uint64_t session_id, const std::string &peer_id, data::ReceivedOffer offer,
                        clipboard::Clipboard rest);
    // Reads, checks and maps a peer's manifest; runs off the main loop. `on_demand` says
    // whether the offer is to be published for reading on demand or downloaded.
    static data::ReceivedOffer prepare_offer(const model::CoreConfig &config,
                                             const clipboard::ClipboardFormat &manifest, bool on_demand,
                                             const std::string &peer_id, const clipboard::Clipboard &rest);
    void read_done(const ConnectionEvent::ReadDone &done);
    void blocking(std::function<void()> job);
    // Runs `work` on the clipboard queue and what it answers back on the main loop.
    void clipboard_job(std::function<std::function<void(Runtime &)>()> work);
    void snapshot_built(std::uint64_t generation,
                        Result<std::shared_ptr<const std::vector<std::uint8_t>>> bytes, std::uint64_t hash);

    // Remote-file streams.
    std::uint32_t stream_job();
    bool stream_send(std::uint64_t session_id, protocol::WireMessage message);
    void stream_message(std::uint64_t session_id, protocol::WireMessage message);
    // Whether a manifest from this session is read on demand rather than downloaded.
    bool reads_on_demand(std::uint64_t session_id);
    // `rendered` is the "files_available" event when it was rendered beforehand.
    bool publish_stream_offer(std::uint64_t session_id, const std::string &peer_id,
                              const files::Manifest &manifest, std::string rendered = {});
    void close_source_stream(std::uint64_t session_id, std::uint64_t lease_id, const std::string &reason,
                             bool notify);
    void close_client_stream(std::uint64_t lease_id, const std::string &reason, bool notify);
    // Ends every lease of one role that `which` picks.
    void close_source_streams(
        const std::function<bool(std::uint64_t session_id, const file_streams::SourceLease &)> &which,
        const std::string &reason, bool notify);
    void close_client_streams(const std::function<bool(const file_streams::ClientLease &)> &which,
                              const std::string &reason, bool notify);
    void stream_open(std::uint64_t session_id, const protocol::StreamOpen &open);
    void stream_read(std::uint64_t session_id, const protocol::StreamRead &read);
    void open_answered(std::uint64_t session_id, const protocol::StreamOpenResult &answer);
    void read_answered(std::uint64_t session_id, protocol::StreamReadResult answer);
    void offer_withdrawn(std::uint64_t session_id, std::uint32_t transfer);
    void revoke_file_streams();

    // Downloads and uploads.
    void start_download(std::uint64_t session_id, const std::string &peer_id, files::Manifest manifest,
                        std::vector<clipboard::ClipboardFormat> formats);
    // The same with the entries already mapped (off the main loop) or the reason they cannot be.
    void start_download(std::uint64_t session_id, const std::string &peer_id, files::Manifest manifest,
                        std::vector<clipboard::ClipboardFormat> formats, Result<data::DownloadPlan> plan);
    void announce_receiving();
    void advance_download();
    // Has the data link request the download's next file as soon as the current one ends
    // (or forgets that, for the last file).
    void arm_follow_up();
    void disarm_follow_up(std::uint64_t session_id);
    void file_chunk(std::uint64_t session_id, protocol::FileChunk chunk, transport::Permit permit);
    void finish_download();
    void end_download(const std::string &reason, bool notify_peer, bool writer_stopped);
    // After a download ended: its top-level items that are left as empty folders go.
    void remove_empty_folders(std::vector<std::filesystem::path> roots);
    void transfer_ended(std::uint64_t link_id, std::uint64_t session_id, const protocol::TransferEnd &end);
    void file_requested(std::uint64_t link_id, std::uint64_t session_id,
                        const protocol::FileRequest &request);
    void end_upload(std::uint64_t link_id, const std::string &reason);
    // Lets the tasks waiting for room on a link's queues look whether they were ended.
    void wake_link_senders(std::uint64_t link_id);
    void offer_built(ConnectionEvent::OfferBuilt built);
    void disk_done(ConnectionEvent::DiskDone done);

private:
    // A session's record, for its own steps to change.
    Session *find_session(std::uint64_t id) { return sessions_.find(id); }
    Session *session_of(const std::string &peer_id, bool admitted_only) {
        return sessions_.of(peer_id, admitted_only);
    }
    // The session's data link, or none when it has none or the link is gone.
    const DataLink *data_link(std::uint64_t session_id) const;

    // Dialling and reconnection.
    Reconnection reconnection_;
    // A paired device's announcement reached the table: where automatic dials look for it,
    // and whether its back-off ends early.
    void heard_paired(const std::string &peer_id, const asio::ip::udp::endpoint &sender);

    // The peers heard on the network.
    PeerTable peer_table_;
    ManualAddresses manual_;
    RemoteControl remote_control_;
    Layout layout_;

    // Clipboard and files.
    DataLinks data_links_;
    Transfers transfers_;
    FileStreams streams_;
    // The share of the pool that peers' file requests may use.
    std::shared_ptr<FileLane> file_lane_ = std::make_shared<FileLane>();
    ClipboardSync clipboard_sync_;

    Runner run_blocking;
    Runner run_task;
    Runner run_clipboard;
    std::function<quic::Stats(const Session &)> link_stats;
};

}  // namespace runtime
