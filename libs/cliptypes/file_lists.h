// Clipboard types that name files or folders. A peer's are never put on this desktop:
// their paths would name this machine's files (and a "cut" would make a file manager
// move them); ours never leave as bytes, only as a files offer.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace cliptypes {

// The type without its parameters and surrounding blanks, in lower case:
// " Text/URI-List ; charset=utf-8" gives "text/uri-list".
std::string mime_essence(std::string_view mime);

// Every type, as its essence, that names files or paths.
std::span<const std::string_view> file_list_types();

// Whether the type, whatever its case or parameters, is one of them.
bool names_files(std::string_view mime);

}  // namespace cliptypes
