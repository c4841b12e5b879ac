#include "files/disk_writer.h"

#include <pthread.h>

#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "files/writer.h"
#include "priority.h"
#include "reason_texts.h"
#include "runtime/runtime.h"

namespace data {

namespace {

using Outcome = std::optional<std::string>;  // no text: success
using Renamed = std::vector<std::pair<std::string, std::string>>;

// The file being written, and the relative path it was meant to have.
struct Current {
    std::optional<files::FileWriter> writer;
    std::string relative;
};

// Finishes the current file, noting the name it got when that is not the one meant.
Outcome finish_file(Current &current, Renamed &renamed) {
    auto done = current.writer->finish();
    current.writer.reset();
    if (!done) return done.error();
    const std::string written =
        (std::filesystem::path(current.relative).parent_path() / done->filename()).generic_string();
    if (written != current.relative) renamed.emplace_back(current.relative, written);
    return std::nullopt;
}

Outcome open_file(DiskJob::Open &open, Current &current, Renamed &renamed) {
    // A file left unfinished by the sender is abandoned, not kept half written.
    current.writer.reset();
    auto created = files::FileWriter::create(open.root, open.relative, open.size, open.nonce);
    if (!created) return created.error();
    current.writer = std::move(*created);
    current.relative = open.relative;
    if (open.size == 0) return finish_file(current, renamed);
    return std::nullopt;
}

Outcome write_chunk(const DiskJob::Chunk &chunk, Current &current, Renamed &renamed) {
    if (!current.writer) return "no file to write";
    files::FileWriter &writer = *current.writer;
    if (chunk.offset != writer.written()) return reason::text::file_chunk_out_of_order;
    // The writer refuses bytes past the announced size ("file larger than announced").
    if (auto written = writer.write(chunk.data.data(), chunk.data.size()); !written) return written.error();
    if (writer.written() < writer.announced_size()) return std::nullopt;
    return finish_file(current, renamed);
}

// Answers how the writer ended. An unfinished file goes with `current` on the way out.
Outcome run_jobs(chan::Receiver<DiskJob> &jobs, const std::atomic<bool> &stop, Renamed &renamed) {
    Current current;
    while (true) {
        DiskJob job;
        if (jobs.recv(job) != chan::RecvStatus::Item) return "stopped";
        if (stop.load()) return "stopped";
        if (auto *open = std::get_if<DiskJob::Open>(&job.value)) {
            if (auto ended = open_file(*open, current, renamed)) return ended;
        } else if (auto *chunk = std::get_if<DiskJob::Chunk>(&job.value)) {
            // The chunk, and with it the permit, lives until its bytes are on disk.
            if (auto ended = write_chunk(*chunk, current, renamed)) return ended;
        } else {
            return std::nullopt;
        }
    }
}

void writer_body(chan::Receiver<DiskJob> jobs, ConnectionEventSender events,
                 std::shared_ptr<std::atomic<bool>> stop, std::uint64_t id) {
    pthread_setname_np(pthread_self(), "mavrole-files");
    // Made by the raised core thread; writing files must not take a processor from input.
    priority::lower_current_thread();
    Outcome outcome;
    Renamed renamed;
    // A fault still ends in the one report the main loop waits for.
    try {
        outcome = run_jobs(jobs, *stop, renamed);
    } catch (const std::exception &e) {
        outcome = std::string(e.what());
    } catch (...) {
        outcome = std::string("disk writer failed");
    }
    // Later sends fail, so their permits return at once instead of waiting in the queue.
    jobs.close();
    (void)events.send(ConnectionEvent{ConnectionEvent::DiskDone{id, std::move(outcome), std::move(renamed)}});
}

}  // namespace

Result<DiskWriter> DiskWriter::spawn(ConnectionEventSender events) {
    auto [sender, receiver] = chan::unbounded<DiskJob>();
    DiskWriter writer;
    writer.jobs = std::move(sender);
    writer.stop_flag = std::make_shared<std::atomic<bool>>(false);
    writer.id = runtime::random_u64();
    try {
        std::thread(writer_body, std::move(receiver), std::move(events), writer.stop_flag, writer.id)
            .detach();
    } catch (const std::system_error &e) {
        return fail(e.what());
    }
    return writer;
}

void DiskWriter::send(DiskJob job) const { (void)jobs.send(std::move(job)); }

void DiskWriter::stop() const {
    if (stop_flag) stop_flag->store(true);
}

}  // namespace data
