// Serving a peer's download: each request streams one file of the current offer from
// its offset to its end, paced only by the data link's small data queue.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "runtime/state.h"
#include "runtime/transfer_events.h"

namespace runtime {
namespace {

// What a sending job owns; it never touches the Runtime.
struct UploadJob {
    std::shared_ptr<data::UploadTask> task;
    std::string peer_id;
    files::Summary summary;
    std::size_t count = 0;
    std::uint64_t total = 0;
    std::uint64_t base = 0;
    files::OpenedFile file;
    std::uint64_t offset = 0;
    std::uint32_t entry = 0;
    std::uint32_t transfer = 0;
    chan::Sender<protocol::WireMessage> data;
    chan::Sender<protocol::WireMessage> control;
    EventSink events;
};

constexpr auto send_try = std::chrono::milliseconds(100);

// Waits for room, looking between tries whether the upload was ended meanwhile.
// False when the message was not queued.
bool queue(const chan::Sender<protocol::WireMessage> &to, protocol::WireMessage message,
           const data::UploadTask &task) {
    while (task.is_running()) {
        switch (to.send_wait_for(message, send_try)) {
        case chan::Sender<protocol::WireMessage>::Timed::Sent: return true;
        case chan::Sender<protocol::WireMessage>::Timed::Closed: return false;
        case chan::Sender<protocol::WireMessage>::Timed::Full: break;
        }
    }
    return false;
}

void emit_sending(const UploadJob &job, std::uint64_t sent) {
    job.events.emit_value(transfer_events::sending(job.peer_id, job.transfer, job.summary, job.count, sent, job.total));
}

void emit_ended(const UploadJob &job, const std::string &reason) {
    job.events.emit_value(transfer_events::ended("files_send_ended", job.peer_id, job.transfer, reason));
}

// Sends the file; an error text when it could not be read to its recorded size.
std::optional<std::string> send_file(const UploadJob &job) {
    int fd = ::open(job.file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return system_error_text(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::vector<std::uint8_t> buffer(protocol::max_file_chunk);
    std::uint64_t position = job.offset;
    auto last_progress = std::chrono::steady_clock::now();
    while (position < job.file.size) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(protocol::max_file_chunk, job.file.size - position));
        ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(position));
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_error_text(errno);
        }
        if (n == 0) return std::string("file shrank while sending");
        protocol::FileChunk chunk{job.transfer, job.entry, position,
                                  protocol::Bytes(buffer.begin(), buffer.begin() + n)};
        if (!queue(job.data, std::move(chunk), *job.task)) return std::nullopt;
        position += static_cast<std::uint64_t>(n);
        const auto t = std::chrono::steady_clock::now();
        if (t - last_progress >= transfer_events::progress_interval && job.task->is_running()) {
            last_progress = t;
            emit_sending(job, job.base + position);
        }
    }
    return std::nullopt;
}

void run_upload(const UploadJob &job) {
    auto error = send_file(job);
    if (!job.task->is_running()) return;  // ended by the main loop, or the link closed
    if (error) {
        if (!queue(job.control, protocol::TransferEnd{job.transfer, *error}, *job.task)) return;
        if (!job.task->end(data::UploadTask::finished)) return;
        emit_ended(job, *error);
        return;
    }
    if (job.data.is_closed()) return;
    if (!job.task->end(data::UploadTask::finished)) return;
    emit_sending(job, job.base + job.file.size);
    if (job.base + job.file.size >= job.total)
        emit_ended(job, "done");
}

}  // namespace

void Runtime::file_requested(std::uint64_t link_id, std::uint64_t session_id, const protocol::FileRequest &request) {
    auto link = data_links.find(link_id);
    if (link == data_links.end()) return;
    const auto &control = link->second.connection.control;
    const auto refuse = [&](const std::string &reason) {
        (void)control.send(protocol::TransferEnd{request.transfer, reason});
    };
    if (!offer_sessions.contains(session_id) || !local_offer || local_offer->manifest.transfer != request.transfer)
        return refuse("files are no longer on the clipboard");
    auto opened = local_offer->open(request.entry);
    if (!opened) return refuse(opened.error());
    if (request.offset > opened->size) return refuse("offset past the end");

    const auto &manifest = local_offer->manifest;
    UploadJob job;
    job.task = std::make_shared<data::UploadTask>();
    Session *s = find_session(session_id);
    job.peer_id = s ? s->peer_id().value_or("") : "";
    job.summary = manifest.summary();
    job.count = manifest.file_count();
    job.total = manifest.total_size;
    for (std::uint32_t i = 0; i < request.entry; ++i) job.base += manifest.entries[i].size;
    job.file = std::move(*opened);
    job.offset = request.offset;
    job.entry = request.entry;
    job.transfer = request.transfer;
    job.data = link->second.connection.data;
    job.control = control;
    job.events = events;

    if (auto old = uploads.find(link_id); old != uploads.end()) {
        old->second.task->end(data::UploadTask::aborted);
        uploads.erase(old);
    }
    uploads[link_id] = data::Upload{job.peer_id, job.task, request.transfer};
    blocking([job = std::move(job)] { run_upload(job); });
}

void Runtime::end_upload(std::uint64_t link_id, const std::string &reason) {
    auto node = uploads.extract(link_id);
    if (node.empty()) return;
    const data::Upload &upload = node.mapped();
    if (!upload.task->end(data::UploadTask::aborted)) return;
    events.emit_value(transfer_events::ended("files_send_ended", upload.peer_id, upload.transfer, reason));
}

}  // namespace runtime
