// The host events of file transfers, shared by downloads, uploads and remote-file
// streams, which report the same members under different names.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "events.h"
#include "files/files.h"

namespace transfer_events {

// Progress of one transfer is reported at most this often, plus once at each end.
inline constexpr std::chrono::milliseconds progress_interval{250};

// "files_offered" / "files_receiving": what an offer holds.
inline Json offer(const char *event, const std::string &peer_id, std::uint32_t transfer,
                  const files::Manifest &manifest) {
    const auto summary = manifest.summary();
    return Json{{"event", event},
                {"peer_id", peer_id},
                {"transfer", transfer},
                {"count", manifest.file_count()},
                {"total_size", manifest.total_size},
                {"name", summary.name},
                {"items", summary.items}};
}

// "files_available": a peer's offer that the host may read on demand.
inline Json available(const std::string &peer_id, const files::Manifest &manifest) {
    return Json{{"event", "files_available"}, {"peer_id", peer_id}, {"manifest", Json(manifest.to_json())}};
}

// "files_sending": how much of an offer went out.
inline Json sending(const std::string &peer_id, std::uint32_t transfer, const files::Summary &summary,
                    std::size_t count, std::uint64_t sent, std::uint64_t total) {
    return Json{
        {"event", "files_sending"}, {"peer_id", peer_id}, {"transfer", transfer}, {"name", summary.name},
        {"items", summary.items},   {"count", count},     {"sent", sent},         {"total", total}};
}

inline Json sending(const std::string &peer_id, std::uint32_t transfer, const files::Manifest &manifest,
                    std::uint64_t sent) {
    return sending(peer_id, transfer, manifest.summary(), manifest.file_count(), sent, manifest.total_size);
}

// "files_progress": how much of an offer came in.
inline Json progress(const std::string &peer_id, std::uint32_t transfer, std::uint64_t received,
                     std::uint64_t total) {
    return Json{{"event", "files_progress"},
                {"peer_id", peer_id},
                {"transfer", transfer},
                {"received", received},
                {"total", total}};
}

// "files_failed", "files_send_ended", "files_stream_ended": a transfer is over.
inline Json ended(const char *event, const std::string &peer_id, std::uint32_t transfer,
                  const std::string &reason) {
    return Json{{"event", event}, {"peer_id", peer_id}, {"transfer", transfer}, {"reason", reason}};
}

}  // namespace transfer_events
