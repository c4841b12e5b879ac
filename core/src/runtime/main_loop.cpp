// The core's main loop: start-up, one item per turn from seven sources, and the stop.
#include <condition_variable>
#include <mutex>
#include <random>

#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "files/writer.h"
#include "reason_texts.h"
#include "runtime/discovery/discovery.h"
#include "runtime/runtime.h"
#include "runtime/state.h"
#include "runtime/ticks.h"
#include "secure/secure.h"

namespace runtime {
namespace {

// Wakes the loop when any source has something; a wake that comes while the loop is
// busy is kept for its next wait.
class Waker {
public:
    void wake() {
        {
            std::lock_guard lock(mutex_);
            signaled_ = true;
        }
        ready_.notify_one();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        signaled_ = false;
    }
    void wait_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        ready_.wait_until(lock, deadline, [&] { return signaled_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool signaled_ = false;
};

void emit_stopped(const EventSink &sink) { sink.emit_value(Json{{"event", "stopped"}}); }

// The control endpoint going idle, as the close callback reports it from a worker thread.
struct IdleSignal {
    std::mutex mutex;
    std::condition_variable ready;
    bool idle = false;
};

void handle_command(Runtime &runtime, const EventSink &sink, discovery::Discovery &disc, Tick &announce_tick,
                    AnnounceRounds &announce_rounds, Command command, input::PlatformInputQueue &queue) {
    std::visit(
        [&](auto &c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Command::Connect>)
                runtime.connect(c.peer_id);
            else if constexpr (std::is_same_v<C, Command::Disconnect>)
                runtime.disconnect_target();
            else if constexpr (std::is_same_v<C, Command::DisconnectPeer>)
                runtime.disconnect_peer(c.peer_id);
            else if constexpr (std::is_same_v<C, Command::InputReady>)
                runtime.platform_input(queue.drain());
            else if constexpr (std::is_same_v<C, Command::SetLocalDisplays>)
                runtime.set_local_displays(std::move(c.displays));
            else if constexpr (std::is_same_v<C, Command::SetPlacement>)
                runtime.set_placement(c.peer_id, c.offset);
            else if constexpr (std::is_same_v<C, Command::PlaceBeside>)
                runtime.place_beside(c.peer_id, c.side);
            else if constexpr (std::is_same_v<C, Command::SetClipboard>)
                runtime.set_clipboard_json(std::move(c.json));
            else if constexpr (std::is_same_v<C, Command::FileStream>)
                runtime.stream_command(std::move(c.command));
            else if constexpr (std::is_same_v<C, Command::AcceptFiles>)
                runtime.accept_files(c.transfer);
            else if constexpr (std::is_same_v<C, Command::CancelFiles>)
                runtime.cancel_files(c.transfer);
            else if constexpr (std::is_same_v<C, Command::SetRemoteControlAllowed>)
                runtime.set_remote_control_allowed(c.allowed);
            else if constexpr (std::is_same_v<C, Command::AcceptPairing>)
                runtime.accept_pairing(c.peer_id);
            else if constexpr (std::is_same_v<C, Command::RejectPairing>)
                runtime.reject_pairing(c.peer_id);
            else if constexpr (std::is_same_v<C, Command::Unpair>)
                runtime.unpair(c.peer_id);
            else if constexpr (std::is_same_v<C, Command::SetRequirePairing>)
                runtime.set_require_pairing(c.required);
            else if constexpr (std::is_same_v<C, Command::SystemWillSleep>)
                runtime.will_sleep();
            else if constexpr (std::is_same_v<C, Command::NetworkChanged>) {
                runtime.network_changed();
                disc.reset(sink, "network_changed", std::nullopt);
                announce_tick.restart(std::chrono::steady_clock::now());
                announce_rounds.ask = true;
            } else if constexpr (std::is_same_v<C, Command::SetManualAddresses>)
                runtime.set_manual_addresses(std::move(c.addresses));
            else if constexpr (std::is_same_v<C, Command::SetModifierMap>)
                runtime.set_modifier_map(c.map);
            else if constexpr (std::is_same_v<C, Command::ReportUserActivity>)
                runtime.report_user_activity();
            else if constexpr (std::is_same_v<C, Command::LockPeers>)
                runtime.lock_peers();
            else if constexpr (std::is_same_v<C, Command::SetPointerLocked>)
                runtime.set_pointer_locked(c.locked);
            // SetInputTarget, SendInput and ResetInput travel through the input queue; Stop is the loop's.
        },
        command.value);
}

}  // namespace

void run(const model::CoreConfig &config_value, const EventSink &sink, CommandReceiver &commands,
         input::PlatformInputQueue &queue, AsyncRuntime &rt) {
    auto config = std::make_shared<const model::CoreConfig>(config_value);
    // Shared with the channels' notifiers, which can outlive this function.
    auto waker = std::make_shared<Waker>();

    // Start-up.
    auto bound = discovery::Discovery::bind(rt.io, config->discovery_port);
    if (!bound) {
        sink.emit_error(reason::error::discovery_unavailable + bound.error());
        emit_stopped(sink);
        return;
    }
    discovery::Discovery disc = std::move(bound->discovery);
    chan::Receiver<discovery::Received> datagrams = std::move(bound->received);

    std::optional<std::filesystem::path> identity_path;
    if (config->identity_path) identity_path = *config->identity_path;
    auto loaded = secure::Identity::load_or_create(identity_path, config->device_id);
    if (!loaded) {
        sink.emit_error(reason::error::identity_unavailable + loaded.error());
        emit_stopped(sink);
        return;
    }
    const secure::Identity &identity = loaded->identity;
    auto endpoints = quic::QuicEndpoints::bind(&rt.io, &rt.data_io, config->control_port, identity);
    if (!endpoints) {
        sink.emit_error(reason::error::control_port_unavailable + endpoints.error());
        emit_stopped(sink);
        return;
    }

    auto [event_sender, event_receiver] = chan::unbounded<ConnectionEvent>();
    auto [control_sender, control_incoming] = chan::unbounded<quic::Connection>();
    auto [data_sender, data_incoming] = chan::unbounded<quic::Connection>();
    auto wake = [waker] { waker->wake(); };
    commands.set_notify(wake);
    datagrams.set_notify(wake);
    event_receiver.set_notify(wake);
    control_incoming.set_notify(wake);
    data_incoming.set_notify(wake);
    endpoints->control.on_incoming([tx = control_sender](quic::Connection c) {
        if (!tx.send(c)) c.refuse();
    });
    endpoints->data.on_incoming([tx = data_sender](quic::Connection c) {
        if (!tx.send(c)) c.refuse();
    });
    Tick announce_tick{std::chrono::seconds(2)};
    Tick maintenance_tick{std::chrono::seconds(1)};
    AnnounceRounds announce_rounds;

    // File tasks run beside the data links. Once the main loop has ended their steps are
    // dropped: the run time is being taken down.
    auto tasks_open = std::make_shared<std::atomic<bool>>(true);
    auto clipboard_strand = asio::make_strand(rt.blocking);
    Workers workers;
    workers.blocking = [&rt](std::function<void()> job) { asio::post(rt.blocking, std::move(job)); };
    workers.tasks = [&rt, tasks_open](std::function<void()> job) {
        if (tasks_open->load()) asio::post(rt.data_io, std::move(job));
    };
    workers.clipboard = [clipboard_strand](std::function<void()> job) {
        asio::post(clipboard_strand, std::move(job));
    };
    // Events that are long to copy reach the host from the clipboard's worker, and the
    // events after them follow them there, so the host sees them in order.
    const EventSink events = sink.with_lane(workers.clipboard);
    Runtime rt_state(config, events, event_sender, rt.io,
                     Endpoints{endpoints->control, endpoints->data, endpoints->data_port},
                     identity.fingerprint, Clock{}, workers);
    Runtime &runtime = rt_state;

    // Partial files of downloads whose process was killed; nothing else removes them.
    if (config->download_directory)
        workers.blocking([folder = std::filesystem::path(*config->download_directory)] {
            files::remove_stale_partials(folder);
        });

    events.emit_value(Json{{"event", "started"},
                           {"device_id", config->device_id},
                           {"control_port", config->control_port},
                           {"discovery_port", config->discovery_port},
                           {"fingerprint", identity.fingerprint},
                           {"identity_created", loaded->created}});
    runtime.rebuild_announcements();
    runtime.publish_portals();
    runtime.set_manual_addresses(config->manual_addresses);

    auto accept = [&](chan::Receiver<quic::Connection> &incoming, bool data) {
        quic::Connection c;
        if (incoming.try_recv(c) != chan::RecvStatus::Item) return false;
        if (runtime.asleep())
            c.refuse();
        else
            transport::accept_in_background(c, data, event_sender);
        return true;
    };

    // A datagram: Runtime::announcement, or a reset when the reader ended on an error.
    auto take_datagram = [&] {
        discovery::Received item;
        if (datagrams.try_recv(item) != chan::RecvStatus::Item) return false;
        if (auto *d = std::get_if<discovery::Received::Datagram>(&item.value))
            runtime.announcement(d->bytes, d->sender);
        else
            disc.reset(events, "receive_failed", std::get<discovery::Received::Error>(item.value).text);
        return true;
    };

    // Anyone on the network can send datagrams faster than a turn handles them, so the
    // discovery arm never stands in front of the others: commands (the host's input among
    // them), connection events (a peer's input), accepts and the ticks take turns from a
    // random start, and a datagram is taken when none of them has anything, or once every
    // `discovery_turn` turns, so that announcements go on being heard under load.
    constexpr int arms = 6;
    constexpr int discovery_turn = 16;
    int turns_without_discovery = 0;
    std::mt19937_64 random(random_u64());
    bool stop = false;
    while (!stop) {
        waker->clear();
        auto now = std::chrono::steady_clock::now();
        bool handled = false;
        bool discovery_tried = turns_without_discovery + 1 >= discovery_turn;
        if (discovery_tried) handled = take_datagram();
        int start = static_cast<int>(random() % arms);
        for (int i = 0; i < arms && !handled; ++i) {
            switch ((start + i) % arms) {
            case 0: {
                Command command;
                auto status = commands.try_recv(command);
                if (status == chan::RecvStatus::Empty) break;
                handled = true;
                if (status == chan::RecvStatus::Closed ||
                    std::holds_alternative<Command::Stop>(command.value)) {
                    stop = true;
                    break;
                }
                handle_command(runtime, events, disc, announce_tick, announce_rounds, std::move(command),
                               queue);
                break;
            }
            case 1: handled = accept(control_incoming, false); break;
            case 2: handled = accept(data_incoming, true); break;
            case 3: {
                ConnectionEvent event;
                if (event_receiver.try_recv(event) != chan::RecvStatus::Item) break;
                handled = true;
                runtime.connection_event(std::move(event));
                break;
            }
            case 4: {
                if (!announce_tick.take(now)) break;
                handled = true;
                if (announce_rounds.next()) disc.refresh();
                const auto &table = runtime.peer_table();
                const auto &own = announce_rounds.asks() ? table.probe_datagram() : table.announce_datagram();
                auto sent = own.empty() ? Status(fail("no announcement")) : disc.announce(own);
                if (announce_rounds.sent(sent.ok())) disc.reset(events, "send_failed", sent.error());
                runtime.probe_manual();
                break;
            }
            case 5:
                if (!maintenance_tick.take(now)) break;
                handled = true;
                runtime.maintenance();
                break;
            }
        }
        if (!handled && !discovery_tried) {
            discovery_tried = true;
            handled = take_datagram();
        }
        turns_without_discovery = discovery_tried ? 0 : turns_without_discovery + 1;
        if (stop) break;
        // After every turn, so that a turn that changed who is driven also changes where the
        // host's next records go.
        queue.set_route(runtime.input_route());
        if (!handled) {
            waker->wait_until(std::min(announce_tick.due, maintenance_tick.due));
            continue;
        }
        for (const auto &datagram : runtime.take_outgoing_datagrams())
            (void)disc.send_to(datagram.bytes, datagram.to);
    }

    // The stop sequence.
    queue.set_route(nullptr);
    runtime.close_all(reason::text::core_stopped);
    auto signal = std::make_shared<IdleSignal>();
    endpoints->close([signal] {
        {
            std::lock_guard lock(signal->mutex);
            signal->idle = true;
        }
        signal->ready.notify_all();
    });
    {
        std::unique_lock lock(signal->mutex);
        signal->ready.wait_for(lock, std::chrono::milliseconds(300), [&] { return signal->idle; });
    }
    commands.set_notify(nullptr);
    tasks_open->store(false);
    emit_stopped(events);
}

}  // namespace runtime
