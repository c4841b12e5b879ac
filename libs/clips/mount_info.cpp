#include "clips/mount_info.h"

#include <sstream>

namespace clips {
namespace {

// mountinfo writes space, tab, newline and backslash as octal escapes.
std::string unescape(const std::string &s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(const std::string &text) {
    std::vector<MountEntry> out;
    std::istringstream lines(text);
    std::string line;
    // Each line: mount id, parent id, major:minor, root, mount point, options, optional
    // fields up to "-", then the file system type.
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, root, point, word;
        MountEntry entry;
        if (!(fields >> id >> parent >> entry.device >> root >> point)) continue;
        while (fields >> word && word != "-") {}
        fields >> entry.type;
        entry.point = unescape(point);
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace clips
