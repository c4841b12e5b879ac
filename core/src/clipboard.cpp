#include "clipboard.h"

#include <nettle/base64.h>

namespace clipboard {

std::string base64_encode(const std::vector<std::uint8_t> &bytes) {
    std::string out(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(reinterpret_cast<char *>(out.data()), bytes.size(), bytes.data());
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    const auto bad = [] { return fail("clipboard data is not base64"); };
    if (text.size() % 4 != 0) return bad();
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        char c = text[i];
        bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/';
        if (!alphabet) return bad();
    }
    std::vector<std::uint8_t> out(BASE64_DECODE_LENGTH(text.size()));
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    std::size_t written = out.size();
    if (!base64_decode_update(&ctx, &written, out.data(), text.size(), text.data()) || !base64_decode_final(&ctx))
        return bad();
    out.resize(written);
    // The canonical encoding of the bytes must be the text itself: this refuses non-zero
    // unused bits in the last character.
    if (base64_encode(out) != text) return bad();
    return out;
}

Result<Clipboard> Clipboard::from_json(const Json &value) {
    const Json *formats = nullptr;
    if (value.is_object()) {
        auto it = value.find("formats");
        if (it != value.end() && it->is_array()) formats = &*it;
    }
    if (!formats) return fail("clipboard JSON needs a \"formats\" array");
    Clipboard clip;
    for (const Json &element : *formats) {
        const Json *mime = nullptr;
        const Json *data = nullptr;
        if (element.is_object()) {
            auto m = element.find("mime");
            if (m != element.end() && m->is_string()) mime = &*m;
            auto d = element.find("data");
            if (d != element.end() && d->is_string()) data = &*d;
        }
        if (!mime) return fail("clipboard format needs \"mime\"");
        if (!data) return fail("clipboard format needs \"data\"");
        auto bytes = base64_decode(data->get_ref<const std::string &>());
        if (!bytes) return fail(bytes.error());
        clip.formats.push_back({mime->get<std::string>(), std::move(*bytes)});
    }
    if (auto valid = clip.validate(); !valid) return fail(valid.error());
    return clip;
}

std::uint64_t Clipboard::encoded_size() const {
    std::uint64_t size = 2;
    for (const auto &f : formats) size += 6 + f.mime.size() + f.data.size();
    return size;
}

Status Clipboard::validate() const {
    if (formats.size() > 16) return fail("too many clipboard formats");
    for (const auto &f : formats) {
        bool ascii = true;
        for (unsigned char c : f.mime) ascii = ascii && c < 0x80;
        if (f.mime.empty() || f.mime.size() > 128 || !ascii) return fail("invalid clipboard MIME type");
    }
    if (encoded_size() > 8388608) return fail("clipboard is larger than 8 MiB");
    return {};
}

Json Clipboard::to_json() const {
    Json out = Json::array();
    for (const auto &f : formats) out.push_back(Json{{"mime", f.mime}, {"data", base64_encode(f.data)}});
    return out;
}

}  // namespace clipboard
