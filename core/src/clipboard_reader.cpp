// The host's clipboard text, read over its skeleton (clipboard_skeleton.h): the parser
// reads the text with its long base64 strings left out, the formats are built as it
// reports them, with no document in between, and each long string is decoded where it
// stands in the text. An 8 MiB image is 11 MB of text: a parser taking it character by
// character cost the pool some 100 ms per copy that the input threads competed with.
//
// The caller's thread only checks the text, with the same reader over the same skeleton:
// sizes stand for the long base64 strings, nothing is decoded.
#include <optional>
#include <utility>

#include "clipboard.h"
#include "clipboard_skeleton.h"
#include "json_reader.h"
#include "text.h"

namespace clipboard {
namespace {

constexpr const char *needs_formats = "clipboard JSON needs a \"formats\" array";
constexpr const char *needs_mime = "clipboard format needs \"mime\"";

// What the reader does with the formats of the last "formats" array: decodes them into a
// clipboard, or only checks them.
//   Value: a format's "mime" or "data" string as kept until the format ends
//   string_seen(): the parser reported a string or a member name
//   value(text): the Value of the string the parser just reported
//   reset(): a new "formats" array begins
//   add(mime, data): a format ends; answers the reason it fails, or nothing
//   finish(): the result once the whole text was read
template <class Sink>
class ClipboardReader {
public:
    explicit ClipboardReader(Sink formats) : formats_(std::move(formats)) {}

    bool null() { return scalar(nullptr); }
    bool boolean(bool) { return scalar(nullptr); }
    bool number_integer(Json::number_integer_t) { return scalar(nullptr); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar(nullptr); }
    bool number_float(Json::number_float_t, const Json::string_t &) { return scalar(nullptr); }
    bool string(Json::string_t &value) {
        formats_.string_seen();
        return scalar(&value);
    }
    bool binary(Json::binary_t &) { return scalar(nullptr); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t &name) {
        formats_.string_seen();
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
    auto finish() -> decltype(std::declval<Sink &>().finish()) {
        if (!has_formats_) return fail(needs_formats);
        if (formats_error_) return fail(*formats_error_);
        return formats_.finish();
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
            if (key_ == Key::Mime) mime_ = text ? std::optional(formats_.value(*text)) : std::nullopt;
            if (key_ == Key::Data) data_ = text ? std::optional(formats_.value(*text)) : std::nullopt;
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
        has_formats_ = array;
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
        auto failed = formats_.add(std::move(*mime_), std::move(*data_));
        data_.reset();
        if (failed) format_failed(std::move(*failed));
    }

    json_reader::LimitCheck check_;
    std::vector<Frame> frames_;
    Key key_ = Key::Other;
    // The last "formats" array so far, and the first error among its formats.
    Sink formats_;
    bool has_formats_ = false;
    std::optional<std::string> formats_error_;
    // The format being read: its last "mime" and "data" if they are strings.
    std::optional<typename Sink::Value> mime_;
    std::optional<typename Sink::Value> data_;
};

// Finds the elided string the parser reports in a skeleton's place, by its ordinal.
class ElidedStrings {
public:
    explicit ElidedStrings(const std::vector<ElidedString> &elided) : elided_(elided) {}
    void string_seen() { ++strings_; }
    // The elided string the parser just reported, if it is one.
    const ElidedString *reported() {
        const std::size_t ordinal = strings_ - 1;
        while (next_ < elided_.size() && elided_[next_].ordinal < ordinal) ++next_;
        if (next_ < elided_.size() && elided_[next_].ordinal == ordinal) return &elided_[next_];
        return nullptr;
    }

private:
    const std::vector<ElidedString> &elided_;
    std::size_t strings_ = 0;
    std::size_t next_ = 0;
};

// Decodes the formats of a skeleton into the clipboard: an elided string is decoded from
// the original text where it stands, never copied or parsed character by character.
class DecodedFormats {
public:
    struct Value {
        std::string text;
        std::string_view original;  // an elided string's characters
        bool elided = false;
    };

    DecodedFormats(const std::vector<ElidedString> &elided, std::string_view original)
        : strings_(elided),
          original_(original) {}
    void string_seen() { strings_.string_seen(); }
    // The parser clears its buffer before the next token: the text can be moved.
    Value value(Json::string_t &text) {
        if (const ElidedString *e = strings_.reported())
            return {{}, original_.substr(e->from, e->length), true};
        return {std::move(text), {}, false};
    }
    void reset() { clipboard_ = {}; }
    std::optional<std::string> add(Value mime, Value data) {
        auto bytes = base64_decode(data.elided ? data.original : std::string_view(data.text));
        if (!bytes) return bytes.error();
        clipboard_.formats.push_back(
            {mime.elided ? std::string(mime.original) : std::move(mime.text), std::move(*bytes)});
        return std::nullopt;
    }
    Result<Clipboard> finish() {
        if (auto valid = clipboard_.validate(); !valid) return fail(valid.error());
        return std::move(clipboard_);
    }

private:
    ElidedStrings strings_;
    std::string_view original_;
    Clipboard clipboard_;
};

// Checks the formats of a skeleton: counts, MIME types and sizes, nothing decoded.
class CheckedFormats {
public:
    // A string of the skeleton, or the elided string in its place.
    struct Value {
        std::string text;
        const ElidedString *elided = nullptr;
    };

    explicit CheckedFormats(const std::vector<ElidedString> &elided) : strings_(elided) {}
    void string_seen() { strings_.string_seen(); }
    Value value(Json::string_t &text) {
        if (const ElidedString *e = strings_.reported()) return {{}, e};
        return {std::move(text), nullptr};
    }
    void reset() {
        count_ = 0;
        mimes_valid_ = true;
        size_ = 2;
    }
    std::optional<std::string> add(const Value &mime, const Value &data) {
        const auto bytes = data.elided ? data.elided->decoded_size : base64_decoded_size(data.text);
        if (!bytes) return "clipboard data is not base64";
        // An elided string is longer than any MIME type may be.
        const std::size_t mime_size = mime.elided ? mime.elided->length : mime.text.size();
        mimes_valid_ = mimes_valid_ && !mime.elided && valid_mime(mime.text);
        ++count_;
        size_ += 6 + mime_size + *bytes;
        return std::nullopt;
    }
    Status finish() const { return check_limits(count_, mimes_valid_, size_); }

private:
    ElidedStrings strings_;
    std::size_t count_ = 0;
    bool mimes_valid_ = true;
    std::uint64_t size_ = 2;
};

template <class Sink>
auto read_text(std::string_view text, Sink formats) {
    ClipboardReader<Sink> reader(std::move(formats));
    using Answer = decltype(reader.finish());
    if (auto parsed = reader.check().result(Json::sax_parse(text.begin(), text.end(), &reader)); !parsed)
        return Answer(fail(parsed.error()));
    return reader.finish();
}

}  // namespace

Result<Clipboard> Clipboard::from_json_text(std::string_view text) {
    // As the check below: the parser reads the skeleton, the long base64 is decoded in place.
    const Skeleton skeleton = skeleton_of(text);
    if (!text::is_valid_utf8(skeleton.text)) return fail("clipboard JSON is not UTF-8");
    return read_text(skeleton.text, DecodedFormats(skeleton.elided, text));
}

Status Clipboard::check_json_text(std::string_view text) {
    // The elided strings are ASCII, and the parser refuses bytes that are no UTF-8 in the
    // rest: the skeleton's check stands for the whole text's.
    const Skeleton skeleton = skeleton_of(text);
    if (!text::is_valid_utf8(skeleton.text)) return fail("clipboard JSON is not UTF-8");
    return read_text(skeleton.text, CheckedFormats(skeleton.elided));
}

}  // namespace clipboard
