// File contents fetched on demand and kept in the domain's cache folder, one sparse file
// per entry with a map of the 256 KiB chunks it holds. A read fetches the chunks it
// lacks (plus a read-ahead window that grows while reading is sequential) and is answered
// as soon as its own bytes are there. A clip's contents are evicted when the clip is
// retired; the whole cache is emptied when the provider starts, and what it fetched when
// it stops. A fetch that finds no room gives back what it wrote, the file gives back all
// it holds once nobody reads it, and the program is told (a space report on files.sock).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "errors.h"
#include "extension.h"
#include "fetch.h"

namespace fileprovider {

inline constexpr std::uint64_t chunk_size = clips::frame_limit;
inline constexpr std::size_t first_window = 4;                         // chunks: 1 MiB
inline constexpr std::size_t widest_window = 64;                       // chunks: 16 MiB
inline constexpr std::uint64_t largest_file = std::uint64_t{1} << 42;  // 4 TiB

class ContentCache {
public:
    struct File;

    // The one who waits for bytes: told when a fetch it started can be cancelled, asked
    // whether it gave up, and told once its bytes are in the cache.
    struct Reader {
        virtual ~Reader() = default;
        virtual bool interrupted() = 0;
        virtual void cancel_with(Fetch *fetch) = 0;  // nullptr: nothing to cancel any more
        virtual void ready() = 0;
    };

    ContentCache(std::string folder, std::string socket)
        : folder_(std::move(folder)),
          socket_(std::move(socket)) {}
    ~ContentCache();

    // A handle on the entry's cached contents; nullptr with errno set on failure.
    std::shared_ptr<File> open(const ContentPlan &plan);
    void release(const std::shared_ptr<File> &file);
    // 0 after reader.ready() was called, else the errno for the read.
    int read(File &file, std::uint64_t offset, std::size_t length, Reader &reader);
    // Copies cached bytes (present after a successful read); answers the count or -errno.
    long copy(File &file, std::uint64_t offset, std::size_t length, char *out);
    void evict(const std::string &clip);
    void clear();

private:
    // Under the file's lock: the bytes of chunks no fetch holds go back to the file system,
    // and the program learns, once per shortage, what caching the file whole takes.
    std::optional<clips::SpaceReport> no_room(File &file) const;
    void report(const clips::SpaceReport &report) const;
    std::string folder_;
    std::string socket_;
    std::mutex lock_;
    std::map<std::pair<std::string, std::int64_t>, std::shared_ptr<File>> files_;
};

}  // namespace fileprovider
