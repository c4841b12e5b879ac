#include "model/stored_damage.h"

#include "model/settings.h"
#include "model/store_keys.h"
#include "model/stored_lists.h"

namespace model {

namespace {

// Whether the stored value of a key this program writes reads as a whole.
bool decodes(const platform::Preferences &defaults, const QString &key) {
    const auto text = defaults.text(key);
    if (key == QLatin1String(keys::settings)) return text && read_settings(text->toStdString()).has_value();
    if (key == QLatin1String(keys::placements) || key == QLatin1String(keys::knownPeers) ||
        key == QLatin1String(keys::trustedPeers))
        return text && stored_list_whole(text->toStdString());
    // This program never writes more than it keeps.
    if (key == QLatin1String(keys::unpairedPeers) || key == QLatin1String(keys::oldIdentityPeers))
        return text && stored_list_whole(text->toStdString(), max_unpaired_peers);
    if (key == QLatin1String(keys::deviceID)) return text && !text->isEmpty();
    return true;
}

}  // namespace

StoredDamage find_damage(const platform::Preferences &defaults) {
    StoredDamage damage;
    bool readable = false;
    for (const QString &key : defaults.keys()) {
        // Garbage read as INI gives keys too, but none of this program's.
        if (!key.startsWith(QLatin1String("mavrole"), Qt::CaseInsensitive) &&
            key != QLatin1String(keys::languages))
            continue;
        if (decodes(defaults, key))
            readable = true;
        else
            damage.keys.push_back(key.toStdString());
    }
    damage.whole = defaults.found() && !readable;
    if (damage.whole) damage.keys.clear();
    return damage;
}

}  // namespace model
