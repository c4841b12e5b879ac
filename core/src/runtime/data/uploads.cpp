// Serving a peer's download: each request streams one file of the current offer from
// its offset to its end, paced only by the data link's small data queue. The upload is
// a task on the run time's workers that goes to the pool only to open and read the file;
// waiting for room on the data queue holds no thread.
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "runtime/data/transfer_events.h"
#include "runtime/state.h"

namespace runtime {
namespace {

// What an upload task owns; it never touches the Runtime. Its steps run one after the
// other, each started by the one before or by room on a queue, so nothing here is shared.
struct UploadRun {
    std::shared_ptr<data::UploadTask> task;
    std::string peer_id;
    files::Summary summary;
    std::size_t count = 0;
    std::uint64_t total = 0;
    std::uint64_t base = 0;
    files::Source file;
    std::uint64_t position = 0;
    std::uint32_t entry = 0;
    std::uint32_t transfer = 0;
    std::uint64_t link_id = 0;
    chan::Sender<protocol::WireMessage> data;
    chan::Sender<protocol::WireMessage> control;
    EventSink events;
    Runner pool;
    Runner workers;
    std::shared_ptr<FileLane> lane;

    int fd = -1;
    // The chunk read and not yet queued, and its length.
    std::optional<protocol::WireMessage> chunk;
    std::uint64_t chunk_length = 0;
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();

    UploadRun() = default;
    UploadRun(const UploadRun &) = delete;
    ~UploadRun() {
        if (fd >= 0) ::close(fd);
    }
    bool aborted() const { return !task->is_running(); }
};
using Run = std::shared_ptr<UploadRun>;

void read_step(const Run &run);
void send_step(const Run &run);
void fail_step(const Run &run, const std::string &error);

void emit_sending(const UploadRun &run, std::uint64_t sent) {
    run.events.emit_value(
        transfer_events::sending(run.peer_id, run.transfer, run.summary, run.count, sent, run.total));
}

void emit_ended(const UploadRun &run, const std::string &reason) {
    run.events.emit_value(transfer_events::ended("files_send_ended", run.peer_id, run.transfer, reason));
}

// On the pool: opens the file at the first call (not through a link, and checked to be the
// file that was copied) and reads the next chunk; the last read also checks that the file
// did not change meanwhile. An error text when it cannot.
std::optional<std::string> read_chunk(UploadRun &run) {
    if (run.fd < 0) {
        auto fd = files::open_unchanged(run.file);
        if (!fd) return fd.error();
        run.fd = *fd;
    }
    if (run.position >= run.file.size) return std::nullopt;
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(protocol::max_file_chunk, run.file.size - run.position));
    protocol::Bytes bytes(want);
    ssize_t n;
    do n = ::pread(run.fd, bytes.data(), want, static_cast<off_t>(run.position));
    while (n < 0 && errno == EINTR);
    if (n < 0) return system_error_text(errno);
    if (n == 0) return std::string("file shrank while sending");
    bytes.resize(static_cast<std::size_t>(n));
    if (run.position + static_cast<std::uint64_t>(n) == run.file.size)
        if (auto after = files::check_unchanged(run.fd, run.file); !after) return after.error();
    run.chunk_length = static_cast<std::uint64_t>(n);
    run.chunk = protocol::FileChunk{run.transfer, run.entry, run.position, std::move(bytes)};
    return std::nullopt;
}

void read_step(const Run &run) {
    if (run->aborted()) return;
    std::optional<std::string> error;
    try {
        error = read_chunk(*run);
    } catch (const std::exception &) {
        error = "file reader stopped";
    }
    run_on(run->workers, [run, error = std::move(error)] {
        if (error)
            fail_step(run, *error);
        else
            send_step(run);
    });
}

// The file is complete: report it, and the end of the transfer after its last file.
void finish(const Run &run) {
    if (run->data.is_closed()) return;
    if (!run->task->end(data::UploadTask::finished)) return;
    emit_sending(*run, run->base + run->file.size);
    if (run->base + run->file.size >= run->total) emit_ended(*run, "done");
}

// On the workers: queues the chunk read last, or waits for room without a thread.
void send_step(const Run &run) {
    if (run->aborted()) return;
    if (!run->chunk) return finish(run);
    const auto queued = run->data.send_or_notify(
        *run->chunk, [task = run->task] { return !task->is_running(); },
        [run] { run_on(run->workers, [run] { send_step(run); }); });
    // Waiting, aborted, or the link is gone (its closing reports the end).
    if (queued != chan::Sender<protocol::WireMessage>::Queued::Sent) return;
    run->chunk.reset();
    run->position += run->chunk_length;
    const auto t = std::chrono::steady_clock::now();
    if (t - run->last_progress >= transfer_events::progress_interval) {
        run->last_progress = t;
        emit_sending(*run, run->base + run->position);
    }
    if (run->position >= run->file.size) return finish(run);
    run->lane->run(
        run->pool, [run] { read_step(run); }, run->link_id);
}

// On the workers: tells the peer why the file stops, then the host.
void fail_step(const Run &run, const std::string &error) {
    if (run->aborted()) return;
    protocol::WireMessage end = protocol::TransferEnd{run->transfer, error};
    const auto queued = run->control.send_or_notify(
        end, [task = run->task] { return !task->is_running(); },
        [run, error] { run_on(run->workers, [run, error] { fail_step(run, error); }); });
    if (queued != chan::Sender<protocol::WireMessage>::Queued::Sent) return;
    if (!run->task->end(data::UploadTask::finished)) return;
    emit_ended(*run, error);
}

}  // namespace

void Runtime::file_requested(std::uint64_t link_id, std::uint64_t session_id,
                             const protocol::FileRequest &request) {
    auto link = data_links.find(link_id);
    if (link == data_links.end()) return;
    const auto &control = link->second.connection.control;
    const auto refuse = [&](const std::string &reason) {
        (void)control.send(protocol::TransferEnd{request.transfer, reason});
    };
    if (!offer_sessions.contains(session_id) || !local_offer ||
        local_offer->manifest.transfer != request.transfer)
        return refuse("files are no longer on the clipboard");
    auto opened = local_offer->open(request.entry);
    if (!opened) return refuse(opened.error());
    if (request.offset > opened->size) return refuse("offset past the end");

    const auto &manifest = local_offer->manifest;
    auto run = std::make_shared<UploadRun>();
    run->task = std::make_shared<data::UploadTask>();
    Session *s = find_session(session_id);
    run->peer_id = s ? s->peer_id().value_or("") : "";
    run->summary = manifest.summary();
    run->count = manifest.file_count();
    run->total = manifest.total_size;
    for (std::uint32_t i = 0; i < request.entry; ++i) run->base += manifest.entries[i].size;
    run->file = std::move(*opened);
    run->position = request.offset;
    run->entry = request.entry;
    run->transfer = request.transfer;
    run->link_id = link_id;
    run->data = link->second.connection.data;
    run->control = control;
    run->events = events;
    run->pool = run_blocking;
    run->workers = run_task;
    run->lane = file_lane;

    if (auto old = uploads.find(link_id); old != uploads.end()) {
        old->second.task->end(data::UploadTask::aborted);
        uploads.erase(old);
        wake_link_senders(link_id);
    }
    uploads[link_id] = data::Upload{run->peer_id, run->task, request.transfer};
    file_lane->run(
        run_blocking, [run] { read_step(run); }, link_id);
}

void Runtime::wake_link_senders(std::uint64_t link_id) {
    auto link = data_links.find(link_id);
    if (link == data_links.end()) return;  // a closed link has woken them already
    link->second.connection.data.wake_waiting();
    link->second.connection.control.wake_waiting();
}

void Runtime::end_upload(std::uint64_t link_id, const std::string &reason) {
    auto node = uploads.extract(link_id);
    if (node.empty()) return;
    const data::Upload &upload = node.mapped();
    if (!upload.task->end(data::UploadTask::aborted)) return;
    wake_link_senders(link_id);
    events.emit_value(transfer_events::ended("files_send_ended", upload.peer_id, upload.transfer, reason));
}

}  // namespace runtime
