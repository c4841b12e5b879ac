#include "runtime/data/transfers.h"

#include <algorithm>

namespace runtime {

void Transfers::withdraw_offer() {
    for (auto &[link, upload] : uploads_) settle_upload(upload);
    offer_sessions_.clear();
    local_offer_.reset();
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
