// Which of the stored preferences could not be read. Reading stays lenient (what does not
// decode takes its default); this tells the user what was lost and keeps the damaged
// preferences aside before anything is written over them.
#pragma once

#include <string>
#include <vector>

#include "platform/preferences/preferences.h"

namespace model {

struct StoredDamage {
    // Something stood where the preferences are kept, but no key of this program could be
    // read from it (garbage, an empty or unreadable file, a directory).
    bool whole = false;
    // The keys present whose values do not decode as a whole (a value cut short included).
    std::vector<std::string> keys;
    bool any() const { return whole || !keys.empty(); }
};

StoredDamage find_damage(const platform::Preferences &defaults);

}  // namespace model
