// What the provider shows for one file or folder: an immutable snapshot made per answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "clips/clip.h"
#include "clips/clip_tree.h"

namespace fileprovider {

struct Item {
    std::string identifier;
    std::string parent;
    std::string filename;
    bool folder = false;
    std::optional<std::uint64_t> document_size;  // absent for folders
    std::string version;                         // content and metadata version alike
    double created = 0;                          // seconds since 2001-01-01 UTC
    double modified = 0;

    static constexpr unsigned capabilities = 0x2F;
    static constexpr int content_policy = 1;  // fetched lazily, when something opens it
    unsigned file_system_flags() const { return folder ? 7 : 6; }

    Item(const clips::ClipNode &node, const clips::Clip &clip);
    static const Item &root();
    bool operator==(const Item &) const = default;

private:
    Item() = default;
};

}  // namespace fileprovider
