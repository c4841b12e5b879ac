#include "json_reader.h"

#include <set>

namespace json_reader {

Result<Json> parse(std::string_view text, Duplicates duplicates) {
    std::vector<std::set<std::string>> open_objects;
    bool repeated = false;
    Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json &parsed) {
        switch (event) {
        case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
        case Json::parse_event_t::object_end:
            if (!open_objects.empty()) open_objects.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
                repeated = true;
            break;
        default: break;
        }
        return true;
    };
    Json value = duplicates == Duplicates::Refuse
                     ? Json::parse(text.begin(), text.end(), watch, false)
                     : Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return fail("invalid JSON");
    if (repeated) return fail("duplicate field");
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
        if (value.size() > names.size())
            return fail("trailing elements after " + std::string(what));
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
