// Remote-file streams, what both roles share and the owner's side: peers open leases on
// this device's offered files and read byte ranges of them, each read a task whose file
// access runs on the pool for blocking work and whose answer goes on the data link's
// data queue.
#include <memory>

#include "reason_texts.h"
#include "runtime/data/transfer_events.h"
#include "runtime/runtime.h"
#include "runtime/state.h"
#include "text.h"

namespace runtime {

using namespace file_streams;

namespace {

// One owner-side read as a task: the file access on the pool, then the answer queued on
// the data link's data queue from the workers. What it holds (a share of the offer, the
// lease's cancel flag, one permit) leaves with its last step; it never touches the Runtime.
struct ReadRun {
    std::unique_ptr<ReadPermits::Permit> permit;
    std::shared_ptr<const files::Offer> offer;
    std::shared_ptr<std::atomic<bool>> cancelled;
    protocol::StreamRead read;
    std::uint64_t session_id = 0;
    chan::Sender<protocol::WireMessage> data;
    ConnectionEventSender events;
    Runner workers;
    protocol::WireMessage answer;
    std::uint64_t delivered = 0;
};

// Queues the answer, or waits for room without a thread. The wait ends when the link
// closes or the lease ends; an answer that found room still goes out after the lease ended.
void queue_answer(const std::shared_ptr<ReadRun> &run) {
    const auto queued = run->data.send_or_notify(
        run->answer, [cancelled = run->cancelled] { return cancelled->load(); },
        [run] { run_on(run->workers, [run] { queue_answer(run); }); });
    if (queued != chan::Sender<protocol::WireMessage>::Queued::Sent) return;
    (void)run->events.send(ConnectionEvent{ConnectionEvent::ReadDone{
        run->session_id, run->read.lease, run->read.entry, run->read.offset, run->delivered}});
}

void answer(const std::shared_ptr<ReadRun> &run, Result<std::vector<std::uint8_t>> bytes) {
    protocol::StreamReadResult result{run->read.read, "", {}};
    if (bytes)
        result.data = std::move(*bytes);
    else
        result.reason = text::to_valid_utf8(bytes.error(), 256);
    run->delivered = result.data.size();
    run->answer = std::move(result);
    run_on(run->workers, [run] { queue_answer(run); });
}

// The read's job on the pool. A job that never completes, because it failed or the pool
// let it go, is answered "file reader stopped".
struct ReadJob {
    explicit ReadJob(std::shared_ptr<ReadRun> run) : task(std::move(run)) {}
    ReadJob(const ReadJob &) = delete;
    ~ReadJob() {
        if (task) answer(task, fail("file reader stopped"));
    }
    void run() {
        Result<std::vector<std::uint8_t>> bytes = fail("file reader stopped");
        try {
            bytes = task->cancelled->load()
                        ? Result<std::vector<std::uint8_t>>(fail(reason::text::cancelled))
                        : task->offer->read_range(task->read.entry, task->read.offset, task->read.length);
        } catch (const std::exception &) {}
        answer(std::exchange(task, nullptr), std::move(bytes));
    }
    std::shared_ptr<ReadRun> task;
};

}  // namespace

std::uint32_t Runtime::stream_job() {
    return streams_.new_job([&](std::uint32_t n) { return transfers_.numbered(n); });
}

bool Runtime::stream_send(std::uint64_t session_id, protocol::WireMessage message) {
    const DataLink *link = data_link(session_id);
    return link && link->connection.control.send(std::move(message));
}

void Runtime::stream_message(std::uint64_t session_id, protocol::WireMessage message) {
    Session *s = find_session(session_id);
    if (!config->files || !s || !(s->connection.capabilities & caps::on_demand)) return;
    std::visit(
        [&](auto &m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, protocol::StreamOpen>) {
                stream_open(session_id, m);
            } else if constexpr (std::is_same_v<M, protocol::StreamRead>) {
                stream_read(session_id, m);
            } else if constexpr (std::is_same_v<M, protocol::StreamOpenResult>) {
                open_answered(session_id, m);
            } else if constexpr (std::is_same_v<M, protocol::StreamReadResult>) {
                read_answered(session_id, std::move(m));
            } else if constexpr (std::is_same_v<M, protocol::StreamClose>) {
                if (m.direction == 0) {
                    close_source_stream(session_id, m.lease, m.reason, false);
                } else {
                    const ClientLease *lease = streams_.client(m.lease);
                    if (lease && lease->session == session_id) close_client_stream(m.lease, m.reason, false);
                }
            } else if constexpr (std::is_same_v<M, protocol::OfferWithdrawn>) {
                offer_withdrawn(session_id, m.transfer);
            }
        },
        message);
}

void Runtime::stream_open(std::uint64_t session_id, const protocol::StreamOpen &open) {
    const bool qualifies = transfers_.offered(session_id, open.transfer);
    std::string reason = streams_.open_refusal(session_id, open.lease);
    if (reason.empty() && !qualifies) reason = reason::text::files_gone;
    if (!reason.empty()) {
        stream_send(session_id, protocol::StreamOpenResult{open.lease, reason});
        return;
    }

    const std::uint32_t job = stream_job();
    Session *s = find_session(session_id);
    std::string peer_id = s ? s->peer_id().value_or("") : "";
    const auto &offer = transfers_.local_offer();
    const auto &manifest = offer->manifest;
    events.emit_value(transfer_events::sending(peer_id, job, manifest, 0));
    const Instant t = now();
    streams_.open_source(session_id, open.lease,
                         SourceLease{std::move(peer_id),
                                     std::vector<file_streams::Coverage>(manifest.entries.size()), t, t,
                                     offer, std::make_shared<std::atomic<bool>>(false), job});
    if (!stream_send(session_id, protocol::StreamOpenResult{open.lease, ""}))
        close_source_stream(session_id, open.lease, reason::text::connection_lost, false);
}

void Runtime::stream_read(std::uint64_t session_id, const protocol::StreamRead &read) {
    const SourceLease *lease = streams_.touch_source(session_id, read.lease, now());
    if (!lease) {
        stream_send(session_id,
                    protocol::StreamReadResult{read.read, reason::text::file_operation_ended, {}});
        return;
    }
    auto permit = streams_.take_read_permit();
    if (!permit) {
        stream_send(session_id, protocol::StreamReadResult{read.read, reason::text::too_many_file_reads, {}});
        return;
    }
    const DataLink *link = data_link(session_id);
    if (!link) return;

    auto run = std::make_shared<ReadRun>();
    run->permit = std::move(permit);
    run->offer = lease->offer;
    run->cancelled = lease->cancelled;
    run->read = read;
    run->session_id = session_id;
    run->data = link->connection.data;
    run->events = connection_events;
    run->workers = run_task;
    file_lane_->run(run_blocking, [job = std::make_shared<ReadJob>(std::move(run))] { job->run(); });
}

void Runtime::read_done(const ConnectionEvent::ReadDone &done) {
    auto sent =
        streams_.source_sent(done.session_id, done.lease_id, done.entry, done.offset, done.length, now());
    if (!sent) return;
    const SourceLease &lease = *streams_.source(done.session_id, done.lease_id);
    events.emit_value(transfer_events::sending(lease.peer_id, lease.job, lease.offer->manifest, *sent));
}

void Runtime::close_source_stream(std::uint64_t session_id, std::uint64_t lease_id, const std::string &reason,
                                  bool notify) {
    auto lease = streams_.end_source(session_id, lease_id);
    if (!lease) return;
    // Answers waiting for room on the link give up.
    if (const DataLink *link = data_link(session_id)) link->connection.data.wake_waiting();
    if (notify) stream_send(session_id, protocol::StreamClose{lease_id, 1, reason});
    events.emit_value(transfer_events::ended("files_send_ended", lease->peer_id, lease->job, reason));
}

void Runtime::close_source_streams(const std::function<bool(std::uint64_t, const SourceLease &)> &which,
                                   const std::string &reason, bool notify) {
    for (const auto &[session, lease] : streams_.sources_where(which))
        close_source_stream(session, lease, reason, notify);
}

void Runtime::close_client_streams(const std::function<bool(const ClientLease &)> &which,
                                   const std::string &reason, bool notify) {
    for (auto id : streams_.clients_where(which)) close_client_stream(id, reason, notify);
}

void Runtime::expire_streams() {
    const Instant t = now();
    for (auto id : streams_.expired_clients(t)) close_client_stream(id, reason::text::file_timed_out, true);
    for (const auto &[session, lease] : streams_.expired_sources(t))
        close_source_stream(session, lease, reason::text::file_timed_out, true);
    for (auto lease : streams_.stale_reads(t))
        close_client_stream(lease, reason::text::file_read_timed_out, true);
}

}  // namespace runtime
