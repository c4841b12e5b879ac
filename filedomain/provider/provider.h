// The FUSE low-level file system over the provider's logic: inode numbers for item
// identifiers, attributes from items, directory snapshots from the folder enumerator,
// reads through the content cache, and the working-set refresh on "signal".
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/types.h>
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
    // Once the mount has left this mount namespace (unmounted, or detached lazily), it
    // serves only the files and folders still held open through it, then ends.
    int run(const std::string &mountpoint, bool foreground);

    // Public for the C callbacks.
    std::uint64_t inode(const std::string &identifier);
    std::optional<std::string> identifier(std::uint64_t ino);
    void refresh();
    // A file or folder opened, or released, through the mount.
    void opened() { open_.fetch_add(1); }
    void closed();
    // The process mask the modes of files and folders are shown under.
    mode_t mask() const { return mask_; }

    std::shared_ptr<Extension> extension;
    std::unique_ptr<ContentCache> cache;
    fuse_session *session = nullptr;

private:
    int serve(const std::string &mountpoint, bool foreground);
    void notifier();
    mode_t mask_ = 022;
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
    // The watcher ends the loop once the mount has left this namespace and nothing is
    // held open; it is woken through wake_ (an eventfd).
    void watcher();
    void wake();
    dev_t device_ = 0;
    int wake_ = -1;
    std::atomic<long> open_{0};
    std::atomic<bool> loop_ended_{false};
    std::atomic<bool> ended_by_watcher_{false};
    pthread_t loop_thread_{};
    std::thread watcher_;
};

}  // namespace fileprovider
