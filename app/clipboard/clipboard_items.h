// What one read of the clipboard found, and the list of items the core is given for
// it. Pure: runs on the encode queue, off the main thread.
#pragma once

#include "bridge/core_bridge.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace clipboard {

using bridge::ClipboardItem;

inline constexpr qsizetype image_limit = 0x7F0000;  // 8,323,072
inline constexpr qsizetype total_limit = 0x7FF000;  // 8,384,512
inline constexpr std::size_t max_items = 16;        // what the core takes in one clipboard

// The type a password manager sets on what it copies: such a clipboard is never shared.
inline constexpr const char *concealed_type = "x-kde-passwordManagerHint";

inline constexpr const char *uri_list = "text/uri-list";
inline constexpr const char *png = "image/png";
inline constexpr const char *html_utf8 = "text/html;charset=utf-8";
inline constexpr const char *text_utf8 = "text/plain;charset=utf-8";

struct Snapshot {
    std::vector<QUrl> files;
    std::optional<QByteArray> png;
    std::optional<QByteArray> html;
    std::optional<QString> text;
    // The text as valid UTF-8, when it was read as bytes: taken as it is, where `text` is
    // encoded (megabytes are not decoded to be encoded again).
    std::optional<QByteArray> utf8_text;
    // Every other type the owner offers, in its order, bytes as they came.
    std::vector<std::pair<std::string, QByteArray>> others;
    bool empty() const { return files.empty() && !png && !html && !text && !utf8_text && others.empty(); }
};

// Files: their URLs and names only. Otherwise the other types, the image, the HTML and
// the text, in that order; while over the total limit the first item goes. With
// `too_large`, a clipboard that had something to share but of which nothing fits gives
// the size of the last item left out for its size there (0 otherwise).
std::vector<ClipboardItem> items_from(const Snapshot &snapshot, qsizetype *too_large = nullptr);

// The bytes unchanged when they fit; else the image at a half, quarter or eighth of
// its longer side as PNG, whichever fits first; else none.
std::optional<QByteArray> fitting(const QByteArray &image, qsizetype limit);

// Types read for themselves or never passed on as bytes.
bool passed_as_bytes(const QString &mime);

}  // namespace clipboard
