// The mounts a process sees, from its /proc/<pid>/mountinfo text: the file domain's helper
// finds the domain's mount by place and type, its provider by device number.
#pragma once

#include <string>
#include <vector>

namespace clips {

struct MountEntry {
    // "major:minor" of the mounted file system.
    std::string device;
    // Where it is mounted, with mountinfo's octal escapes undone.
    std::string point;
    std::string type;
};

std::vector<MountEntry> parse_mountinfo(const std::string &text);

}  // namespace clips
