// Whole-file transfers: the files this device offers, the one download it receives at a
// time, and the uploads it serves, one per data link.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "clipboard.h"
#include "events.h"
#include "files/disk_writer.h"
#include "files/files.h"
#include "model.h"
#include "protocol/protocol.h"
#include "result.h"
#include "runtime/clock.h"
#include "runtime/map_access.h"
#include "transport/transport.h"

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

// What the download asks for once it moved on to its next file.
struct NextFile {
    enum Step {
        none,       // no download runs
        failed,     // it cannot go on, for `error`
        request,    // the file is to be requested from the peer
        requested,  // the data link's read loop requested it already
        finished,   // every file is on disk
        finishing,  // the writer finishes the last file
    };
    Step step = none;
    std::string error;
};

// What a chunk of the file being received did to the download.
struct ChunkWritten {
    // Why the download fails; empty when the chunk went to the writer.
    std::string error;
    // A progress report is due.
    bool progress = false;
    // The file is whole.
    bool complete = false;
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

namespace runtime {

// The end of a download whose writer was still running: reported, and its empty folders
// removed, once the writer has stopped and taken its temporary file away.
struct PendingFailure {
    std::uint64_t writer = 0;
    Json event;
    std::vector<std::filesystem::path> roots;
};

class Transfers {
public:
    // The files this device offers: numbered from 1, and the sessions sent a snapshot
    // while the offer was set, which alone may ask for its files.
    std::uint32_t next_offer() { return ++offer_counter_; }
    const std::shared_ptr<const files::Offer> &local_offer() const { return local_offer_; }
    void set_local_offer(std::shared_ptr<const files::Offer> offer) { local_offer_ = std::move(offer); }
    void offered_to(std::uint64_t session_id) {
        if (local_offer_) offer_sessions_.insert(session_id);
    }
    const std::set<std::uint64_t> &offer_sessions() const { return offer_sessions_; }
    // Whether the session may read the files of the offer with this number.
    bool offered(std::uint64_t session_id, std::uint32_t transfer) const {
        return local_offer_ && local_offer_->manifest.transfer == transfer &&
               offer_sessions_.contains(session_id);
    }
    // The offer goes with the snapshot it was part of: its files are no longer answered
    // ahead, uploads already running go on.
    void withdraw_offer();
    // Whether the offer or the download goes by this number.
    bool numbered(std::uint32_t transfer) const {
        return (download_ && download_->manifest.transfer == transfer) ||
               (local_offer_ && local_offer_->manifest.transfer == transfer);
    }

    // The one download at a time; nullptr when none runs.
    const data::Download *download() const { return download_ ? &*download_ : nullptr; }
    bool downloads_from(std::uint64_t session_id) const {
        return download_ && download_->session == session_id;
    }
    const data::Download &start_download(data::Download d) { return download_.emplace(std::move(d)); }
    // The download's record as it ends; none when none ran.
    std::optional<data::Download> take_download() { return std::exchange(download_, std::nullopt); }
    // The download of `transfer` waited for the user's word and is accepted now; false
    // when no such download waited.
    bool accept_download(std::uint32_t transfer);
    // Moves the download on to the next file to receive: makes the folders on the way in
    // `folder` and opens the file on the download's writer, started on `events` when it
    // has none. Once every file was asked for, has the writer finish.
    data::NextFile open_next_file(const std::filesystem::path &folder, const ConnectionEventSender &events);
    // Forgets which request went ahead on the data link and, when `link_follows_up` (the
    // link can send one when the current file ends), picks the next file to request so:
    // its entry, or none when the current file is the last one to request.
    std::optional<std::uint64_t> arm_request_ahead(bool link_follows_up);
    // A chunk from `session_id` for the file being received goes to the writer. None when
    // it is none of the download's (or the download has no writer).
    std::optional<data::ChunkWritten> write_chunk(std::uint64_t session_id, protocol::FileChunk &&chunk,
                                                  transport::Permit &&permit, Instant now);
    // The file being received is whole: the download goes on with the next entry, whose
    // request the data link sent ahead when `requested_ahead`.
    void file_received(bool requested_ahead);
    // The writer gave top-level items other names than planned (meant, written), as the
    // planned ones were taken meanwhile: they are reported under the names they got.
    void roots_renamed(const std::vector<std::pair<std::string, std::string>> &renamed);

    // Uploads by data-link connection id.
    const data::Upload *upload(std::uint64_t link_id) const { return find_in(uploads_, link_id); }
    void set_upload(std::uint64_t link_id, data::Upload upload) { uploads_[link_id] = std::move(upload); }
    std::optional<data::Upload> take_upload(std::uint64_t link_id) { return take_from(uploads_, link_id); }
    // Settles the uploads of `transfer`: the links whose upload still runs.
    std::vector<std::uint64_t> settle_uploads(std::uint32_t transfer);
    // Stops answering the link's requests on its read loop and takes over the upload that
    // was last started there, so that the record is the link's current upload again.
    static void settle_upload(data::Upload &upload);

    // A download or an upload is running.
    bool busy() const { return download_ || !uploads_.empty(); }

    // "files_failed" events of ended downloads, held until their writer has stopped.
    void hold_failure(PendingFailure failure) { pending_failures_.push_back(std::move(failure)); }
    // The failure held for this writer, which stopped now; none when none was held.
    std::optional<PendingFailure> take_failure(std::uint64_t writer);

private:
    std::uint32_t offer_counter_ = 0;
    std::shared_ptr<const files::Offer> local_offer_;
    std::set<std::uint64_t> offer_sessions_;
    std::optional<data::Download> download_;
    std::map<std::uint64_t, data::Upload> uploads_;
    std::vector<PendingFailure> pending_failures_;
};

}  // namespace runtime
