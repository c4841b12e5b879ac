// Serving a peer's download: each request streams one file of the current offer from
// its offset to its end, paced only by the data link's small data queue. The upload is
// a task on the run time's workers that goes to the pool only to open and read the file;
// waiting for room on the data queue holds no thread.
//
// A peer asks for the files of an offer one after the other, each once the one before has
// arrived. So while a file is sent, the pool already reads the first chunk of the next
// file, and the link's read loop answers the request for it by itself: a download of many
// small files then costs no round through the main loop and the pool per file. The main
// loop sets this up after the first request it answers and settles it (takes over the
// upload last started there) before it looks at or ends the link's upload, and whenever
// the offer goes.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>

#include "reason_texts.h"
#include "runtime/data/transfer_events.h"
#include "runtime/state.h"

namespace runtime {
namespace {

// What every file of one offer sent on one link has in common.
struct UploadLink {
    std::string peer_id;
    files::Summary summary;
    std::size_t count = 0;
    std::uint64_t total = 0;
    std::uint32_t transfer = 0;
    std::uint64_t link_id = 0;
    chan::Sender<protocol::WireMessage> data;
    chan::Sender<protocol::WireMessage> control;
    EventSink events;
    Runner pool;
    Runner workers;
    std::shared_ptr<FileLane> lane;
};

// What an upload task owns; it never touches the Runtime. Its steps run one after the
// other, each started by the one before or by room on a queue, so nothing here is shared.
struct UploadRun : UploadLink {
    explicit UploadRun(UploadLink link)
        : UploadLink(std::move(link)),
          task(std::make_shared<data::UploadTask>()) {}

    std::shared_ptr<data::UploadTask> task;
    std::uint64_t base = 0;
    files::Source file;
    std::uint64_t position = 0;
    std::uint32_t entry = 0;

    int fd = -1;
    // A run read ahead: the pool opens the file and reads its first chunk (`fetched`), the
    // peer's request lets it go (`released`); whichever comes second sends it on.
    static constexpr int fetched = 1, released = 2;
    std::atomic<int> ahead_state = 0;
    // Why reading ahead failed; `quiet` when the request is refused as the main loop
    // would refuse it (the file changed or is gone), without an event.
    std::optional<std::string> ahead_error;
    bool ahead_quiet = false;
    // The chunk read and not yet queued, and its length.
    std::optional<protocol::WireMessage> chunk;
    std::uint64_t chunk_length = 0;
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();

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
    if (run.position + static_cast<std::uint64_t>(n) == run.file.size) {
        if (auto after = files::check_unchanged(run.fd, run.file); !after) return after.error();
        // Closed here rather than where the run ends, which is the link's loop.
        ::close(std::exchange(run.fd, -1));
    }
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
    if (run->base + run->file.size >= run->total) emit_ended(*run, reason::text::done);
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

// Runs waiting for the pool to read them ahead. One lane job per link reads them all, so
// that a newer job may replace a waiting one without leaving a run unread.
struct ReadQueue {
    std::mutex mutex;
    std::deque<Run> runs;
};

}  // namespace

// The reading ahead of one link's upload. Between the main loop's set-up and the
// shortcut's clear() it is touched only by the link's read loop, under the shortcut's lock.
struct UploadAhead {
    // Weak: the shortcut holds this through its answer.
    std::weak_ptr<transport::RequestShortcut> shortcut;
    std::shared_ptr<const files::Offer> offer;
    std::shared_ptr<ReadQueue> reads = std::make_shared<ReadQueue>();
    UploadLink link;
    // The task last started on the link, and the run for the file expected next.
    std::shared_ptr<data::UploadTask> current;
    Run next;
};

namespace {

// On the workers: a run read ahead goes on once it is both read and asked for.
void go_on(const Run &run) {
    if (!run->ahead_error) return send_step(run);
    if (!run->ahead_quiet) return fail_step(run, *run->ahead_error);
    // Refused as at the request itself: the peer learns why, the host nothing.
    if (!run->task->end(data::UploadTask::finished)) return;
    (void)run->control.send(protocol::TransferEnd{run->transfer, *run->ahead_error});
}

// On the pool: opens the expected file as a request would and reads its first chunk.
void read_ahead(const Run &run, const std::shared_ptr<const files::Offer> &offer) {
    if (!run->aborted()) {
        if (auto opened = offer->open(run->entry); !opened) {
            run->ahead_error = opened.error();
            run->ahead_quiet = true;
        } else {
            run->file = std::move(*opened);
            try {
                run->ahead_error = read_chunk(*run);
            } catch (const std::exception &) {
                run->ahead_error = "file reader stopped";
            }
        }
    }
    if (run->ahead_state.fetch_or(UploadRun::fetched) & UploadRun::released)
        run_on(run->workers, [run] { go_on(run); });
}

constexpr std::uint64_t read_ahead_key = std::uint64_t(1) << 63;

// Prepares the run of the first file after `entry` that the peer will ask for (folders and
// empty files are never asked for) and has the pool read it.
void prepare_next(UploadAhead &ahead, std::uint32_t entry, std::uint64_t base) {
    ahead.next.reset();
    const auto &entries = ahead.offer->manifest.entries;
    std::size_t next = entry;
    base += entries[next].size;
    for (++next; next < entries.size() && (entries[next].dir || entries[next].size == 0); ++next)
        base += entries[next].size;
    if (next >= entries.size()) return;
    auto run = std::make_shared<UploadRun>(ahead.link);
    run->base = base;
    run->entry = static_cast<std::uint32_t>(next);
    ahead.next = run;
    {
        std::lock_guard lock(ahead.reads->mutex);
        ahead.reads->runs.push_back(run);
    }
    auto read_all = [reads = ahead.reads, offer = ahead.offer] {
        while (true) {
            Run next;
            {
                std::lock_guard lock(reads->mutex);
                if (reads->runs.empty()) return;
                next = std::move(reads->runs.front());
                reads->runs.pop_front();
            }
            read_ahead(next, offer);
        }
    };
    // Keyed apart from the link's reads of the running file.
    run->lane->run(run->pool, std::move(read_all), run->link_id | read_ahead_key);
}

// On the link's read loop: answers the request for the file read ahead, and only that one.
bool serve_ahead(UploadAhead &ahead, const protocol::FileRequest &request) {
    if (!ahead.next || request.transfer != ahead.link.transfer || request.entry != ahead.next->entry ||
        request.offset != 0)
        return false;
    // As at the main loop: a new request ends the link's upload before it, silently.
    if (ahead.current && ahead.current->end(data::UploadTask::aborted)) {
        ahead.link.data.wake_waiting();
        ahead.link.control.wake_waiting();
    }
    Run run = std::move(ahead.next);
    ahead.current = run->task;
    prepare_next(ahead, run->entry, run->base);
    // The read loop runs on the workers: a run already read goes out from here.
    if (run->ahead_state.fetch_or(UploadRun::released) & UploadRun::fetched) go_on(run);
    return true;
}

}  // namespace

void Transfers::settle_upload(data::Upload &upload) {
    if (!upload.ahead) return;
    auto ahead = std::exchange(upload.ahead, nullptr);
    if (auto shortcut = ahead->shortcut.lock()) shortcut->clear();
    if (ahead->current) upload.task = ahead->current;
    // The file read ahead was never asked for.
    if (ahead->next) ahead->next->task->end(data::UploadTask::aborted);
}

void Runtime::file_requested(std::uint64_t link_id, std::uint64_t session_id,
                             const protocol::FileRequest &request) {
    const DataLink *link = data_links_.find(link_id);
    if (!link) return;
    const auto &control = link->connection.control;
    const auto refuse = [&](const std::string &reason) {
        (void)control.send(protocol::TransferEnd{request.transfer, reason});
    };
    if (!transfers_.offered(session_id, request.transfer)) return refuse(reason::text::files_gone);
    const auto &offer = transfers_.local_offer();
    auto opened = offer->open(request.entry);
    if (!opened) return refuse(opened.error());
    if (request.offset > opened->size) return refuse("offset past the end");

    const auto &manifest = offer->manifest;
    Session *s = find_session(session_id);
    UploadLink shared{s ? s->peer_id().value_or("") : "",
                      manifest.summary(),
                      manifest.file_count(),
                      manifest.total_size,
                      request.transfer,
                      link_id,
                      link->connection.data,
                      control,
                      events,
                      run_blocking,
                      run_task,
                      file_lane_};
    auto run = std::make_shared<UploadRun>(shared);
    for (std::uint32_t i = 0; i < request.entry; ++i) run->base += manifest.entries[i].size;
    run->file = std::move(*opened);
    run->position = request.offset;
    run->entry = request.entry;

    if (auto old = transfers_.take_upload(link_id)) {
        Transfers::settle_upload(*old);
        old->task->end(data::UploadTask::aborted);
        wake_link_senders(link_id);
    }
    file_lane_->run(
        run_blocking, [run] { read_step(run); }, link_id);
    data::Upload upload{run->peer_id, run->task, request.transfer, nullptr};
    if (const auto &shortcut = link->connection.shortcut) {
        auto ahead = std::make_shared<UploadAhead>();
        ahead->shortcut = shortcut;
        ahead->offer = offer;
        ahead->link = std::move(shared);
        ahead->current = run->task;
        prepare_next(*ahead, run->entry, run->base);
        if (ahead->next) {
            shortcut->set([ahead](const protocol::FileRequest &r) { return serve_ahead(*ahead, r); });
            upload.ahead = ahead;
        }
    }
    transfers_.set_upload(link_id, std::move(upload));
}

void Runtime::wake_link_senders(std::uint64_t link_id) {
    const DataLink *link = data_links_.find(link_id);
    if (!link) return;  // a closed link has woken them already
    link->connection.data.wake_waiting();
    link->connection.control.wake_waiting();
}

void Runtime::end_upload(std::uint64_t link_id, const std::string &reason) {
    auto taken = transfers_.take_upload(link_id);
    if (!taken) return;
    data::Upload &upload = *taken;
    Transfers::settle_upload(upload);
    if (!upload.task->end(data::UploadTask::aborted)) return;
    wake_link_senders(link_id);
    events.emit_value(transfer_events::ended("files_send_ended", upload.peer_id, upload.transfer, reason));
}

}  // namespace runtime
