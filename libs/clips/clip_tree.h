// The folder tree of one clip, its item identifiers and the working-set anchor.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "clip.h"

namespace clips {

// A node's path and name are the ones shown here, not the ones offered: every offered
// component goes through peertext::safe_file_name, and a name that this makes equal to a
// sibling's gets a number ("name (1).ext"), so the local copies, the placeholders and the
// helper tool all see the same valid, unique names. The entry number still leads to the
// offered file.
struct ClipNode {
    std::string path;  // empty for the clip's own folder
    std::string name;  // last path component; the clip id for the clip's folder
    bool dir = false;
    std::uint64_t size = 0;
    std::optional<std::size_t> entry;  // position in the clip's entries; files only
    bool operator==(const ClipNode &) const = default;
};

// Whether an offered path may become a node: relative, no empty, "." or ".." component,
// no NUL, components of at most 255 bytes. Other entries are left out of the tree.
bool acceptable_path(const std::string &path);

struct ClipTree {
    Clip clip;
    std::map<std::string, ClipNode> nodes;
    std::map<std::string, std::vector<std::string>> children;

    explicit ClipTree(Clip from);
    // Every node but the clip's own folder: depth first, later siblings first, each folder
    // before its contents. Enumeration offsets count positions in this order.
    std::vector<const ClipNode *> all() const;
    const ClipNode *node(const std::string &path) const;

private:
    // Adds an offered path (its missing folders first) and answers the node's path.
    std::string add(const std::string &offered, bool dir, std::uint64_t size,
                    std::optional<std::size_t> entry);
    std::string free_name(const std::string &parent, const std::string &name);

    std::map<std::string, std::string> shown_;          // offered path -> node path
    std::map<std::string, std::uint64_t> next_number_;  // node path -> next number to try
};

namespace item_name {
std::string item(const std::string &clip, const std::string &path);
std::optional<std::pair<std::string, std::string>> parse(const std::string &identifier);
}  // namespace item_name

struct ClipAnchor {
    std::vector<std::string> clips;
    std::optional<std::string> clip;
    std::int64_t offset = 0;
    bool operator==(const ClipAnchor &) const = default;

    struct Step {
        std::vector<std::string> deleted;
        std::optional<std::string> clip;
        std::int64_t lower = 0, upper = 0;  // half-open range of item positions in clip
        std::vector<std::string> next_clips;
        std::optional<std::string> next_clip;
        std::int64_t next_offset = 0;
        bool more_coming = false;
        ClipAnchor next() const { return {next_clips, next_clip, next_offset}; }
    };

    Step step(const std::vector<std::string> &ids, std::int64_t count,
              const std::function<std::int64_t(const std::string &)> &page) const;

    std::string json() const;
    static std::optional<ClipAnchor> decode(std::string_view text);
};

}  // namespace clips
