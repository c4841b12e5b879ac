// The provider's view of the published clips: lists the manifests in the shared folder,
// builds each clip's tree on first use and keeps it until the clip is no longer listed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clips/clip_tree.h"
#include "item.h"

namespace fileprovider {

class Catalog {
public:
    // No catalog without the shared folder.
    static std::shared_ptr<Catalog> make(const std::optional<std::string> &container);
    explicit Catalog(std::string container) : container_(std::move(container)) {}

    const std::string &container() const { return container_; }
    std::vector<std::string> ids();
    std::shared_ptr<const clips::ClipTree> tree(const std::string &id);
    std::optional<Item> item(const std::string &identifier);
    std::optional<std::vector<Item>> children(const std::string &identifier);
    std::vector<Item> items(const std::string &clip, std::int64_t lower, std::int64_t upper);

private:
    std::string container_;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<const clips::ClipTree>> trees_;
};

}  // namespace fileprovider
