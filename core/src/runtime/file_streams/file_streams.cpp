#include "runtime/file_streams/file_streams.h"
#include "runtime/map_access.h"

#include "runtime/data/transfer_events.h"
#include "runtime/runtime.h"

namespace runtime {

using namespace file_streams;

std::uint32_t FileStreams::new_job(const std::function<bool(std::uint32_t)> &taken_elsewhere) const {
    auto taken = [&](std::uint32_t n) {
        for (const auto &[key, lease] : sources_)
            if (lease.job == n) return true;
        for (const auto &[id, lease] : clients_)
            if (lease.job == n) return true;
        return taken_elsewhere(n);
    };
    std::uint32_t n;
    do n = static_cast<std::uint32_t>(random_u64());
    while (taken(n));
    return n;
}

std::optional<std::pair<std::uint64_t, std::shared_ptr<const files::Manifest>>>
FileStreams::find_offer(std::uint32_t transfer, const std::function<bool(std::uint64_t)> &from) const {
    for (const auto &[id, offered] : offers_)
        if (offered->transfer == transfer && from(id)) return std::pair{id, offered};
    return std::nullopt;
}

bool FileStreams::withdraw_offer(std::uint64_t session_id, std::uint32_t transfer) {
    auto it = offers_.find(session_id);
    if (it == offers_.end() || it->second->transfer != transfer) return false;
    offers_.erase(it);
    return true;
}

std::string FileStreams::open_refusal(std::uint64_t session_id, std::uint64_t lease_id) const {
    if (sources_.contains({session_id, lease_id})) return "duplicate file operation";
    if (sources_.size() >= max_leases) return "too many file operations";
    return {};
}

const SourceLease *FileStreams::source(std::uint64_t session_id, std::uint64_t lease_id) const {
    return find_in(sources_, SourceKey{session_id, lease_id});
}

const SourceLease *FileStreams::touch_source(std::uint64_t session_id, std::uint64_t lease_id, Instant now) {
    auto it = sources_.find({session_id, lease_id});
    if (it == sources_.end()) return nullptr;
    it->second.last_activity = now;
    return &it->second;
}

std::optional<std::uint64_t> FileStreams::source_sent(std::uint64_t session_id, std::uint64_t lease_id,
                                                      std::uint32_t entry, std::uint64_t offset,
                                                      std::uint64_t length, Instant now) {
    auto it = sources_.find({session_id, lease_id});
    if (it == sources_.end()) return std::nullopt;
    SourceLease &lease = it->second;
    if (entry >= lease.sent.size()) return std::nullopt;
    lease.sent[entry].add(offset, length);
    const std::uint64_t sent = total_of(lease.sent);
    if (now - lease.last_progress < transfer_events::progress_interval &&
        sent != lease.offer->manifest.total_size)
        return std::nullopt;
    lease.last_progress = now;
    return sent;
}

std::optional<SourceLease> FileStreams::end_source(std::uint64_t session_id, std::uint64_t lease_id) {
    auto node = sources_.extract({session_id, lease_id});
    if (node.empty()) return std::nullopt;
    node.mapped().cancelled->store(true);
    return std::move(node.mapped());
}

std::vector<FileStreams::SourceKey>
FileStreams::sources_where(const std::function<bool(std::uint64_t, const SourceLease &)> &which) const {
    std::vector<SourceKey> picked;
    for (const auto &[key, lease] : sources_)
        if (which(key.first, lease)) picked.push_back(key);
    return picked;
}

const ClientLease *FileStreams::client(std::uint64_t lease_id) const { return find_in(clients_, lease_id); }

void FileStreams::touch_client(std::uint64_t lease_id, Instant now) {
    if (ClientLease *lease = find_in(clients_, lease_id)) lease->last_activity = now;
}

std::optional<chan::Reply<Status>> FileStreams::take_open_reply(std::uint64_t lease_id) {
    ClientLease *lease = find_in(clients_, lease_id);
    if (!lease || !lease->open_reply) return std::nullopt;
    return std::exchange(lease->open_reply, std::nullopt);
}

std::optional<ClientLease> FileStreams::end_client(std::uint64_t lease_id, const std::string &reason) {
    auto node = clients_.extract(lease_id);
    if (node.empty()) return std::nullopt;
    ClientLease &lease = node.mapped();
    if (lease.open_reply) lease.open_reply->answer(fail(reason));
    for (auto it = reads_.begin(); it != reads_.end();) {
        if (it->second.lease == lease_id) {
            it->second.reply.answer(fail(reason));
            it = reads_.erase(it);
        } else {
            ++it;
        }
    }
    return std::move(lease);
}

std::vector<std::uint64_t>
FileStreams::clients_where(const std::function<bool(const ClientLease &)> &which) const {
    std::vector<std::uint64_t> picked;
    for (const auto &[id, lease] : clients_)
        if (which(lease)) picked.push_back(id);
    return picked;
}

std::optional<PendingRead> FileStreams::take_read(std::uint64_t read_id, std::uint64_t session_id) {
    auto it = reads_.find(read_id);
    if (it == reads_.end()) return std::nullopt;
    auto lease = clients_.find(it->second.lease);
    if (lease == clients_.end() || lease->second.session != session_id) return std::nullopt;
    PendingRead read = std::move(it->second);
    reads_.erase(it);
    return read;
}

std::optional<std::uint64_t> FileStreams::client_received(std::uint64_t lease_id, std::uint32_t entry,
                                                          std::uint64_t offset, std::uint64_t length,
                                                          Instant now) {
    ClientLease *lease = find_in(clients_, lease_id);
    if (!lease) return std::nullopt;
    lease->received[entry].add(offset, length);
    const std::uint64_t received = total_of(lease->received);
    if (now - lease->last_progress < transfer_events::progress_interval &&
        received != lease->manifest->total_size)
        return std::nullopt;
    lease->last_progress = now;
    return received;
}

std::vector<std::uint64_t> FileStreams::expired_clients(Instant now) const {
    return clients_where([&](const ClientLease &lease) {
        const auto limit =
            lease.open_reply ? std::chrono::seconds(answer_wait) : std::chrono::seconds(lease_idle);
        return now - lease.last_activity > limit;
    });
}

std::vector<FileStreams::SourceKey> FileStreams::expired_sources(Instant now) const {
    return sources_where(
        [&](std::uint64_t, const SourceLease &lease) { return now - lease.last_activity > lease_idle; });
}

std::vector<std::uint64_t> FileStreams::stale_reads(Instant now) const {
    std::vector<std::uint64_t> stale;
    for (const auto &[id, read] : reads_)
        if (now - read.started > answer_wait) stale.push_back(read.lease);
    return stale;
}

}  // namespace runtime
