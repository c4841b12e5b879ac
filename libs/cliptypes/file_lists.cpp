#include "cliptypes/file_lists.h"

#include <algorithm>
#include <array>

namespace cliptypes {
namespace {

using namespace std::string_view_literals;

constexpr std::array file_lists{
    "text/uri-list"sv,                        // the standard list of URLs
    "text/x-moz-url"sv,                       // URLs with titles, file URLs included
    "x-special/gnome-copied-files"sv,         // "copy" or "cut", then URLs (GNOME, Thunar)
    "x-special/mate-copied-files"sv,          // the same for MATE's file manager
    "x-special/nautilus-clipboard"sv,         // newer Nautilus: "cut" or "copy" and URLs as text
    "x-special/gnome-icon-list"sv,            // the old desktop's icons, with their URLs
    "application/x-kde4-urilist"sv,           // KDE's list of local URLs
    "application/vnd.portal.filetransfer"sv,  // a document portal's transfer key for files
    "application/vnd.portal.files"sv,         // the older name of that key
};

}  // namespace

std::string mime_essence(std::string_view mime) {
    mime = mime.substr(0, mime.find(';'));
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!mime.empty() && blank(mime.front())) mime.remove_prefix(1);
    while (!mime.empty() && blank(mime.back())) mime.remove_suffix(1);
    std::string out(mime);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::span<const std::string_view> file_list_types() { return file_lists; }

bool names_files(std::string_view mime) {
    const std::string essence = mime_essence(mime);
    return std::find(file_lists.begin(), file_lists.end(), essence) != file_lists.end();
}

}  // namespace cliptypes
