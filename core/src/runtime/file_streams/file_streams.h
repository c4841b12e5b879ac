// The remote-file streams' state: peers' offers this device may read on demand, the
// leases peers hold on this device's offer (owner side), the leases this device's
// application holds on peers' offers (reader side) with their reads in flight, and the
// bound on owner-side reads. Runtime sends, reports and closes; this keeps the records.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/file_streams/stream_leases.h"

namespace runtime {

class FileStreams {
public:
    using SourceKey = std::pair<std::uint64_t, std::uint64_t>;  // session id, lease id

    // A number for a new lease's job, random and used by no lease nor by `taken_elsewhere`.
    std::uint32_t new_job(const std::function<bool(std::uint32_t)> &taken_elsewhere) const;

    // Peers' offers read on demand, one per session.
    void offered(std::uint64_t session_id, std::shared_ptr<const files::Manifest> manifest) {
        offers_[session_id] = std::move(manifest);
    }
    // The offer of `transfer` from a session `from` accepts, or none.
    std::optional<std::pair<std::uint64_t, std::shared_ptr<const files::Manifest>>>
    find_offer(std::uint32_t transfer, const std::function<bool(std::uint64_t session_id)> &from) const;
    // The peer withdrew its offer: whether it was the session's current one.
    bool withdraw_offer(std::uint64_t session_id, std::uint32_t transfer);
    void forget_offer(std::uint64_t session_id) { offers_.erase(session_id); }
    void forget_offers() { offers_.clear(); }

    // Owner side. Why a peer may not open this lease now; empty when it may.
    std::string open_refusal(std::uint64_t session_id, std::uint64_t lease_id) const;
    void open_source(std::uint64_t session_id, std::uint64_t lease_id, file_streams::SourceLease lease) {
        sources_.emplace(SourceKey{session_id, lease_id}, std::move(lease));
    }
    const file_streams::SourceLease *source(std::uint64_t session_id, std::uint64_t lease_id) const;
    // A read on the lease: it is active now. The lease, or none when it ended.
    const file_streams::SourceLease *touch_source(std::uint64_t session_id, std::uint64_t lease_id,
                                                  Instant now);
    // A read's bytes were sent: the bytes sent of the lease's offer so far, when due for a report.
    std::optional<std::uint64_t> source_sent(std::uint64_t session_id, std::uint64_t lease_id,
                                             std::uint32_t entry, std::uint64_t offset, std::uint64_t length,
                                             Instant now);
    // Ends the lease (its reads in flight give up) and hands it over; none when it had ended.
    std::optional<file_streams::SourceLease> end_source(std::uint64_t session_id, std::uint64_t lease_id);
    std::vector<SourceKey> sources_where(
        const std::function<bool(std::uint64_t session_id, const file_streams::SourceLease &)> &which) const;
    // A permit for one owner-side read, or none when as many run as may.
    std::unique_ptr<file_streams::ReadPermits::Permit> take_read_permit() const {
        return permits_.try_take();
    }
    int read_permits_available() const { return permits_.available(); }

    // Reader side.
    bool clients_full() const { return clients_.size() >= file_streams::max_leases; }
    std::size_t client_count() const { return clients_.size(); }
    void open_client(std::uint64_t lease_id, file_streams::ClientLease lease) {
        clients_.insert_or_assign(lease_id, std::move(lease));
    }
    const file_streams::ClientLease *client(std::uint64_t lease_id) const;
    // A read on the lease goes out: it is active now.
    void touch_client(std::uint64_t lease_id, Instant now);
    // The peer opened the lease: the reply its open waits on, taken from it; none when
    // the lease ended or its open was answered already.
    std::optional<chan::Reply<Status>> take_open_reply(std::uint64_t lease_id);
    // Answers the lease's open and its reads in flight with `reason` and hands the lease
    // over; none when it had ended.
    std::optional<file_streams::ClientLease> end_client(std::uint64_t lease_id, const std::string &reason);
    std::vector<std::uint64_t>
    clients_where(const std::function<bool(const file_streams::ClientLease &)> &which) const;

    bool reads_full() const { return reads_.size() >= file_streams::max_reads; }
    bool reads_pending() const { return !reads_.empty(); }
    void add_read(std::uint64_t read_id, file_streams::PendingRead read) {
        reads_.insert_or_assign(read_id, std::move(read));
    }
    void cancel_read(std::uint64_t read_id) { reads_.erase(read_id); }
    // The read answered on this session, taken from those in flight; none when it is no
    // read of a lease on that session.
    std::optional<file_streams::PendingRead> take_read(std::uint64_t read_id, std::uint64_t session_id);
    // A read's bytes arrived: the bytes received of the lease's offer so far, when due for a report.
    std::optional<std::uint64_t> client_received(std::uint64_t lease_id, std::uint32_t entry,
                                                 std::uint64_t offset, std::uint64_t length, Instant now);

    // Expiry: reader leases whose open went unanswered or that sat idle, owner leases idle,
    // and the leases of reads unanswered too long.
    std::vector<std::uint64_t> expired_clients(Instant now) const;
    std::vector<SourceKey> expired_sources(Instant now) const;
    std::vector<std::uint64_t> stale_reads(Instant now) const;

private:
    std::map<std::uint64_t, std::shared_ptr<const files::Manifest>> offers_;
    std::map<SourceKey, file_streams::SourceLease> sources_;
    std::map<std::uint64_t, file_streams::ClientLease> clients_;
    std::map<std::uint64_t, file_streams::PendingRead> reads_;
    file_streams::ReadPermits permits_{static_cast<int>(file_streams::max_reads)};
};

}  // namespace runtime
