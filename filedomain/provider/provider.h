// The FUSE low-level file system over the provider's logic: inode numbers for item
// identifiers, attributes from items, directory snapshots from the folder enumerator,
// reads through the content cache, and the working-set refresh on "signal".
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "content_cache.h"
#include "extension.h"

struct fuse_session;

namespace fileprovider {

// The extended attribute the helper tool sets on the mount's root to say that clips were
// published or retired.
inline constexpr const char *signal_attribute = "user.mavrole.signal";

class Provider {
public:
    Provider(std::shared_ptr<Extension> extension, std::unique_ptr<ContentCache> cache);
    ~Provider();

    // Mounts, optionally detaches from the terminal, serves until unmounted or signalled.
    int run(const std::string &mountpoint, bool foreground);

    // Public for the C callbacks.
    std::uint64_t inode(const std::string &identifier);
    std::optional<std::string> identifier(std::uint64_t ino);
    void refresh();

    std::shared_ptr<Extension> extension;
    std::unique_ptr<ContentCache> cache;
    fuse_session *session = nullptr;

private:
    void notifier();
    std::mutex lock_;
    std::unordered_map<std::uint64_t, std::string> names_;
    std::unordered_map<std::string, std::uint64_t> inodes_;
    std::uint64_t next_ = 2;
    std::mutex refresh_lock_;
    std::string anchor_;
    // Kernel cache invalidations run on their own thread: never inside a request.
    std::mutex queue_lock_;
    std::condition_variable queued_;
    std::deque<std::pair<std::uint64_t, std::string>> queue_;
    bool stopping_ = false;
    std::thread notifier_;
};

}  // namespace fileprovider
