// The provider's answers to the file system: item lookups, the enumerator for a
// container, refusal of every change, and the plan of a content fetch.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "catalog.h"
#include "enumerator.h"
#include "errors.h"

namespace fileprovider {

inline constexpr const char *domain_identifier = "clipboard";

struct ContentPlan {
    Item item;
    std::string clip;
    std::int64_t entry = 0;
    std::uint64_t size = 0;
};

class Extension {
public:
    Extension(const std::string &domain, const std::optional<std::string> &container);

    const std::shared_ptr<Catalog> &catalog() const { return catalog_; }
    std::variant<int, Item> item(const std::string &identifier) const;
    std::variant<int, FolderEnumerator, WorkingSetEnumerator> enumerator(const std::string &container) const;
    // Only files have content; a version, when given, must be the item's own.
    std::variant<int, ContentPlan> content(const std::string &identifier,
                                           const std::optional<std::string> &version) const;
    std::string socket_path() const;
    static int create() { return write_not_permitted; }

private:
    std::shared_ptr<Catalog> catalog_;
};

void log_error(const std::string &message);

}  // namespace fileprovider
