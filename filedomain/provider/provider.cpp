#define FUSE_USE_VERSION FUSE_MAKE_VERSION(3, 12)
#include "provider.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errors.h"
#include "mount_table.h"

namespace fileprovider {
namespace {

constexpr double entry_timeout = 1.0;

Provider &self(fuse_req_t req) { return *static_cast<Provider *>(fuse_req_userdata(req)); }

timespec time_of(double since2001) {
    double unix_time = since2001 + clips::reference_epoch;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(unix_time);
    ts.tv_nsec = static_cast<long>((unix_time - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_nsec < 0 || ts.tv_nsec >= 1000000000) ts.tv_nsec = 0;
    return ts;
}

// The modes of a new folder and file under the process mask, as a local copy's are: a
// copy taken out of the mount (cp, a file manager) keeps them and so is an ordinary file.
// The mount itself stays read-only: every change is refused with EROFS, and so is the
// access check for writing.
struct stat attributes(const Item &item, std::uint64_t ino, mode_t mask) {
    struct stat st {};
    st.st_ino = ino;
    st.st_mode = item.folder ? (S_IFDIR | (0777 & ~mask)) : (S_IFREG | (0666 & ~mask));
    st.st_nlink = item.folder ? 2 : 1;
    st.st_uid = ::geteuid();
    st.st_gid = ::getegid();
    st.st_size = static_cast<off_t>(std::min<std::uint64_t>(item.document_size.value_or(0), INT64_MAX));
    st.st_blksize = static_cast<blksize_t>(chunk_size);
    st.st_blocks = (st.st_size + 511) / 512;
    st.st_mtim = st.st_ctim = time_of(item.modified);
    st.st_atim = time_of(item.created);
    return st;
}

std::optional<Item> lookup_item(Provider &p, fuse_ino_t ino, int &error) {
    auto id = p.identifier(ino);
    if (!id) {
        error = ESTALE;
        return std::nullopt;
    }
    auto found = p.extension->item(*id);
    if (auto *code = std::get_if<int>(&found)) {
        error = errno_for(*code);
        return std::nullopt;
    }
    return std::get<Item>(found);
}

void op_lookup(fuse_req_t req, fuse_ino_t parent, const char *name) {
    auto &p = self(req);
    auto parent_id = p.identifier(parent);
    if (!parent_id) return void(fuse_reply_err(req, ENOENT));
    std::string id = *parent_id == root_container ? std::string(name) : *parent_id + "/" + name;
    auto found = p.extension->item(id);
    if (std::holds_alternative<int>(found)) return void(fuse_reply_err(req, ENOENT));
    auto &item = std::get<Item>(found);
    if (item.parent != *parent_id) return void(fuse_reply_err(req, ENOENT));
    fuse_entry_param e{};
    e.ino = p.inode(id);
    e.attr = attributes(item, e.ino, p.mask());
    e.attr_timeout = e.entry_timeout = entry_timeout;
    fuse_reply_entry(req, &e);
}

void op_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info *) {
    auto &p = self(req);
    int error = 0;
    auto item = lookup_item(p, ino, error);
    if (!item) return void(fuse_reply_err(req, error));
    struct stat st = attributes(*item, ino, p.mask());
    fuse_reply_attr(req, &st, entry_timeout);
}

struct Listing {
    std::vector<std::pair<std::string, struct stat>> entries;
};

void op_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi) {
    auto &p = self(req);
    auto id = p.identifier(ino);
    if (!id) return void(fuse_reply_err(req, ESTALE));
    auto chosen = p.extension->enumerator(*id);
    auto *folder = std::get_if<FolderEnumerator>(&chosen);
    if (!folder) return void(fuse_reply_err(req, std::holds_alternative<int>(chosen) ? ENOENT : ENOTDIR));
    // One snapshot per open directory, gathered page by page.
    auto listing = std::make_unique<Listing>();
    std::optional<std::string> page;
    do {
        auto result = folder->enumerate_items(page);
        if (result.error) return void(fuse_reply_err(req, errno_for(result.error)));
        for (auto &item : result.items) {
            // Names a directory cannot hold (a clip named "" or "..") are left out.
            const auto &n = item.filename;
            if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos) continue;
            auto child = p.inode(item.identifier);
            listing->entries.emplace_back(item.filename, attributes(item, child, p.mask()));
        }
        page = result.next_page;
    } while (page);
    fi->fh = reinterpret_cast<std::uint64_t>(listing.release());
    fi->cache_readdir = 0;
    p.opened();
    fuse_reply_open(req, fi);
}

void op_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info *fi) {
    auto *listing = reinterpret_cast<Listing *>(fi->fh);
    std::vector<char> buffer(size);
    size_t used = 0;
    auto total = static_cast<off_t>(listing->entries.size()) + 2;
    for (off_t i = off; i < total; ++i) {
        struct stat st {};
        const char *name;
        if (i < 2) {
            name = i == 0 ? "." : "..";
            st.st_ino = ino;
            st.st_mode = S_IFDIR;
        } else {
            auto &entry = listing->entries[static_cast<size_t>(i - 2)];
            name = entry.first.c_str();
            st = entry.second;
        }
        size_t need = fuse_add_direntry(req, buffer.data() + used, size - used, name, &st, i + 1);
        if (need > size - used) break;
        used += need;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void op_releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info *fi) {
    auto &p = self(req);  // a reply frees the request
    delete reinterpret_cast<Listing *>(fi->fh);
    fuse_reply_err(req, 0);
    p.closed();
}

struct Handle {
    std::string identifier;
    std::string version;
    std::shared_ptr<ContentCache::File> file;
};

void op_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi) {
    auto &p = self(req);
    if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC)) return void(fuse_reply_err(req, EROFS));
    auto id = p.identifier(ino);
    if (!id) return void(fuse_reply_err(req, ESTALE));
    auto planned = p.extension->content(*id, std::nullopt);
    if (auto *code = std::get_if<int>(&planned)) return void(fuse_reply_err(req, errno_for(*code)));
    auto &plan = std::get<ContentPlan>(planned);
    auto file = p.cache->open(plan);
    if (!file) return void(fuse_reply_err(req, errno ? errno : EIO));
    fi->fh = reinterpret_cast<std::uint64_t>(new Handle{*id, plan.item.version, std::move(file)});
    fi->keep_cache = 1;  // a clip never changes; retiring it drops the kernel's pages
    p.opened();
    fuse_reply_open(req, fi);
}

struct FuseReader : ContentCache::Reader {
    fuse_req_t req;
    ContentCache &cache;
    ContentCache::File &file;
    std::uint64_t offset;
    std::size_t length;
    FuseReader(fuse_req_t r, ContentCache &c, ContentCache::File &f, std::uint64_t o, std::size_t l)
        : req(r),
          cache(c),
          file(f),
          offset(o),
          length(l) {}
    bool interrupted() override { return fuse_req_interrupted(req); }
    void cancel_with(Fetch *fetch) override {
        if (fetch)
            fuse_req_interrupt_func(
                req, [](fuse_req_t, void *data) { static_cast<Fetch *>(data)->cancel(); }, fetch);
        else
            fuse_req_interrupt_func(req, nullptr, nullptr);
    }
    void ready() override {
        std::vector<char> out(length);
        long n = cache.copy(file, offset, length, out.data());
        if (n < 0)
            fuse_reply_err(req, static_cast<int>(-n));
        else
            fuse_reply_buf(req, out.data(), static_cast<size_t>(n));
    }
};

void op_read(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info *fi) {
    auto &p = self(req);
    auto *handle = reinterpret_cast<Handle *>(fi->fh);
    // A retired clip, or one whose version changed, ends reads of files still open.
    auto planned = p.extension->content(handle->identifier, handle->version);
    if (std::holds_alternative<int>(planned)) return void(fuse_reply_err(req, ESTALE));
    FuseReader reader(req, *p.cache, *handle->file, static_cast<std::uint64_t>(off), size);
    if (int e = p.cache->read(*handle->file, static_cast<std::uint64_t>(off), size, reader))
        fuse_reply_err(req, e);
}

void op_release(fuse_req_t req, fuse_ino_t, fuse_file_info *fi) {
    auto &p = self(req);  // a reply frees the request
    auto *handle = reinterpret_cast<Handle *>(fi->fh);
    p.cache->release(handle->file);
    delete handle;
    fuse_reply_err(req, 0);
    p.closed();
}

void op_setxattr(fuse_req_t req, fuse_ino_t ino, const char *name, const char *, size_t, int) {
    if (ino != FUSE_ROOT_ID || std::strcmp(name, signal_attribute) != 0)
        return void(fuse_reply_err(req, EROFS));
    self(req).refresh();
    fuse_reply_err(req, 0);
}

void op_getxattr(fuse_req_t req, fuse_ino_t, const char *, size_t) { fuse_reply_err(req, ENODATA); }
void op_listxattr(fuse_req_t req, fuse_ino_t, size_t size) {
    if (size == 0) return void(fuse_reply_xattr(req, 0));
    fuse_reply_buf(req, nullptr, 0);
}

void op_access(fuse_req_t req, fuse_ino_t ino, int mask) {
    int error = 0;
    if (!lookup_item(self(req), ino, error)) return void(fuse_reply_err(req, error));
    fuse_reply_err(req, (mask & W_OK) ? EROFS : 0);
}

// Every change is refused: this side only shows what a peer offered.
void refuse_mknod(fuse_req_t req, fuse_ino_t, const char *, mode_t, dev_t) { fuse_reply_err(req, EROFS); }
void refuse_mkdir(fuse_req_t req, fuse_ino_t, const char *, mode_t) { fuse_reply_err(req, EROFS); }
void refuse_unlink(fuse_req_t req, fuse_ino_t, const char *) { fuse_reply_err(req, EROFS); }
void refuse_symlink(fuse_req_t req, const char *, fuse_ino_t, const char *) { fuse_reply_err(req, EROFS); }
void refuse_rename(fuse_req_t req, fuse_ino_t, const char *, fuse_ino_t, const char *, unsigned) {
    fuse_reply_err(req, EROFS);
}
void refuse_link(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char *) { fuse_reply_err(req, EROFS); }
void refuse_setattr(fuse_req_t req, fuse_ino_t, struct stat *, int, fuse_file_info *) {
    fuse_reply_err(req, EROFS);
}
void refuse_create(fuse_req_t req, fuse_ino_t, const char *, mode_t, fuse_file_info *) {
    fuse_reply_err(req, EROFS);
}
void refuse_removexattr(fuse_req_t req, fuse_ino_t, const char *) { fuse_reply_err(req, EROFS); }

// Larger requests: the kernel then reads up to 1 MiB at a time, fewer round trips.
void op_init(void *, fuse_conn_info *conn) {
    conn->max_write = 1u << 20;
    if (conn->capable & FUSE_CAP_SPLICE_WRITE) conn->want |= FUSE_CAP_SPLICE_WRITE;
}

fuse_lowlevel_ops operations() {
    fuse_lowlevel_ops ops{};
    ops.init = op_init;
    ops.lookup = op_lookup;
    ops.getattr = op_getattr;
    ops.opendir = op_opendir;
    ops.readdir = op_readdir;
    ops.releasedir = op_releasedir;
    ops.open = op_open;
    ops.read = op_read;
    ops.release = op_release;
    ops.setxattr = op_setxattr;
    ops.getxattr = op_getxattr;
    ops.listxattr = op_listxattr;
    ops.removexattr = refuse_removexattr;
    ops.access = op_access;
    ops.mknod = refuse_mknod;
    ops.mkdir = refuse_mkdir;
    ops.unlink = refuse_unlink;
    ops.rmdir = refuse_unlink;
    ops.symlink = refuse_symlink;
    ops.rename = refuse_rename;
    ops.link = refuse_link;
    ops.setattr = refuse_setattr;
    ops.create = refuse_create;
    return ops;
}

// The signals libfuse's handlers turn into the end of the loop. Threads of our own block
// them, so one sent to the process reaches the loop's thread or a worker, which wake.
struct LoopSignalsBlocked {
    LoopSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &before);
    }
    ~LoopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    LoopSignalsBlocked(const LoopSignalsBlocked &) = delete;
    LoopSignalsBlocked &operator=(const LoopSignalsBlocked &) = delete;
    sigset_t before;
};

// libfuse unmounts by path when its loop ends, unless the device says the connection is
// severed. Once our mount has left the namespace, that path shows another provider's
// mount or none, so the device is swapped for a pipe without reader (which polls as an
// error, as a severed device does). Closing our device ends the connection, and with it
// any copy of the mount another namespace still holds.
bool sever(fuse_session *session) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    ::close(fds[0]);
    const bool swapped = ::dup3(fds[1], fuse_session_fd(session), O_CLOEXEC) >= 0;
    ::close(fds[1]);
    return swapped;
}

}  // namespace

Provider::Provider(std::shared_ptr<Extension> ext, std::unique_ptr<ContentCache> c)
    : extension(std::move(ext)),
      cache(std::move(c)) {
    // Read once, while only this thread runs: umask() sets as it answers.
    mask_ = ::umask(0);
    ::umask(mask_);
    names_[FUSE_ROOT_ID] = root_container;
    inodes_[root_container] = FUSE_ROOT_ID;
    anchor_ = clips::ClipAnchor{}.json();
}

Provider::~Provider() {
    {
        std::lock_guard l(queue_lock_);
        stopping_ = true;
    }
    queued_.notify_all();
    if (notifier_.joinable()) notifier_.join();
    if (wake_ >= 0) ::close(wake_);
}

void Provider::wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
}

void Provider::closed() {
    if (open_.fetch_sub(1) == 1) wake();
}

void Provider::watcher() {
    MountTable table;
    bool gone = !table.shows(device_);
    bool ending = false;
    for (;;) {
        if (!ending && gone && open_.load() == 0) {
            ending = true;
            ended_by_watcher_ = true;
            fuse_session_exit(session);
        }
        // The loop's thread sleeps until a worker ends or a signal comes; the signal is
        // sent again until the loop has ended, since one that comes just before that
        // thread goes to sleep wakes nothing.
        if (ending) pthread_kill(loop_thread_, SIGTERM);
        pollfd fds[2] = {{wake_, POLLIN, 0}, {table.fd(), POLLPRI, 0}};
        const int n = ::poll(fds, table.fd() >= 0 ? 2 : 1, ending ? 100 : -1);
        if (n < 0 && errno != EINTR && !ending) return;  // no watch any more: the mount ends it
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            (void)!::read(wake_, &count, sizeof count);
        }
        if (loop_ended_) return;
        if (fds[1].revents & (POLLPRI | POLLERR)) gone = !table.shows(device_);
    }
}

std::uint64_t Provider::inode(const std::string &identifier) {
    std::lock_guard l(lock_);
    auto [it, added] = inodes_.try_emplace(identifier, next_);
    if (added) names_[next_++] = identifier;
    return it->second;
}

std::optional<std::string> Provider::identifier(std::uint64_t ino) {
    std::lock_guard l(lock_);
    auto it = names_.find(ino);
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

void Provider::refresh() {
    WorkingSetEnumerator working_set(extension->catalog());
    if (!extension->catalog()) return;
    std::lock_guard r(refresh_lock_);
    std::vector<std::string> deleted;
    for (int rounds = 0; rounds < 100000; ++rounds) {
        auto changes = working_set.enumerate_changes(anchor_);
        if (changes.error) {
            anchor_ = clips::ClipAnchor{}.json();
            continue;
        }
        deleted.insert(deleted.end(), changes.deleted.begin(), changes.deleted.end());
        anchor_ = changes.anchor;
        if (!changes.more_coming) break;
    }
    std::vector<std::pair<std::uint64_t, std::string>> work;
    for (const auto &clip : deleted) {
        cache->evict(clip);
        work.emplace_back(FUSE_ROOT_ID, clip);
        std::lock_guard l(lock_);
        std::string prefix = clip + "/";
        for (auto &[ino, name] : names_)
            if (name == clip || name.compare(0, prefix.size(), prefix) == 0)
                work.emplace_back(ino, std::string());
    }
    if (work.empty()) return;
    {
        std::lock_guard l(queue_lock_);
        queue_.insert(queue_.end(), work.begin(), work.end());
    }
    queued_.notify_all();
}

void Provider::notifier() {
    std::unique_lock l(queue_lock_);
    for (;;) {
        queued_.wait(l, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        auto [ino, name] = queue_.front();
        queue_.pop_front();
        l.unlock();
        // Entries leave the kernel's name cache; inodes drop their cached pages, so a file
        // still open reads through to us and learns that its clip is gone.
        if (!name.empty())
            fuse_lowlevel_notify_inval_entry(session, ino, name.c_str(), name.size());
        else
            fuse_lowlevel_notify_inval_inode(session, ino, 0, 0);
        l.lock();
    }
}

int Provider::run(const std::string &mountpoint, bool foreground) {
    const char *argv[] = {"mavrole-files-provider", "-o", "fsname=mavrole,subtype=mavrole-files"};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char **>(argv));
    auto ops = operations();
    session = fuse_session_new(&args, &ops, sizeof ops, this);
    if (!session) {
        log_error("could not start the file system");
        return 1;
    }
    int status = 1;
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) {
        log_error(std::string("could not start the file system: ") + std::strerror(errno));
    } else if (fuse_set_signal_handlers(session) == 0) {
        if (fuse_session_mount(session, mountpoint.c_str()) != 0) {
            log_error("could not mount " + mountpoint);
        } else if (auto device = device_at(mountpoint); !device) {
            log_error("could not find the mount at " + mountpoint);
            fuse_session_unmount(session);
        } else {
            device_ = *device;
            status = serve(mountpoint, foreground);
        }
        fuse_remove_signal_handlers(session);
    }
    fuse_session_destroy(session);
    session = nullptr;
    fuse_opt_free_args(&args);
    return status;
}

int Provider::serve(const std::string &mountpoint, bool foreground) {
    if (!foreground) fuse_daemonize(0);
    refresh();  // learn the clips already published
    loop_thread_ = pthread_self();
    {
        LoopSignalsBlocked blocked;
        notifier_ = std::thread([this] { notifier(); });
        watcher_ = std::thread([this] { watcher(); });
    }
    fuse_loop_config *config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, 64);
    fuse_loop_cfg_set_idle_threads(config, 8);
    const int ended = fuse_session_loop_mt(session, config);
    fuse_loop_cfg_destroy(config);
    // The watcher is joined while libfuse's handlers are still in place: a signal it
    // sent late must not meet the default action.
    loop_ended_ = true;
    wake();
    watcher_.join();
    {
        std::lock_guard l(queue_lock_);
        stopping_ = true;
    }
    queued_.notify_all();
    notifier_.join();
    // Only our own mount is ever unmounted: the path may show a newer provider's by now.
    if (device_at(mountpoint) == device_ || sever(session)) fuse_session_unmount(session);
    return ended == 0 || ended_by_watcher_ ? 0 : 1;
}

}  // namespace fileprovider
