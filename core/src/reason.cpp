#include "reason.h"

#include "reason_texts.h"

namespace reason {

const char *reason_code(std::string_view reason) {
    for (const Row &row : reason_rows)
        if (reason == row.text) return row.code;
    for (const Row &row : reason_prefixes)
        if (reason.starts_with(row.text)) return row.code;
    return "other";
}

const char *error_code(std::string_view message) {
    for (const Row &row : error_prefixes)
        if (message.starts_with(row.text)) return row.code;
    for (const Row &row : error_phrases)
        if (message.find(row.text) != std::string_view::npos) return row.code;
    return "other";
}

}  // namespace reason
