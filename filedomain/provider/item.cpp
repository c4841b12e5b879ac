#include "item.h"

#include "errors.h"

namespace fileprovider {

Item::Item(const clips::ClipNode &node, const clips::Clip &clip)
    : identifier(clips::item_name::item(clip.id, node.path)),
      filename(node.name),
      folder(node.dir),
      version(std::to_string(clip.transfer)),
      created(clip.created),
      modified(clip.created) {
    if (node.path.empty()) {
        parent = root_container;
    } else {
        auto slash = node.path.rfind('/');
        parent =
            clips::item_name::item(clip.id, slash == std::string::npos ? "" : node.path.substr(0, slash));
    }
    if (!folder) document_size = node.size;
}

const Item &Item::root() {
    static const Item item = [] {
        Item r;
        r.identifier = r.parent = root_container;
        r.filename = "Mavrole";
        r.folder = true;
        r.version = "root";
        r.created = r.modified = -clips::reference_epoch;  // 1970-01-01
        return r;
    }();
    return item;
}

}  // namespace fileprovider
