#include "clipboard.h"

#include <array>

#include <nettle/base64.h>
#include <nettle/sha2.h>

#include "protocol/protocol.h"
#include "text.h"

namespace clipboard {
namespace {

constexpr std::size_t max_formats = 16;

}  // namespace

std::string base64_encode(const std::vector<std::uint8_t> &bytes) {
    std::string out(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(reinterpret_cast<char *>(out.data()), bytes.size(), bytes.data());
    return out;
}

std::optional<std::uint64_t> base64_decoded_size(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const std::string_view body = text.substr(0, text.size() - padding);
    // Each character's six bits, or -1 outside the alphabet. Checked here because
    // nettle's decoder would skip white space.
    static constexpr auto sextet = [] {
        std::array<std::int8_t, 256> table{};
        table.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
        return table;
    }();
    // Megabytes of image: one branch-free pass over the text.
    std::int8_t seen = 0;
    for (unsigned char c : body) seen = static_cast<std::int8_t>(seen | sextet[c]);
    if (seen < 0) return std::nullopt;
    // The canonical encoding only: the bits of the last character beyond the last byte
    // are zero.
    if (padding > 0 && (sextet[static_cast<unsigned char>(body.back())] & (padding == 1 ? 0x3 : 0xf)) != 0)
        return std::nullopt;
    return text.size() / 4 * 3 - padding;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    const auto size = base64_decoded_size(text);
    if (!size) return fail("clipboard data is not base64");
    // Checked above: strict, padded, every character in the alphabet. Four characters at a
    // time by table; nettle's decoder takes them one by one, at several times the cost.
    static constexpr auto sextet = [] {
        std::array<std::uint8_t, 256> table{};
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
        return table;
    }();
    std::vector<std::uint8_t> out(*size);
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    std::size_t o = 0;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const std::uint32_t v =
            (sextet[in[i]] << 18) | (sextet[in[i + 1]] << 12) | (sextet[in[i + 2]] << 6) | sextet[in[i + 3]];
        if (o < out.size()) out[o++] = static_cast<std::uint8_t>(v >> 16);
        if (o < out.size()) out[o++] = static_cast<std::uint8_t>(v >> 8);
        if (o < out.size()) out[o++] = static_cast<std::uint8_t>(v);
    }
    return out;
}

std::uint64_t Clipboard::encoded_size() const {
    std::uint64_t size = 2;
    for (const auto &f : formats) size += 6 + f.mime.size() + f.data.size();
    return size;
}

bool valid_mime(std::string_view mime) {
    bool ascii = true;
    for (unsigned char c : mime) ascii = ascii && c < 0x80;
    return !mime.empty() && mime.size() <= 128 && ascii;
}

Status check_limits(std::size_t formats, bool mimes_valid, std::uint64_t encoded_size) {
    if (formats > max_formats) return fail("too many clipboard formats");
    if (!mimes_valid) return fail("invalid clipboard MIME type");
    if (encoded_size > protocol::max_clipboard_total) return fail("clipboard is larger than 8 MiB");
    return {};
}

Status Clipboard::validate() const {
    bool mimes_valid = true;
    for (const auto &f : formats) mimes_valid = mimes_valid && valid_mime(f.mime);
    return check_limits(formats.size(), mimes_valid, encoded_size());
}

std::vector<std::uint8_t> Clipboard::encode() const {
    std::vector<std::uint8_t> out;
    out.reserve(encoded_size());
    const auto put = [&out](std::uint64_t value, int bytes) {
        for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    put(formats.size(), 2);
    for (const auto &f : formats) {
        put(f.mime.size(), 2);
        out.insert(out.end(), f.mime.begin(), f.mime.end());
        put(f.data.size(), 4);
        out.insert(out.end(), f.data.begin(), f.data.end());
    }
    return out;
}

Result<Clipboard> Clipboard::decode(const std::vector<std::uint8_t> &bytes) {
    std::size_t at = 0;
    const auto left = [&] { return bytes.size() - at; };
    const auto get = [&](int size) {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) value = (value << 8) | bytes[at++];
        return value;
    };
    const auto truncated = [] { return fail("truncated clipboard"); };
    if (left() < 2) return truncated();
    std::uint32_t count = get(2);
    if (count > max_formats) return fail("too many clipboard formats");
    Clipboard clip;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (left() < 2) return truncated();
        std::uint32_t n = get(2);
        if (left() < n) return truncated();
        std::string mime(bytes.begin() + at, bytes.begin() + at + n);
        at += n;
        if (!text::is_valid_utf8(mime)) return fail("clipboard MIME type is not UTF-8");
        if (left() < 4) return truncated();
        std::uint32_t d = get(4);
        if (left() < d) return truncated();
        std::vector<std::uint8_t> data(bytes.begin() + at, bytes.begin() + at + d);
        at += d;
        clip.formats.push_back({std::move(mime), std::move(data)});
    }
    if (left() != 0) return fail("clipboard has trailing bytes");
    if (auto valid = clip.validate(); !valid) return fail(valid.error());
    return clip;
}

std::uint64_t snapshot_hash(const std::vector<std::uint8_t> &bytes) {
    // A cryptographic digest, so that a peer cannot craft a different clipboard that
    // passes for the one this device already holds.
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), bytes.data());
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    std::uint64_t hash = 0;
    for (int i = 0; i < 8; ++i) hash = (hash << 8) | digest[i];
    return hash;
}

std::string clipboard_event_text(const std::string &peer_id, const Clipboard &clip) {
    // Short strings as render() dumps them: escaped, invalid UTF-8 replaced.
    const auto dumped = [](const std::string &text) {
        return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    std::size_t size = 64 + 2 * peer_id.size();
    for (const auto &f : clip.formats)
        size += 32 + 2 * f.mime.size() + BASE64_ENCODE_RAW_LENGTH(f.data.size());
    std::string out;
    out.reserve(size);
    // The members in the order of the document's map: sorted by name.
    out += R"({"event":"clipboard","formats":[)";
    for (std::size_t i = 0; i < clip.formats.size(); ++i) {
        const auto &f = clip.formats[i];
        out += i ? R"(,{"data":")" : R"({"data":")";
        const std::size_t at = out.size();
        out.resize(at + BASE64_ENCODE_RAW_LENGTH(f.data.size()));
        base64_encode_raw(out.data() + at, f.data.size(), f.data.data());
        out += R"(","mime":)";
        out += dumped(f.mime);
        out += '}';
    }
    out += R"(],"peer_id":)";
    out += dumped(peer_id);
    out += '}';
    return out;
}

Json Clipboard::to_json() const {
    Json out = Json::array();
    for (const auto &f : formats) out.push_back(Json{{"mime", f.mime}, {"data", base64_encode(f.data)}});
    return out;
}

}  // namespace clipboard
