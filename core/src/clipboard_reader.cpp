// The host's clipboard text, read in one pass: the formats are built as the parser
// reports them, with no document in between, and a format's base64 text is taken from
// the parser rather than copied. An 8 MiB image is 11 MB of text, and each pass over it
// costs the pool tens of milliseconds that the input threads may be waiting for.
#include <optional>

#include "clipboard.h"
#include "json_reader.h"
#include "text.h"

namespace clipboard {
namespace {

constexpr const char *needs_formats = "clipboard JSON needs a \"formats\" array";
constexpr const char *needs_mime = "clipboard format needs \"mime\"";

class ClipboardReader {
public:
    bool null() { return scalar(nullptr); }
    bool boolean(bool) { return scalar(nullptr); }
    bool number_integer(Json::number_integer_t) { return scalar(nullptr); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar(nullptr); }
    bool number_float(Json::number_float_t, const Json::string_t &) { return scalar(nullptr); }
    bool string(Json::string_t &value) { return scalar(&value); }
    bool binary(Json::binary_t &) { return scalar(nullptr); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t &name) {
        key_ = name == "formats" ? Key::Formats
               : name == "mime"  ? Key::Mime
               : name == "data"  ? Key::Data
                                 : Key::Other;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) {
        return check_.stop("invalid JSON");
    }

    const json_reader::LimitCheck &check() const { return check_; }
    // Once the parser went through the whole text.
    Result<Clipboard> finish() {
        if (!formats_) return fail(needs_formats);
        if (formats_error_) return fail(*formats_error_);
        if (auto valid = formats_->validate(); !valid) return fail(valid.error());
        return std::move(*formats_);
    }

private:
    // What an open array or object is to the clipboard.
    enum class Frame { Document, Formats, Format, Other };
    enum class Key { Formats, Mime, Data, Other };

    // A value that is not a container; `text` is set for strings.
    bool scalar(Json::string_t *text) {
        if (!check_.value()) return false;
        if (frames_.empty()) return true;
        switch (frames_.back()) {
        case Frame::Document:
            if (key_ == Key::Formats) replace_formats(false);
            break;
        case Frame::Formats: format_failed(needs_mime); break;
        case Frame::Format:
            // The parser clears its buffer before the next token: the text can be moved.
            if (key_ == Key::Mime) mime_ = text ? std::optional(std::move(*text)) : std::nullopt;
            if (key_ == Key::Data) data_ = text ? std::optional(std::move(*text)) : std::nullopt;
            break;
        case Frame::Other: break;
        }
        return true;
    }

    bool open(bool object) {
        if (!check_.open(frames_.size())) return false;
        Frame frame = Frame::Other;
        if (frames_.empty()) {
            if (object) frame = Frame::Document;
        } else {
            switch (frames_.back()) {
            case Frame::Document:
                if (key_ != Key::Formats) break;
                replace_formats(!object);
                if (!object) frame = Frame::Formats;
                break;
            case Frame::Formats:
                if (object) {
                    mime_.reset();
                    data_.reset();
                    frame = Frame::Format;
                } else {
                    format_failed(needs_mime);
                }
                break;
            case Frame::Format:
                if (key_ == Key::Mime) mime_.reset();
                if (key_ == Key::Data) data_.reset();
                break;
            case Frame::Other: break;
            }
        }
        frames_.push_back(frame);
        return true;
    }

    bool close() {
        const Frame frame = frames_.back();
        frames_.pop_back();
        if (frame == Frame::Format) end_format();
        return true;
    }

    // A repeated "formats" replaces what came before, errors included; one that is not
    // an array leaves none.
    void replace_formats(bool array) {
        formats_error_.reset();
        if (array)
            formats_.emplace();
        else
            formats_.reset();
    }

    // The first failing format decides; later ones are not decoded.
    void format_failed(std::string why) {
        if (!formats_error_) formats_error_ = std::move(why);
    }

    void end_format() {
        if (formats_error_) return;
        if (!mime_) return format_failed(needs_mime);
        if (!data_) return format_failed("clipboard format needs \"data\"");
        auto bytes = base64_decode(*data_);
        data_.reset();
        if (!bytes) return format_failed(bytes.error());
        formats_->formats.push_back({std::move(*mime_), std::move(*bytes)});
    }

    json_reader::LimitCheck check_;
    std::vector<Frame> frames_;
    Key key_ = Key::Other;
    // The last "formats" array so far, and the first error among its formats.
    std::optional<Clipboard> formats_;
    std::optional<std::string> formats_error_;
    // The format being read: its last "mime" and "data" if they are strings.
    std::optional<std::string> mime_;
    std::optional<std::string> data_;
};

}  // namespace

Result<Clipboard> Clipboard::from_json_text(std::string_view text) {
    if (!text::is_valid_utf8(text)) return fail("clipboard JSON is not UTF-8");
    ClipboardReader reader;
    if (auto parsed = reader.check().result(Json::sax_parse(text.begin(), text.end(), &reader)); !parsed)
        return fail(parsed.error());
    return reader.finish();
}

}  // namespace clipboard
