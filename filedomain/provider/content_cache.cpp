#include "content_cache.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

#include "clips/write_all.h"

namespace fileprovider {

enum : std::uint8_t { missing = 0, fetching = 1, present = 2 };

struct ContentCache::File {
    std::string identifier;
    std::string clip;
    std::int64_t entry = 0;
    std::uint64_t size = 0;
    std::string path;
    std::mutex m;
    std::condition_variable changed;
    int fd = -1;
    int handles = 0;
    bool retired = false;
    bool short_of_room = false;  // a fetch found no room since the file was last idle
    std::vector<std::uint8_t> state;
    std::set<Fetch *> fetches;
    std::size_t window = first_window;
    std::size_t window_start = 0;  // where the last fetch started
    std::size_t next_chunk = 0;    // where it stopped
    std::size_t wanted = 0;        // the furthest chunk a reader asked for

    std::size_t chunks() const { return state.size(); }
    std::uint64_t chunk_end(std::size_t i) const {
        return std::min<std::uint64_t>((i + 1) * chunk_size, size);
    }
    // The descriptor stays open while a handle or a fetch may still use it. A file that
    // ran short of room gives back every byte it holds once nobody uses it: the next open
    // makes it a hole of its size again.
    void close_if_idle() {
        if (handles != 0 || !fetches.empty() || fd < 0) return;
        if (short_of_room) {
            (void)!::ftruncate(fd, 0);
            std::fill(state.begin(), state.end(), missing);
            window = first_window;
            window_start = next_chunk = wanted = 0;
            short_of_room = false;
        }
        ::close(fd);
        fd = -1;
    }
    // Runs of chunks no fetch holds and none has completed: the bytes a failed fetch left.
    void punch_missing() const {
        for (std::size_t i = 0; i < chunks();) {
            if (state[i] != missing) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < chunks() && state[j] == missing) ++j;
            const auto from = static_cast<off_t>(i * chunk_size);
            (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from,
                              static_cast<off_t>(chunk_end(j - 1)) - from);
            i = j;
        }
    }
};

namespace {

void remove_tree(const std::string &path) {
    if (DIR *dir = ::opendir(path.c_str())) {
        while (dirent *d = ::readdir(dir)) {
            std::string name = d->d_name;
            if (name == "." || name == "..") continue;
            std::string child = path + "/" + name;
            struct stat st {};
            if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(child);
            else
                ::unlink(child.c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path.c_str());
}

}  // namespace

ContentCache::~ContentCache() {
    // Only what this provider fetched: a provider of the next run may already use the
    // folder while this one waits for its last reader after a lazy unmount.
    std::set<std::string> clips;
    {
        std::lock_guard l(lock_);
        for (auto &[key, file] : files_) clips.insert(key.first);
    }
    for (auto &c : clips) evict(c);
}

std::shared_ptr<ContentCache::File> ContentCache::open(const ContentPlan &plan) {
    // A size from a peer's manifest is not trusted to fit a file or the chunk map.
    if (plan.size > largest_file) {
        errno = EFBIG;
        return nullptr;
    }
    std::shared_ptr<File> file;
    {
        std::lock_guard l(lock_);
        auto &slot = files_[{plan.clip, plan.entry}];
        if (!slot) {
            slot = std::make_shared<File>();
            slot->identifier = plan.item.identifier;
            slot->clip = plan.clip;
            slot->entry = plan.entry;
            slot->size = plan.size;
            slot->path = folder_ + "/" + plan.clip + "/" + std::to_string(plan.entry);
            slot->state.assign((plan.size + chunk_size - 1) / chunk_size, missing);
        }
        file = slot;
    }
    std::lock_guard l(file->m);
    if (file->fd < 0) {
        // Clip ids never hold "/" (the catalog only knows such clips), so this stays inside.
        ::mkdir((folder_ + "/" + file->clip).c_str(), 0700);
        int fd = ::open(file->path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return nullptr;
        if (::ftruncate(fd, static_cast<off_t>(file->size)) != 0) {
            int e = errno;
            ::close(fd);
            errno = e;
            return nullptr;
        }
        file->fd = fd;
    }
    file->handles++;
    return file;
}

void ContentCache::release(const std::shared_ptr<File> &file) {
    std::lock_guard l(file->m);
    if (--file->handles == 0) {
        // Nobody reads this file any more: what is still being fetched for it is not wanted.
        for (Fetch *f : file->fetches) f->cancel();
        file->close_if_idle();
    }
}

int ContentCache::read(File &f, std::uint64_t offset, std::size_t length, Reader &reader) {
    if (length == 0 || offset >= f.size) {
        reader.ready();
        return 0;
    }
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, f.size - offset));
    const std::size_t c0 = offset / chunk_size, c1 = (offset + length - 1) / chunk_size;
    bool replied = false;
    std::unique_lock l(f.m);
    f.wanted = std::max(f.wanted, c1);
    for (;;) {
        if (f.retired) return replied ? 0 : ESTALE;
        std::size_t start;
        if (!replied) {
            std::size_t k = c0;
            while (k <= c1 && f.state[k] == present) ++k;
            if (k > c1) {
                l.unlock();
                reader.ready();
                return 0;
            }
            if (f.state[k] == fetching) {
                f.changed.wait_for(l, std::chrono::milliseconds(50));
                if (reader.interrupted()) return EINTR;
                continue;
            }
            start = k;
        } else {
            // Read-ahead goes on while reading is sequential: a reader has reached the window
            // just fetched, so the next one is fetched before it is asked for.
            if (f.handles == 0 || f.next_chunk >= f.chunks() || f.state[f.next_chunk] != missing ||
                f.wanted < f.window_start)
                return 0;
            start = f.next_chunk;
        }
        std::size_t window =
            (start == f.next_chunk && start != 0) ? std::min(f.window * 2, widest_window) : first_window;
        if (!replied) window = std::max(window, c1 - start + 1);
        std::size_t end = start;
        while (end < f.chunks() && end - start < window && f.state[end] == missing) f.state[end++] = fetching;
        f.window = window;
        f.window_start = start;
        f.next_chunk = end;
        const std::uint64_t from = start * chunk_size, to = f.chunk_end(end - 1);
        Fetch fetch(socket_, clips::FetchRequest{f.clip, f.entry, from, to - from}, to - from);
        f.fetches.insert(&fetch);
        const int fd = f.fd;
        l.unlock();
        if (!replied) reader.cancel_with(&fetch);
        FetchError error = fetch.run([&](std::uint64_t at, const unsigned char *data, std::size_t n) -> int {
            if (int e = clips::write_all(fd, data, n, from + at)) return e;
            const std::uint64_t done = from + at + n;
            bool mine = false;
            {
                std::lock_guard g(f.m);
                for (std::size_t i = start; i < end && f.chunk_end(i) <= done; ++i) f.state[i] = present;
                f.changed.notify_all();
                if (!replied) {
                    mine = true;
                    for (std::size_t i = c0; i <= c1 && mine; ++i) mine = f.state[i] == present;
                }
            }
            if (mine) {
                reader.cancel_with(nullptr);
                reader.ready();
                replied = true;
            }
            return 0;
        });
        if (!replied) reader.cancel_with(nullptr);
        l.lock();
        f.fetches.erase(&fetch);
        for (std::size_t i = start; i < end; ++i)
            if (f.state[i] == fetching) f.state[i] = missing;
        f.changed.notify_all();
        std::optional<clips::SpaceReport> shortage;
        if (error.kind == FetchError::local && (error.code == ENOSPC || error.code == EDQUOT) && !f.retired)
            shortage = no_room(f);
        f.close_if_idle();
        if (!error) continue;
        const bool retired = f.retired;
        l.unlock();
        if (shortage) report(*shortage);
        if (replied) return 0;
        if (retired) return ESTALE;
        if (error.kind == FetchError::cancelled) return EINTR;
        log_error("fetch of " + f.identifier + " failed: " + error.description());
        return errno_for(reported(error));
    }
}

std::optional<clips::SpaceReport> ContentCache::no_room(File &f) const {
    if (f.fd < 0) return std::nullopt;
    f.punch_missing();
    if (std::exchange(f.short_of_room, true)) return std::nullopt;
    // What the file could have: the folder's free room and what the file itself holds,
    // which it gives back once nobody reads it.
    std::uint64_t room = 0;
    struct statvfs vfs {};
    if (::statvfs(folder_.c_str(), &vfs) == 0)
        room = static_cast<std::uint64_t>(vfs.f_bavail) * (vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
    struct stat st {};
    if (::fstat(f.fd, &st) == 0) room += static_cast<std::uint64_t>(st.st_blocks) * 512;
    log_error("no room in " + folder_ + " to cache " + f.identifier + ": " + std::to_string(f.size) +
              " bytes needed, " + std::to_string(room) + " available");
    return clips::SpaceReport{f.clip, f.entry, f.size, room};
}

void ContentCache::report(const clips::SpaceReport &report) const {
    clips::SocketStream stream;
    if (clips::SocketStream::connect(socket_, stream) != 0) return;
    stream.set_timeouts(5);
    (void)stream.write(Fetch::shown_secret() + report.line());
    ::close(stream.fd);
}

long ContentCache::copy(File &f, std::uint64_t offset, std::size_t length, char *out) {
    std::lock_guard l(f.m);
    if (f.fd < 0) return -EBADF;
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(f.fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

void ContentCache::evict(const std::string &clip) {
    std::vector<std::shared_ptr<File>> gone;
    {
        std::lock_guard l(lock_);
        for (auto it = files_.begin(); it != files_.end();) {
            if (it->first.first == clip) {
                gone.push_back(it->second);
                it = files_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &f : gone) {
        std::lock_guard l(f->m);
        f->retired = true;
        for (Fetch *fetch : f->fetches) fetch->cancel();
        f->changed.notify_all();
    }
    if (clip.find('/') == std::string::npos && !clip.empty() && clip != "." && clip != "..")
        remove_tree(folder_ + "/" + clip);
}

void ContentCache::clear() {
    std::set<std::string> clips;
    {
        std::lock_guard l(lock_);
        for (auto &[key, file] : files_) clips.insert(key.first);
    }
    for (auto &c : clips) evict(c);
    if (DIR *dir = ::opendir(folder_.c_str())) {
        std::vector<std::string> names;
        while (dirent *d = ::readdir(dir)) names.emplace_back(d->d_name);
        ::closedir(dir);
        for (auto &n : names)
            if (n != "." && n != "..") remove_tree(folder_ + "/" + n);
    }
}

}  // namespace fileprovider
