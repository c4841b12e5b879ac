// Names that arrive from peers, made safe to create on this device, and the local
// paths named by a "text/uri-list" clipboard format.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// One name component made valid on any common file system, without control or direction
// characters; never empty.
std::string sanitize_name(std::string_view name);

// A relative "/"-separated path from a peer with every component sanitized, or none
// when it is empty, longer than 1,024 bytes or has an empty, "." or ".." component.
std::optional<std::string> sanitize(std::string_view path);

// folder/name when nothing is there yet, else the first free "stem (n).ext".
// Links are never followed when testing whether a name is taken.
std::filesystem::path unique_child(const std::filesystem::path &folder, const std::string &name);

// The same choice inside an open folder; answers the free name.
std::string unique_child_at(int dir_fd, const std::string &name);

// The local paths named by the "file://" lines of a URI list, in order.
std::vector<std::string> parse_uri_list(std::string_view text);

}  // namespace files
