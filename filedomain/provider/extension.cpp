#include "extension.h"

#include <cstdio>

#include "clips/files_group.h"
#include "errors.h"

namespace fileprovider {

void log_error(const std::string &message) {
    std::fprintf(stderr, "mavrole-files-provider: %s\n", message.c_str());
}

Extension::Extension(const std::string &domain, const std::optional<std::string> &container) {
    if (domain == domain_identifier) catalog_ = Catalog::make(container);
    if (!catalog_) log_error("no catalog for domain " + domain);
}

std::variant<int, Item> Extension::item(const std::string &identifier) const {
    if (!catalog_) return no_such_item;
    auto found = catalog_->item(identifier);
    if (!found) return no_such_item;
    return *found;
}

std::variant<int, FolderEnumerator, WorkingSetEnumerator>
Extension::enumerator(const std::string &container) const {
    if (!catalog_) return no_such_item;
    if (container == working_set_container) return WorkingSetEnumerator(catalog_);
    if (container == trash_container) return no_such_item;
    if (catalog_->children(container)) return FolderEnumerator(catalog_, container);
    return no_such_item;
}

std::variant<int, ContentPlan> Extension::content(const std::string &identifier,
                                                  const std::optional<std::string> &version) const {
    if (!catalog_) return no_such_item;
    auto found = catalog_->item(identifier);
    if (!found) return no_such_item;
    auto name = clips::item_name::parse(identifier);
    if (!name) return no_such_item;
    auto tree = catalog_->tree(name->first);
    auto node = tree ? tree->node(name->second) : nullptr;
    if (!node || !node->entry) return no_such_item;
    if (version && *version != found->version) return version_unavailable;
    return ContentPlan{*found, name->first, static_cast<std::int64_t>(*node->entry),
                       found->document_size.value_or(0)};
}

std::string Extension::socket_path() const {
    return catalog_ ? catalog_->container() + "/" + clips::socket_name : std::string();
}

}  // namespace fileprovider
