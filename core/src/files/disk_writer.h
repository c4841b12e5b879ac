// The thread that writes one download's files: the main loop queues jobs in stream
// order and hears back once, through ConnectionEvent::DiskDone, when the writer ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "channel.h"
#include "connection_event.h"
#include "result.h"
#include "transport/transport.h"

namespace data {

struct DiskJob {
    // Starts the next file; `relative` is already sanitized and is resolved below `root`.
    struct Open {
        std::filesystem::path root;
        std::string relative;
        std::uint64_t size;
        std::uint64_t nonce;
    };
    // Bytes of the current file; the permit returns to the connection once they are written.
    struct Chunk {
        std::vector<std::uint8_t> data;
        std::uint64_t offset;
        transport::Permit permit;
    };
    // The download is complete: the writer ends with success.
    struct Finish {};

    std::variant<Open, Chunk, Finish> value;
};

// The main loop's handle on one writer thread. Destroying it closes the job queue;
// stop() first makes the thread drop whatever is still queued.
struct DiskWriter {
    chan::Sender<DiskJob> jobs;
    std::shared_ptr<std::atomic<bool>> stop_flag;
    std::uint64_t id = 0;

    // Starts the "mavrole-files" thread, which reports DiskDone {id, error} on `events`.
    static Result<DiskWriter> spawn(ConnectionEventSender events);

    DiskWriter() = default;
    DiskWriter(DiskWriter &&) noexcept = default;
    DiskWriter &operator=(DiskWriter &&) noexcept = default;
    DiskWriter(const DiskWriter &) = delete;
    DiskWriter &operator=(const DiskWriter &) = delete;

    // Never waits; once the thread has ended the job is dropped, its permit with it.
    void send(DiskJob job) const;
    // The thread ends with "stopped" at its next job, writing nothing more.
    void stop() const;
};

}  // namespace data
