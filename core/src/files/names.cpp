#include "files/names.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>

#include "peertext/peer_text.h"
#include "text.h"

namespace files {

namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_replaced(char32_t c) {
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
    case '\\':
    case '/': return true;
    default: return false;
    }
}

// Upper case as far as it matters for the reserved names, which are ASCII apart from
// the superscript digits (which have no case); dotless i is the one other letter whose
// upper case is one of their letters.
std::string upper_for_reserved(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 'a' + 'A');
        } else if (name.substr(i, 2) == "\xC4\xB1") {
            out += 'I';
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

bool is_reserved(std::string_view stem) {
    static constexpr std::array<std::string_view, 7> plain = {"CON",    "PRN",    "AUX",    "NUL",
                                                              "CLOCK$", "CONIN$", "CONOUT$"};
    for (auto name : plain)
        if (stem == name) return true;
    if (stem.size() < 4 || (stem.substr(0, 3) != "COM" && stem.substr(0, 3) != "LPT")) return false;
    std::string_view tail = stem.substr(3);
    if (tail.size() == 1) return tail[0] >= '0' && tail[0] <= '9';
    return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

bool exists_at(int dir_fd, const std::string &name) {
    struct stat st {};
    return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// "stem (n).ext" with the extension after the last "." unless that "." leads the name.
std::string numbered(const std::string &name, std::uint64_t n) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + " (" + std::to_string(n) + ")";
    return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trim_ascii(std::string_view s) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::optional<std::string> uri_line_path(std::string_view line) {
    constexpr std::string_view scheme = "file://";
    if (line.substr(0, scheme.size()) != scheme) return std::nullopt;
    std::string_view rest = line.substr(scheme.size());
    if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        if (i + 2 >= rest.size()) return std::nullopt;
        int high = hex_digit(rest[i + 1]), low = hex_digit(rest[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (!text::is_valid_utf8(path)) return std::nullopt;
    return path;
}

}  // namespace

std::string sanitize_name(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t at = i;
        char32_t c;
        if (!text::next_scalar(name, i, c)) {
            // A byte that is no UTF-8 could not be named on most file systems.
            out += '_';
            i = at + 1;
            continue;
        }
        // Direction controls go like control characters: "a\u202Efdp.exe" would show as
        // "aexe.pdf" in a file manager.
        if (!is_control(c) && !peertext::steers_direction(c))
            out += is_replaced(c) ? std::string_view("_") : name.substr(at, i - at);
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    if (out.empty()) return "_";
    // Prefixed by building a new string: inserting at the front in place makes GCC 12 at
    // -O3 warn about an impossible overflow.
    if (is_reserved(upper_for_reserved(std::string_view(out).substr(0, out.find('.'))))) return '_' + out;
    return out;
}

std::optional<std::string> sanitize(std::string_view path) {
    if (path.empty() || path.size() > 1024) return std::nullopt;
    std::string out;
    std::size_t start = 0;
    while (true) {
        auto slash = path.find('/', start);
        std::string_view part =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        std::string safe = sanitize_name(part);
        if (safe.empty() || safe == "." || safe == ".." || safe.find('/') != std::string::npos)
            return std::nullopt;
        if (!out.empty()) out += '/';
        out += safe;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

std::filesystem::path unique_child(const std::filesystem::path &folder, const std::string &name) {
    // A name whose metadata cannot be read counts as free, so this always ends.
    auto taken = [](const std::filesystem::path &p) {
        std::error_code ec;
        auto status = std::filesystem::symlink_status(p, ec);
        return !ec && status.type() != std::filesystem::file_type::not_found;
    };
    if (!taken(folder / name)) return folder / name;
    for (std::uint64_t n = 1;; ++n) {
        auto candidate = folder / numbered(name, n);
        if (!taken(candidate)) return candidate;
    }
}

std::string unique_child_at(int dir_fd, const std::string &name) {
    if (!exists_at(dir_fd, name)) return name;
    for (std::uint64_t n = 1;; ++n) {
        auto candidate = numbered(name, n);
        if (!exists_at(dir_fd, candidate)) return candidate;
    }
}

std::vector<std::string> parse_uri_list(std::string_view text) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_ascii(line);
        if (!line.empty() && line[0] != '#')
            if (auto path = uri_line_path(line)) paths.push_back(std::move(*path));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return paths;
}

}  // namespace files
