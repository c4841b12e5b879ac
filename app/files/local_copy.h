// Local copies: a peer's offered files read through a lease into a folder of their own
// under the user's cache ($XDG_CACHE_HOME/mavrole/Pasted/<clip id>), so that real files
// can be pasted. Runs on a background thread; no state of its own.
#pragma once

#include "bridge/lease_source.h"
#include "clipshare/clip.h"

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
    } kind = file_system;
    int code = 0;
    bool operator==(const CopyError &) const = default;
};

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
// or "cancelled" on any failure, which also removes the copy folder). `cancelled` is
// asked before every read.
CopyResult fetch(const clipshare::Clip &clip, bridge::Lease &lease, const std::function<bool()> &cancelled);

}  // namespace files::local_copy
