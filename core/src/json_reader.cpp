#include "json_reader.h"

#include <set>

namespace json_reader {

bool LimitCheck::value() {
    if (++values_ > limits_.max_values) return stop("JSON has too many values");
    return true;
}

bool LimitCheck::open(std::size_t depth) {
    if (!value()) return false;
    if (depth >= limits_.max_depth) return stop("JSON nested too deep");
    return true;
}

bool LimitCheck::stop(const char *why) {
    if (error_.empty()) error_ = why;
    return false;
}

Status LimitCheck::result(bool parsed) const {
    if (parsed) return {};
    return fail(error_.empty() ? "invalid JSON" : error_);
}

namespace {

// The first pass: follows the document's events without keeping any value, only the
// member names of the objects still open (to refuse a repeated one) and the limits.
class ShapeCheck {
public:
    ShapeCheck(Duplicates duplicates, Limits limits)
        : refuse_repeats_(duplicates == Duplicates::Refuse),
          check_(limits) {}

    bool null() { return check_.value(); }
    bool boolean(bool) { return check_.value(); }
    bool number_integer(Json::number_integer_t) { return check_.value(); }
    bool number_unsigned(Json::number_unsigned_t) { return check_.value(); }
    bool number_float(Json::number_float_t, const Json::string_t &) { return check_.value(); }
    bool string(Json::string_t &) { return check_.value(); }
    bool binary(Json::binary_t &) { return check_.value(); }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t &name) {
        if (!refuse_repeats_) return true;
        if (!names_[depth_ - 1].insert(name).second) return check_.stop("duplicate field");
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) {
        return check_.stop("invalid JSON");
    }

    const LimitCheck &check() const { return check_; }

private:
    bool open() {
        if (!check_.open(depth_)) return false;
        // One set of names per open level, reused: std::set empties in time linear in
        // what it held, so many small objects after a large one stay cheap.
        if (refuse_repeats_) {
            if (names_.size() <= depth_) names_.emplace_back();
            names_[depth_].clear();
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    bool refuse_repeats_;
    LimitCheck check_;
    std::size_t depth_ = 0;
    std::vector<std::set<std::string>> names_;
};

}  // namespace

Result<Json> parse(std::string_view text, Duplicates duplicates, Limits limits) {
    ShapeCheck shape(duplicates, limits);
    if (auto checked = shape.check().result(Json::sax_parse(text.begin(), text.end(), &shape)); !checked)
        return fail(checked.error());
    // Repeated names are known to be absent (or allowed, the last one kept), so the plain
    // parser, which builds in one linear pass, does the rest.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return fail("invalid JSON");
    return value;
}

Result<std::vector<const Json *>> fields(const Json &value, std::initializer_list<std::string_view> names,
                                         std::size_t min_elements, std::string_view what) {
    std::vector<const Json *> out(names.size(), nullptr);
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            std::size_t i = 0;
            for (std::string_view name : names) {
                if (it.key() == name) {
                    out[i] = &it.value();
                    break;
                }
                ++i;
            }
        }
        return out;
    }
    if (value.is_array()) {
        if (value.size() < min_elements)
            return fail("invalid length " + std::to_string(value.size()) + ", expected " + std::string(what) +
                        " with " + std::to_string(min_elements) + " elements");
        if (value.size() > names.size()) return fail("trailing elements after " + std::string(what));
        for (std::size_t i = 0; i < value.size(); ++i) out[i] = &value[i];
        return out;
    }
    return fail("invalid type: expected " + std::string(what));
}

Result<double> number(const Json &value) {
    if (!value.is_number()) return fail("invalid type: expected a number");
    return value.get<double>();
}

Result<std::uint64_t> unsigned_integer(const Json &value, std::uint64_t max) {
    std::uint64_t n = 0;
    if (value.is_number_unsigned())
        n = value.get<std::uint64_t>();
    else if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        n = static_cast<std::uint64_t>(value.get<std::int64_t>());
    else
        return fail("invalid type: expected an unsigned integer");
    if (n > max) return fail("integer out of range");
    return n;
}

Result<std::string> string(const Json &value) {
    if (!value.is_string()) return fail("invalid type: expected a string");
    return value.get<std::string>();
}

Result<bool> boolean(const Json &value) {
    if (!value.is_boolean()) return fail("invalid type: expected a boolean");
    return value.get<bool>();
}

}  // namespace json_reader
