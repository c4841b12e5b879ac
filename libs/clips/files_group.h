// The folder the application and the file provider share: $XDG_RUNTIME_DIR/mavrole,
// private to this user. Clips/ and files.sock live inside it.
#pragma once

#include <optional>
#include <string>

namespace clips {

// Creates the folder 0700 when it is missing and checks it with lstat: a real directory
// (not a link), owned by this user, with no access for group or others. Absent when
// XDG_RUNTIME_DIR is unset or not absolute, or the check fails.
std::optional<std::string> container();

// The same check on any folder; creates it 0700 when missing (its parent must exist).
bool private_folder(const std::string &path);

// This user's cache folder for the program, $XDG_CACHE_HOME/mavrole (or ~/.cache/mavrole),
// created when missing and checked as above. Absent when neither variable names an absolute
// path or the check fails.
std::optional<std::string> cache_folder();

// The file domain's cache of fetched contents, <cache_folder>/clipboard, created and
// checked as above.
std::optional<std::string> content_cache();

inline constexpr const char *socket_name = "files.sock";
inline constexpr const char *clips_folder = "Clips";
inline constexpr const char *mount_name = "clipboard";

}  // namespace clips
