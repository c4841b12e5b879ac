// The one download at a time: a peer's offered files land in the download folder, one
// file after the other, written by the disk-writer thread; every failure ends the
// download with a reason that the peer and the host both learn.
#include <system_error>

#include "files/names.h"
#include "files/writer.h"
#include "reason_texts.h"
#include "runtime/data/transfer_events.h"
#include "runtime/runtime.h"
#include "runtime/state.h"
#include "text.h"

namespace runtime {
namespace {

Json download_event(const char *name, const data::Download &d) {
    return transfer_events::offer(name, d.peer_id, d.manifest.transfer, d.manifest);
}

// "file://" and the path with every byte outside the unreserved set percent-encoded.
std::string file_url(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '/' || c == ':' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The entries mapped to paths inside the download folder, or the reason they cannot be.
Result<data::DownloadPlan> map_entries(const std::filesystem::path &folder, const files::Manifest &manifest) {
    data::DownloadPlan out;
    std::vector<std::pair<std::string, std::string>> tops;  // peer's top-level name, name chosen here
    for (const auto &entry : manifest.entries) {
        auto safe = files::sanitize(entry.path);
        if (!safe) return fail("unsafe file name");
        const auto slash = safe->find('/');
        const std::string top = safe->substr(0, slash);
        const std::string rest = slash == std::string::npos ? "" : safe->substr(slash);
        if (top.empty()) return fail("empty path");
        auto known = std::find_if(tops.begin(), tops.end(), [&](const auto &t) { return t.first == top; });
        std::string chosen;
        if (known != tops.end()) {
            chosen = known->second;
        } else {
            if (!text::is_valid_utf8(top)) return fail("unsupported name");
            chosen = files::unique_child(folder, top).filename().string();
            tops.emplace_back(top, chosen);
            out.roots.push_back(folder / chosen);
        }
        std::string target = chosen + rest;
        // Sanitized components cannot climb out; checked all the same.
        if (!files::relative_components(target)) return fail("path escapes the download directory");
        out.targets.push_back(std::move(target));
    }
    return out;
}

}  // namespace

}  // namespace runtime

namespace data {

Result<DownloadPlan> plan_download(const model::CoreConfig &config, const files::Manifest &manifest) {
    if (!config.download_directory) return fail("no download directory");
    const std::filesystem::path folder(*config.download_directory);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    return runtime::map_entries(folder, manifest);
}

}  // namespace data

namespace runtime {

void Runtime::start_download(std::uint64_t session_id, const std::string &peer_id, files::Manifest manifest,
                             std::vector<clipboard::ClipboardFormat> formats) {
    if (transfers_.download()) end_download(reason::text::replaced_by_newer_copy, true, false);
    auto plan = data::plan_download(*config, manifest);
    start_download(session_id, peer_id, std::move(manifest), std::move(formats), std::move(plan));
}

void Runtime::start_download(std::uint64_t session_id, const std::string &peer_id, files::Manifest manifest,
                             std::vector<clipboard::ClipboardFormat> formats,
                             Result<data::DownloadPlan> mapping) {
    if (transfers_.download()) end_download(reason::text::replaced_by_newer_copy, true, false);
    if (!mapping) {
        events.emit_value(
            transfer_events::ended("files_failed", peer_id, manifest.transfer, mapping.error()));
        return;
    }

    const bool accepted = !config->on_demand_files && config->max_auto_receive_bytes > 0 &&
                          manifest.total_size <= config->max_auto_receive_bytes;
    data::Download d;
    d.peer_id = peer_id;
    d.manifest = std::move(manifest);
    d.targets = std::move(mapping->targets);
    d.roots = std::move(mapping->roots);
    d.formats = std::move(formats);
    d.last_progress = now();
    d.clipboard_generation = clipboard_sync_.generation();
    d.session = session_id;
    d.accepted = accepted;
    const data::Download &started = transfers_.start_download(std::move(d));
    if (!accepted) {
        events.emit_value(download_event("files_offered", started));
        return;
    }
    announce_receiving();
    advance_download();
}

void Runtime::announce_receiving() {
    if (const auto *d = transfers_.download()) events.emit_value(download_event("files_receiving", *d));
}

void Runtime::accept_files(std::uint32_t transfer) {
    if (!transfers_.accept_download(transfer)) return;
    announce_receiving();
    advance_download();
}

void Runtime::advance_download() {
    const std::filesystem::path folder(config->download_directory.value_or("."));
    const data::NextFile next = transfers_.open_next_file(folder, connection_events);
    switch (next.step) {
    case data::NextFile::none:
    case data::NextFile::finishing: return;
    case data::NextFile::failed: return end_download(next.error, true, false);
    case data::NextFile::finished: return finish_download();
    case data::NextFile::request: {
        const data::Download &d = *transfers_.download();
        if (!stream_send(d.session, protocol::FileRequest{d.manifest.transfer,
                                                          static_cast<std::uint32_t>(d.next_entry), 0}))
            return end_download(reason::text::connection_lost, false, false);
        break;
    }
    case data::NextFile::requested: break;
    }
    arm_follow_up();
}

void Runtime::arm_follow_up() {
    const data::Download *d = transfers_.download();
    if (!d) return;
    const DataLink *link = data_link(d->session);
    transport::ChunkFollowUp *follow_up = link ? link->connection.follow_up.get() : nullptr;
    const std::optional<std::uint64_t> next = transfers_.arm_request_ahead(follow_up != nullptr);
    if (!follow_up) return;
    if (!next) {
        follow_up->disarm();
        return;
    }
    const auto transfer = d->manifest.transfer;
    follow_up->arm(transfer, static_cast<std::uint32_t>(d->next_entry),
                   d->manifest.entries[d->next_entry].size,
                   protocol::FileRequest{transfer, static_cast<std::uint32_t>(*next), 0});
}

void Runtime::disarm_follow_up(std::uint64_t session_id) {
    const DataLink *link = data_link(session_id);
    if (link && link->connection.follow_up) link->connection.follow_up->disarm();
}

void Runtime::file_chunk(std::uint64_t session_id, protocol::FileChunk chunk, transport::Permit permit) {
    const std::uint32_t entry = chunk.entry;
    const auto written = transfers_.write_chunk(session_id, std::move(chunk), std::move(permit), now());
    if (!written) return;
    if (!written->error.empty()) return end_download(written->error, true, false);
    const data::Download &d = *transfers_.download();
    if (written->progress)
        events.emit_value(
            transfer_events::progress(d.peer_id, d.manifest.transfer, d.received, d.manifest.total_size));
    if (!written->complete) return;
    bool requested_ahead = false;
    if (d.armed_next) {
        const DataLink *link = data_link(d.session);
        requested_ahead = link && link->connection.follow_up &&
                          link->connection.follow_up->take_sent(d.manifest.transfer, entry);
    }
    transfers_.file_received(requested_ahead);
    advance_download();
}

void Runtime::finish_download() {
    auto taken = transfers_.take_download();
    if (!taken) return;
    data::Download d = std::move(*taken);
    disarm_follow_up(d.session);
    Json paths = Json::array();
    std::string uris;
    for (const auto &root : d.roots) {
        paths.push_back(text::to_valid_utf8(root.string()));
        if (!uris.empty()) uris += "\r\n";
        uris += file_url(root.string());
    }
    events.emit_value(Json{{"event", "files_received"},
                           {"peer_id", d.peer_id},
                           {"transfer", d.manifest.transfer},
                           {"paths", paths}});
    if (!clipboard_sync_.is_current(d.clipboard_generation)) return;
    auto clip = std::make_shared<clipboard::Clipboard>();
    clip->formats.push_back(
        clipboard::ClipboardFormat{files::uri_list_mime, Bytes(uris.begin(), uris.end())});
    for (auto &f : d.formats) clip->formats.push_back(std::move(f));
    // The formats may be megabytes: they are rendered off the main loop, and a clipboard
    // that changes meanwhile is newer than these.
    const std::uint64_t generation = clipboard_sync_.generation();
    clipboard_job([clip, peer_id = d.peer_id, transfer = d.manifest.transfer, generation] {
        std::string text = events::render(Json{{"event", "clipboard"},
                                               {"peer_id", peer_id},
                                               {"transfer", transfer},
                                               {"formats", clip->to_json()}});
        return std::function<void(Runtime &)>([text = std::move(text), generation](Runtime &rt) {
            if (rt.clipboard_sync_.is_current(generation)) rt.events.on_event(text);
        });
    });
}

void Runtime::end_download(const std::string &reason, bool notify_peer, bool writer_stopped) {
    auto taken = transfers_.take_download();
    if (!taken) return;
    data::Download d = std::move(*taken);
    disarm_follow_up(d.session);
    if (notify_peer) stream_send(d.session, protocol::TransferEnd{d.manifest.transfer, reason});
    Json failed = transfer_events::ended("files_failed", d.peer_id, d.manifest.transfer, reason);
    // Nothing was made for an offer never accepted: names free then may be the user's now.
    if (!d.accepted) d.roots.clear();
    if (d.writer && !writer_stopped) {
        d.writer->stop();
        transfers_.hold_failure(PendingFailure{d.writer->id, std::move(failed), std::move(d.roots)});
    } else {
        events.emit_value(std::move(failed));
        remove_empty_folders(std::move(d.roots));
    }
    // Dropping the writer closes its queue, so a waiting writer ends at once.
}

void Runtime::remove_empty_folders(std::vector<std::filesystem::path> roots) {
    // Only folders that hold nothing go; files already received stay.
    blocking([roots = std::move(roots)] {
        for (const auto &root : roots) files::remove_empty_folders(root);
    });
}

void Runtime::disk_done(ConnectionEvent::DiskDone done) {
    if (auto failure = transfers_.take_failure(done.writer_id)) {
        events.emit_value(std::move(failure->event));
        remove_empty_folders(std::move(failure->roots));
        return;
    }
    const data::Download *d = transfers_.download();
    if (!d || !d->writer || d->writer->id != done.writer_id) return;
    if (done.error) return end_download(*done.error, true, true);
    transfers_.roots_renamed(done.renamed);
    if (d->all_requested) finish_download();
}

void Runtime::transfer_ended(std::uint64_t link_id, std::uint64_t session_id,
                             const protocol::TransferEnd &end) {
    if (transfers_.downloads_from(session_id) && transfers_.download()->manifest.transfer == end.transfer)
        end_download(end.reason, false, false);
    if (const auto *upload = transfers_.upload(link_id); upload && upload->transfer == end.transfer)
        end_upload(link_id, end.reason);
}

void Runtime::cancel_files(std::uint32_t transfer) {
    close_client_streams([&](const file_streams::ClientLease &lease) { return lease.job == transfer; },
                         reason::text::cancelled, true);
    close_source_streams(
        [&](std::uint64_t, const file_streams::SourceLease &lease) { return lease.job == transfer; },
        reason::text::cancelled, true);

    if (const auto *d = transfers_.download(); d && d->manifest.transfer == transfer)
        end_download(reason::text::cancelled, true, false);

    for (auto link : transfers_.settle_uploads(transfer)) {
        if (const DataLink *l = data_links_.find(link))
            (void)l->connection.control.send(protocol::TransferEnd{transfer, reason::text::cancelled});
        end_upload(link, reason::text::cancelled);
    }
}

}  // namespace runtime
