#include "bridge/lease_source.h"

namespace bridge {

Lease::~Lease() { close_handle(nullptr); }

std::optional<std::size_t> Lease::read(std::uint32_t entry, std::uint64_t offset, void *buffer,
                                       std::size_t capacity) {
    std::shared_lock lock(mutex_);
    if (lease_ == nullptr || buffer == nullptr) return std::nullopt;
    std::size_t n = api_.lease_read(lease_, entry, offset, buffer, capacity);
    if (n == static_cast<std::size_t>(-1) || n > capacity) return std::nullopt;
    return n;
}

void Lease::close(const std::string &reason) { close_handle(reason.c_str()); }

void Lease::close_handle(const char *reason) {
    std::unique_lock lock(mutex_);
    if (lease_ == nullptr) return;
    api_.lease_close(lease_, reason);
    lease_ = nullptr;
}

std::shared_ptr<Lease> LeaseSource::open(const std::string &peer_id, std::uint32_t transfer) {
    QxCore *handle = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (handle_ == nullptr) return nullptr;
        handle = handle_;
        ++opening_;
    }
    QxFileLease *lease = api_.open_remote_files(handle, peer_id.c_str(), transfer);
    {
        std::lock_guard lock(mutex_);
        --opening_;
    }
    idle_.notify_all();
    if (lease == nullptr) return nullptr;
    return std::make_shared<Lease>(api_, lease);
}

void LeaseSource::revoke() {
    QxCore *taken = nullptr;
    {
        std::lock_guard lock(mutex_);
        taken = handle_;
        handle_ = nullptr;
    }
    if (taken == nullptr) return;
    api_.revoke_file_streams(taken);
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return opening_ == 0; });
}

}  // namespace bridge
