#include "bridge/lease_source.h"

namespace bridge {

std::size_t FileLease::read(std::uint32_t entry, std::uint64_t offset, void *buffer, std::size_t capacity)
{
    std::lock_guard lock(mutex_);
    if (lease_ == nullptr)
        return 0;
    return api_.lease_read(lease_, entry, offset, buffer, capacity);
}

void FileLease::close(const std::optional<std::string> &reason)
{
    std::lock_guard lock(mutex_);
    if (lease_ == nullptr)
        return;
    api_.lease_close(lease_, reason ? reason->c_str() : nullptr);
    lease_ = nullptr;
}

std::unique_ptr<FileLease> LeaseSource::open(const std::string &peer_id, std::uint32_t transfer)
{
    QxCore *handle = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (handle_ == nullptr)
            return nullptr;
        handle = handle_;
        ++opening_;
    }
    QxFileLease *lease = api_.open_remote_files(handle, peer_id.c_str(), transfer);
    {
        std::lock_guard lock(mutex_);
        --opening_;
    }
    idle_.notify_all();
    if (lease == nullptr)
        return nullptr;
    return std::make_unique<FileLease>(api_, lease);
}

void LeaseSource::revoke()
{
    QxCore *taken = nullptr;
    {
        std::lock_guard lock(mutex_);
        taken = handle_;
        handle_ = nullptr;
    }
    if (taken != nullptr)
        api_.revoke_file_streams(taken);
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return opening_ == 0; });
}

} // namespace bridge
