#include "model/store.h"

#include <QUuid>
#include <QVariant>

#include "bridge/json_read.h"
#include "model/store_keys.h"

namespace model {

namespace {

QString key(const char *name) { return QString::fromLatin1(name); }

// The stored text of a key, or empty when nothing readable is stored.
std::string stored(const platform::Preferences &defaults, const char *name) {
    auto text = defaults.text(key(name));
    return text ? text->toStdString() : std::string();
}

// Stores a JSON text under a key; nothing is written when the value could not be written
// as JSON, so the stored one stays.
void store(platform::Preferences &defaults, const char *name, const std::optional<std::string> &text) {
    if (text) defaults.set_value(key(name), QString::fromStdString(*text));
}

// A stored list keyed by peer id; a later element wins over an earlier one.
template <typename T, typename Id>
std::map<std::string, T> keyed(std::vector<T> list, Id T::*id) {
    std::map<std::string, T> out;
    for (auto &element : list) {
        std::string peer = element.*id;
        out.insert_or_assign(std::move(peer), std::move(element));
    }
    return out;
}

template <typename T>
std::vector<T> values(const std::map<std::string, T> &map) {
    std::vector<T> list;
    for (const auto &[id, element] : map) list.push_back(element);
    return list;
}

}  // namespace

AppSettings Store::loadSettings() const {
    const std::string text = stored(defaults_, keys::settings);
    if (auto settings = read_settings(text)) return *settings;
    // A document cut short on disk keeps the members before the cut.
    if (auto cut = bridge::json_read::parse_cut(text); cut && cut->is_object())
        if (auto whole = bridge::json_read::dump(*cut)) return read_settings(*whole).value_or(AppSettings{});
    return AppSettings{};
}

void Store::saveSettings(const AppSettings &settings) {
    store(defaults_, keys::settings, write_settings(settings));
}

std::map<std::string, arrangement::PlacementRecord> Store::loadPlacements() const {
    return keyed(read_stored_placements(stored(defaults_, keys::placements)),
                 &arrangement::PlacementRecord::peer_id);
}

void Store::savePlacements(const std::map<std::string, arrangement::PlacementRecord> &placements) {
    store(defaults_, keys::placements, write_stored_placements(values(placements)));
}

std::map<std::string, bridge::TrustedPeer> Store::loadTrustedPeers() const {
    return keyed(read_stored_trusted_peers(stored(defaults_, keys::trustedPeers)),
                 &bridge::TrustedPeer::peer_id);
}

void Store::saveTrustedPeers(const std::map<std::string, bridge::TrustedPeer> &trusted) {
    store(defaults_, keys::trustedPeers, write_stored_trusted_peers(values(trusted)));
}

std::map<std::string, UnpairedPeer> Store::loadUnpairedPeers() const {
    return keyed(read_stored_unpaired_peers(stored(defaults_, keys::unpairedPeers)), &UnpairedPeer::peer_id);
}

void Store::saveUnpairedPeers(const std::map<std::string, UnpairedPeer> &unpaired) {
    store(defaults_, keys::unpairedPeers, write_stored_unpaired_peers(values(unpaired)));
}

std::set<std::string> Store::loadOldIdentityPeers() const {
    const auto ids = read_stored_ids(stored(defaults_, keys::oldIdentityPeers), max_unpaired_peers);
    return {ids.begin(), ids.end()};
}

void Store::saveOldIdentityPeers(const std::set<std::string> &peers) {
    // Absent in the usual case: nothing was ever lost.
    if (peers.empty()) {
        defaults_.remove(key(keys::oldIdentityPeers));
        return;
    }
    store(defaults_, keys::oldIdentityPeers, write_stored_ids({peers.begin(), peers.end()}));
}

KnownPeers Store::loadKnownPeers() const { return read_stored_peers(stored(defaults_, keys::knownPeers)); }

void Store::saveKnownPeers(const std::vector<KnownPeer> &list) {
    store(defaults_, keys::knownPeers, write_stored_peers(list));
}

QString Store::deviceID() {
    if (auto text = defaults_.text(key(keys::deviceID))) return *text;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    defaults_.set_value(key(keys::deviceID), id);
    defaults_.sync();
    return id;
}

void Store::forgetDeviceID() { defaults_.remove(key(keys::deviceID)); }

void Store::saveLanguages(const QStringList &languages) {
    if (languages.isEmpty())
        defaults_.remove(key(keys::languages));
    else
        defaults_.set_value(key(keys::languages), languages);
}

std::optional<std::map<std::string, arrangement::Side>> Store::takeLegacySides() {
    const QVariant value = defaults_.value(key(keys::legacyPlacements));
    if (!value.isValid() || value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap sides = value.toMap();
    for (auto it = sides.cbegin(); it != sides.cend(); ++it)
        if (it.value().typeId() != QMetaType::QString) return std::nullopt;  // not all text: left in place
    std::map<std::string, arrangement::Side> out;
    for (auto it = sides.cbegin(); it != sides.cend(); ++it)
        if (auto side = arrangement::side_from_name(it.value().toString().toStdString()))
            out.emplace(it.key().toStdString(), *side);
    defaults_.remove(key(keys::legacyPlacements));
    return out;
}

}  // namespace model
