// The manifest files under Clips/ in the shared folder: written and removed by the
// application, listed and read by the file provider. The files are the only medium
// between the two programs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clip.h"

namespace clips::clip_store {

std::optional<Clip> read(const std::string &id, const std::string &container);
std::vector<std::string> ids(const std::string &container);
// 0 or the errno of the failing step; an earlier manifest stays untouched on failure.
int write(const Clip &clip, const std::string &container);
void remove(const std::string &id, const std::string &container);
void remove_all(const std::string &container);

}  // namespace clips::clip_store
