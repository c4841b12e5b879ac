// Whole-file transfers: the one download this device receives at a time, and the
// uploads it serves, one per data link.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clipboard.h"
#include "events.h"
#include "files/disk_writer.h"
#include "files/files.h"
#include "model.h"
#include "result.h"
#include "runtime/clock.h"

namespace runtime {
struct UploadAhead;
}

namespace data {

// Where a download's entries land inside the download folder.
struct DownloadPlan {
    // One path per entry, relative to the download folder and already made safe.
    std::vector<std::string> targets;
    // Where each distinct top-level item lands, in order of first appearance.
    std::vector<std::filesystem::path> roots;
};

// Makes the download folder if it is missing and maps every entry into it, or answers
// why the offer cannot be received. Touches only the file system, so it may run off the
// main loop.
Result<DownloadPlan> plan_download(const model::CoreConfig &config, const files::Manifest &manifest);

// A peer's manifest as read and prepared off the main loop, for one of its two ends.
struct ReceivedOffer {
    Result<files::Manifest> manifest = fail("no files manifest");
    // The "files_available" event, rendered, when the offer is to be read on demand.
    std::string available;
    // Where the files go, when they are to be downloaded.
    std::optional<Result<DownloadPlan>> plan;
    // The other formats' "clipboard" event, rendered, for when the manifest is refused.
    std::string rest_event;
};

struct Download {
    std::optional<DiskWriter> writer;
    std::string peer_id;
    files::Manifest manifest;
    // One path per entry, relative to the download folder and already made safe.
    std::vector<std::string> targets;
    // Where each distinct top-level item lands, in order of first appearance.
    std::vector<std::filesystem::path> roots;
    std::vector<clipboard::ClipboardFormat> formats;
    runtime::Instant last_progress;
    std::uint64_t clipboard_generation = 0;
    std::uint64_t session = 0;
    std::uint64_t next_entry = 0;
    std::uint64_t file_received = 0;
    std::uint64_t received = 0;
    bool accepted = false;
    bool all_requested = false;
    // The entry whose request the data link's read loop writes once the file being received
    // ends, and the entry whose request went that way.
    std::optional<std::uint64_t> armed_next;
    std::optional<std::uint64_t> sent_ahead;
};

// What the main loop and an upload's sending job share: who ended it first. Only the
// winner reports, so an aborted upload sends and emits nothing more.
struct UploadTask {
    enum State { running, finished, aborted };
    std::atomic<int> state = running;
    bool end(State how) {
        int expected = running;
        return state.compare_exchange_strong(expected, how);
    }
    bool is_running() const { return state.load() == running; }
};

struct Upload {
    std::string peer_id;
    std::shared_ptr<UploadTask> task;
    std::uint32_t transfer = 0;
    // The next file, read ahead and answered on the link's read loop; empty once settled.
    std::shared_ptr<runtime::UploadAhead> ahead;
};

}  // namespace data
