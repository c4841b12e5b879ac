// Clipboard snapshots: up to 16 formats, each a MIME type and its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cliptypes/file_lists.h"
#include "events.h"
#include "result.h"

namespace clipboard {

struct ClipboardFormat {
    std::string mime;  // exactly as received
    std::vector<std::uint8_t> data;
    bool operator==(const ClipboardFormat &) const = default;
};

struct Clipboard {
    std::vector<ClipboardFormat> formats;
    bool operator==(const Clipboard &) const = default;

    // The host's text: UTF-8, one JSON value {"formats": [{"mime", "data" (base64)}]},
    // other members ignored and a repeated member keeping its last value; then validated.
    static Result<Clipboard> from_json_text(std::string_view text);
    // What from_json_text would answer, in a fraction of its time: nothing is decoded.
    // The caller's thread answers with it; the decoding comes later, elsewhere.
    static Status check_json_text(std::string_view text);
    Status validate() const;
    // The "formats" array of the "clipboard" event.
    Json to_json() const;
    // Size of the binary form: 2 bytes, plus 6 bytes, the MIME and the data per format.
    std::uint64_t encoded_size() const;
    // The binary form that travels between peers (big-endian lengths); callers validate first.
    std::vector<std::uint8_t> encode() const;
    // Parses the binary form, then validates.
    static Result<Clipboard> decode(const std::vector<std::uint8_t> &bytes);
};

// The host's "clipboard" event for a peer's clipboard, exactly as events::render writes
// {"event": "clipboard", "peer_id", "formats": clip.to_json()}, with each format's base64
// written straight into the text: 11 MB of it dumped character by character cost the
// receiving side tens of milliseconds per copy.
std::string clipboard_event_text(const std::string &peer_id, const Clipboard &clip);

// A MIME type of 1 to 128 ASCII bytes.
bool valid_mime(std::string_view mime);
// The limits on a clipboard: the number of formats, their MIME types, the binary size.
Status check_limits(std::size_t formats, bool mimes_valid, std::uint64_t encoded_size);

// Recognises an unchanged snapshot by its binary form.
std::uint64_t snapshot_hash(const std::vector<std::uint8_t> &bytes);

// The MIME type's essence: lower case, parameters and surrounding blanks removed.
using cliptypes::mime_essence;

// Strict standard base64: "=" padding required, no white space, unused bits zero.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// The size `text` decodes to as strict padded standard base64, or none; nothing is decoded.
std::optional<std::uint64_t> base64_decoded_size(std::string_view text);
std::string base64_encode(const std::vector<std::uint8_t> &bytes);

}  // namespace clipboard
