// Strict reading of JSON texts into records: exact member names, unknown members
// skipped, a member given twice refused, and records also accepted as arrays of
// their fields in order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "events.h"
#include "result.h"

// Inside a reader that answers a Result: assigns a field that is present through its
// reader, or answers the reader's error.
#define JSON_READ_FIELD(target, source, reader)                                                              \
    do {                                                                                                     \
        if (source) {                                                                                        \
            auto read_value_ = (reader);                                                                     \
            if (!read_value_) return fail(read_value_.error());                                              \
            target = std::move(*read_value_);                                                                \
        }                                                                                                    \
    } while (0)

namespace json_reader {

enum class Duplicates { Refuse, KeepLast };

// Bounds on a document's shape, checked before any of it is built: how deeply arrays and
// objects may nest, and how many values (containers included) it may hold.
struct Limits {
    std::size_t max_depth = 64;
    std::size_t max_values = 1'000'000;
};

// The limits as a reader of the parser's events meets them, and the first reason that
// reader stopped the parser for; shared by every reader that follows a document itself.
class LimitCheck {
public:
    explicit LimitCheck(Limits limits = {}) : limits_(limits) {}
    // One more value; false past max_values.
    bool value();
    // One more value, opening a container inside `depth` open ones; false past a limit.
    bool open(std::size_t depth);
    // Keeps the first reason given; false, to stop the parser.
    bool stop(const char *why);
    // What a parse that answered `parsed` comes to: the reason kept, or "invalid JSON".
    Status result(bool parsed) const;

private:
    Limits limits_;
    std::size_t values_ = 0;
    std::string error_;
};

// One complete JSON value; only spaces, tabs, line feeds and carriage returns may follow.
// Linear in the text: a first pass checks the shape, the limits and repeated member
// names without building anything, and only a document that passes is built.
Result<Json> parse(std::string_view text, Duplicates duplicates = Duplicates::Refuse, Limits limits = {});

// The field values of a record given as an object or as an array of its fields in order.
// Missing fields are null pointers; an array needs at least min_elements and at most
// names.size() elements.
Result<std::vector<const Json *>> fields(const Json &value, std::initializer_list<std::string_view> names,
                                         std::size_t min_elements, std::string_view what);

Result<double> number(const Json &value);
Result<std::uint64_t> unsigned_integer(const Json &value, std::uint64_t max);
Result<std::string> string(const Json &value);
Result<bool> boolean(const Json &value);

// Every element of an array through one reader.
template <class T, class Reader>
Result<std::vector<T>> list(const Json &value, Reader read) {
    if (!value.is_array()) return fail("invalid type: expected a sequence");
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json &element : value) {
        auto item = read(element);
        if (!item) return fail(item.error());
        out.push_back(std::move(*item));
    }
    return out;
}

}  // namespace json_reader
