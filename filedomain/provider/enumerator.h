// Folder listings page by page, and the working set through which clips that came and
// went are learnt. Both read the catalog and keep no state; pages and anchors are texts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog.h"

namespace fileprovider {

inline constexpr std::int64_t page_size = 500;

struct Enumeration {
    int error = 0;
    std::vector<Item> items;
    std::optional<std::string> next_page;  // none: done
};

struct Changes {
    int error = 0;
    std::vector<std::string> deleted;
    std::vector<Item> updated;
    std::string anchor;
    bool more_coming = false;
};

class FolderEnumerator {
public:
    FolderEnumerator(std::shared_ptr<Catalog> catalog, std::string folder)
        : catalog_(std::move(catalog)),
          folder_(std::move(folder)) {}
    static std::int64_t offset(const std::string &page);
    Enumeration enumerate_items(const std::optional<std::string> &page) const;
    Changes enumerate_changes(const std::string &anchor) const { return {0, {}, {}, anchor, false}; }
    std::string current_sync_anchor() const { return "folder"; }

private:
    std::shared_ptr<Catalog> catalog_;
    std::string folder_;
};

class WorkingSetEnumerator {
public:
    explicit WorkingSetEnumerator(std::shared_ptr<Catalog> catalog) : catalog_(std::move(catalog)) {}
    Enumeration enumerate_items(const std::optional<std::string> &page) const;
    Changes enumerate_changes(const std::string &anchor) const;
    std::string current_sync_anchor() const;

private:
    clips::ClipAnchor::Step step(const clips::ClipAnchor &from) const;
    std::shared_ptr<Catalog> catalog_;
};

}  // namespace fileprovider
