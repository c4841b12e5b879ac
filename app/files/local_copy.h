// Local copies: a peer's offered files read through a lease into a folder of their own
// under the user's cache ($XDG_CACHE_HOME/mavrole/Pasted/<clip id>), so that real files
// can be pasted. Runs on a background thread; no state of its own.
#pragma once

#include "bridge/lease_source.h"
#include "clips/clip.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace files::local_copy {

struct CopyError {
    enum Kind {
        file_system,    // errno in code
        cannot_create,  // a file could not be created (errno in code)
        cancelled,
        interrupted,  // a read through the lease failed or gave nothing
        no_space,     // the copy would not fit (ENOSPC in code; needed and available below)
    } kind = file_system;
    int code = 0;
    std::uint64_t needed = 0;     // no_space: bytes the copy and the margin take
    std::uint64_t available = 0;  // no_space: bytes free for this user
    bool operator==(const CopyError &) const = default;
};

// What the file system under the copies folder has left for this user.
struct Space {
    std::uint64_t free_bytes = 0;
    std::uint64_t block = 4096;               // allocation unit: every file takes whole blocks
    std::uint64_t total_bytes = 0;            // the file system's size, for the margin
    std::optional<std::uint64_t> free_files;  // none when the file system does not count them
};
// Asks for the space under a folder; none when it cannot tell.
using SpaceProbe = std::function<std::optional<Space>(const std::string &folder)>;
// statvfs(3) of the folder.
std::optional<Space> free_space(const std::string &folder);

// Whether the clip's announced files fit below `folder` with a margin left for everything
// else (a twentieth of the file system, at most 256 MiB): none when they do, or when the
// space cannot be asked for.
std::optional<CopyError> room_for(const clips::Clip &clip, const std::string &folder,
                                  const SpaceProbe &probe = free_space);

struct CopyResult {
    std::vector<std::string> items;  // the clip's top-level items in the copy folder
    std::optional<CopyError> error;
};

// The folder of all copies, created 0700 and checked (a real folder of this user, closed
// to others). None when it cannot be had.
std::optional<std::string> root();

// Deletes every item in the root whose name is not kept; never fails.
void prune(const std::set<std::string> &keeping);

// Copies every entry of the clip through the lease, then closes the lease ("delivered",
// or "cancelled" on any failure, which also removes the copy folder). Nothing is written
// when the announced files do not fit (room_for). `cancelled` is asked before every read.
CopyResult fetch(const clips::Clip &clip, bridge::Lease &lease, const std::function<bool()> &cancelled,
                 const SpaceProbe &probe = free_space);

}  // namespace files::local_copy
