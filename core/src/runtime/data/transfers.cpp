#include "runtime/data/transfers.h"

#include <algorithm>

#include "files/writer.h"
#include "reason_texts.h"
#include "runtime/data/transfer_events.h"
#include "runtime/runtime.h"

namespace runtime {

void Transfers::withdraw_offer() {
    for (auto &[link, upload] : uploads_) settle_upload(upload);
    offer_sessions_.clear();
    local_offer_.reset();
}

bool Transfers::accept_download(std::uint32_t transfer) {
    if (!download_ || download_->manifest.transfer != transfer || download_->accepted) return false;
    download_->accepted = true;
    return true;
}

data::NextFile Transfers::open_next_file(const std::filesystem::path &folder,
                                         const ConnectionEventSender &events) {
    if (!download_) return {};
    data::Download &d = *download_;
    while (d.next_entry < d.manifest.entries.size()) {
        const auto &entry = d.manifest.entries[d.next_entry];
        const std::string &target = d.targets[d.next_entry];
        if (entry.dir) {
            if (auto made = files::create_folders(folder, target); !made)
                return {data::NextFile::failed, made.error()};
            ++d.next_entry;
            continue;
        }
        if (!d.writer) {
            auto writer = data::DiskWriter::spawn(events);
            if (!writer) return {data::NextFile::failed, writer.error()};
            d.writer = std::move(*writer);
        }
        d.writer->send(data::DiskJob{data::DiskJob::Open{folder, target, entry.size, random_u64()}});
        d.file_received = 0;
        if (entry.size == 0) {
            ++d.next_entry;
            continue;
        }
        if (d.sent_ahead == d.next_entry) {
            d.sent_ahead.reset();
            return {data::NextFile::requested, {}};
        }
        return {data::NextFile::request, {}};
    }
    d.all_requested = true;
    if (!d.writer) return {data::NextFile::finished, {}};
    d.writer->send(data::DiskJob{data::DiskJob::Finish{}});
    return {data::NextFile::finishing, {}};
}

std::optional<std::uint64_t> Transfers::arm_request_ahead(bool link_follows_up) {
    if (!download_) return std::nullopt;
    data::Download &d = *download_;
    d.armed_next.reset();
    d.sent_ahead.reset();
    if (!link_follows_up) return std::nullopt;
    const auto &entries = d.manifest.entries;
    for (std::uint64_t i = d.next_entry + 1; i < entries.size(); ++i) {
        if (entries[i].dir || entries[i].size == 0) continue;
        d.armed_next = i;
        return i;
    }
    return std::nullopt;
}

std::optional<data::ChunkWritten> Transfers::write_chunk(std::uint64_t session_id,
                                                         protocol::FileChunk &&chunk,
                                                         transport::Permit &&permit, Instant now) {
    if (!download_) return std::nullopt;
    data::Download &d = *download_;
    if (d.session != session_id || d.manifest.transfer != chunk.transfer || chunk.entry != d.next_entry ||
        !d.accepted)
        return std::nullopt;
    const std::uint64_t expected =
        d.next_entry < d.manifest.entries.size() ? d.manifest.entries[d.next_entry].size : 0;
    if (chunk.offset != d.file_received) return data::ChunkWritten{reason::text::file_chunk_out_of_order};
    if (chunk.data.size() > expected || chunk.offset > expected - chunk.data.size())
        return data::ChunkWritten{reason::text::file_larger_than_announced};
    if (!d.writer) return std::nullopt;
    const std::uint64_t length = chunk.data.size();
    d.writer->send(
        data::DiskJob{data::DiskJob::Chunk{std::move(chunk.data), chunk.offset, std::move(permit)}});
    d.file_received += length;
    d.received += length;
    data::ChunkWritten written;
    written.complete = d.file_received >= expected;
    if (now - d.last_progress >= transfer_events::progress_interval || written.complete) {
        d.last_progress = now;
        written.progress = true;
    }
    return written;
}

void Transfers::file_received(bool requested_ahead) {
    if (!download_) return;
    data::Download &d = *download_;
    if (requested_ahead) d.sent_ahead = d.armed_next;
    d.armed_next.reset();
    ++d.next_entry;
}

void Transfers::roots_renamed(const std::vector<std::pair<std::string, std::string>> &renamed) {
    if (!download_) return;
    for (auto &root : download_->roots)
        for (const auto &[meant, written] : renamed)
            if (root.filename() == meant) root.replace_filename(written);
}

std::vector<std::uint64_t> Transfers::settle_uploads(std::uint32_t transfer) {
    std::vector<std::uint64_t> running;
    for (auto &[link_id, upload] : uploads_) {
        if (upload.transfer != transfer) continue;
        settle_upload(upload);
        if (upload.task->is_running()) running.push_back(link_id);
    }
    return running;
}

std::optional<PendingFailure> Transfers::take_failure(std::uint64_t writer) {
    auto pending = std::find_if(pending_failures_.begin(), pending_failures_.end(),
                                [&](const auto &p) { return p.writer == writer; });
    if (pending == pending_failures_.end()) return std::nullopt;
    PendingFailure failure = std::move(*pending);
    pending_failures_.erase(pending);
    return failure;
}

}  // namespace runtime
