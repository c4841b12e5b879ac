// Offered file sets.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "events.h"
#include "result.h"

namespace files {

// The clipboard formats that name files: this system's manifest, and local paths.
inline constexpr const char *manifest_mime = "application/x-mavrole-files";
inline constexpr const char *uri_list_mime = "text/uri-list";

// The most entries an offer may have, and a manifest from a peer.
inline constexpr std::size_t max_entries = 10'000;
// How deep below a copied folder an offer goes.
inline constexpr std::uint32_t max_depth = 32;

// One entry of a files manifest: a relative "/"-separated path.
struct Entry {
    std::string path;
    std::uint64_t size = 0;
    bool dir = false;
    bool operator==(const Entry &) const = default;
};

Result<Entry> read_entry(const Json &value);
Result<std::vector<Entry>> read_entries(const Json &value);

// The first top-level name and the number of top-level entries.
struct Summary {
    std::string name;
    std::size_t items = 0;
    bool operator==(const Summary &) const = default;
};

// The public half of an offer: what peers see of the offered files.
struct Manifest {
    std::uint32_t transfer = 0;
    std::uint64_t total_size = 0;
    std::vector<Entry> entries;  // in walk order
    bool operator==(const Manifest &) const = default;

    // {"transfer", "total_size", "entries": [{"path", "size", "dir" (folders only)}]}.
    nlohmann::ordered_json to_json() const;
    // The compact document, members in the order above.
    std::string encode() const;
    // Checks a manifest from a peer before anything of it is used: entry count, paths
    // that stay inside the download folder, sizes, and no file that would have to be
    // a folder of another entry.
    Status validate() const;
    std::size_t file_count() const;
    Summary summary() const;
};

// Reads a manifest and validates it; a repeated member anywhere refuses the document.
Result<Manifest> parse_manifest(std::string_view text);
// The same for a manifest already parsed (for instance a member of a larger document).
Result<Manifest> read_manifest(const Json &value);

// A modification time as the system reported it.
struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const FileTime &) const = default;
};

// The private half of one entry.
struct Source {
    std::string path;  // local path
    std::uint64_t size = 0;
    std::optional<FileTime> modified;  // none for folders
    bool operator==(const Source &) const = default;
};

// Opens a file of an offer for reading, without following a link or blocking on a pipe
// put in its place; the descriptor, once it is checked to be the file that was copied.
Result<int> open_unchanged(const Source &source);
// Whether an open file is still the one that was copied.
Status check_unchanged(int fd, const Source &source);

// Local files offered to peers: the manifest and one source per entry.
struct Offer {
    Manifest manifest;
    std::vector<Source> sources;

    // Walks the copied paths (clipboard order) without following links. Blocking and
    // possibly long: runs as a pool job, and stops with "cancelled" once `cancel` is set.
    static Result<Offer> build_cancellable(std::uint32_t transfer, const std::vector<std::string> &paths,
                                           const std::atomic<bool> &cancel);
    // One item and, for a folder, everything below it; `depth` is 0 at the top.
    Status add(const std::string &local_path, const std::string &relative, std::uint32_t depth,
               const std::atomic<bool> &cancel);
    void push(Entry entry, Source source);

    // The source of file `index`, when unchanged since it was copied.
    Result<Source> open(std::size_t index) const;
    // Up to `length` bytes (1 to 262,144) of file `index` from `offset`, only when the
    // file is unchanged before and after the read.
    Result<std::vector<std::uint8_t>> read_range(std::size_t index, std::uint64_t offset,
                                                 std::uint32_t length) const;
};

}  // namespace files
