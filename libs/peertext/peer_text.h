// Text a peer chose (device names, file names, addresses), made fit to show on this
// desktop or to name a file here. A peer can put anything in these texts: terminal
// escapes, bells, line breaks, and Unicode direction controls that make "txt.exe" read
// as "exe.txt". Every place where such a text reaches the user (notifications, prompts,
// windows, the names of local copies and of the file domain's placeholders) passes it
// through one of these functions first; stored values stay as the peer sent them.
// Qt-free: the application, the file provider and the helper tool all use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace peertext {

// The text as it may be shown:
// - bytes that are no UTF-8 become U+FFFD;
// - line breaks and tabs (U+0009-U+000D, U+0085, U+2028, U+2029) become a space;
// - every other control character (U+0000-U+001F, U+007F-U+009F) becomes U+FFFD, so
//   that a hidden character still shows as something;
// - direction embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069) and the
//   direction marks (U+200E, U+200F, U+061C) are removed: a mark at the start turns a
//   whole line right-to-left and reorders its numbers and punctuation;
// - a text that this leaves blank becomes U+FFFD, so that something is still shown.
// The result is valid UTF-8 and the function is idempotent. The empty text stays empty.
// Where the result is placed inside other text (a translated sentence in a window), the
// view also isolates it (U+2068 ... U+2069) so that a right-to-left name cannot reorder
// the sentence around it; views::peer_text does both.
std::string safe_text(std::string_view text);

// At most `max_bytes` of the text, cut before a character that would not fit whole
// (valid UTF-8 assumed; only the bytes past the cut are looked at).
std::string cut(std::string_view text, std::size_t max_bytes);

// How much of a peer's text is shown, in characters: a device name wherever it appears (a
// title, a menu item, a notification, a sentence of a question) and any other text (a file
// name, an address, a message). A peer can send names of any length, and a window or menu
// sized to one would push its own controls off the screen.
inline constexpr std::size_t shown_name_limit = 64;
inline constexpr std::size_t shown_text_limit = 256;

// `text` (UTF-8) cut to at most `limit` characters (Unicode scalars, never split): a longer
// text keeps its first limit - 1 and ends in "…" (U+2026). A limit of 0 gives "".
std::string elided(std::string_view text, std::size_t limit);

// One file or folder name as it may be created and shown here: safe_text(), with "/"
// as "_", at most 255 bytes (cut at a character boundary), and "_" for a name that
// would be empty, "." or "..". Different names may give the same result; whoever
// creates several names in one folder keeps them apart (ClipTree does).
std::string safe_file_name(std::string_view name);

// A direction embedding, override, isolate or mark: the characters safe_text() removes.
bool steers_direction(char32_t c);

}  // namespace peertext
