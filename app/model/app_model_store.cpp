// What the model keeps across launches: settings, placements, known and trusted peers and
// the device id, each under its own key as JSON text. Stored lists are read element by
// element; an element that does not decode, or that the core would refuse at start, is
// skipped on its own so that one bad element never costs the others or the core's start.
#include <algorithm>

#include <QUuid>

#include <nlohmann/json.hpp>

#include "bridge/json_read.h"
#include "model/app_model.h"
#include "model/store_keys.h"
#include "model/stored_lists.h"

namespace model {

namespace {

std::string utf8(const QString &text) { return text.toStdString(); }

// The stored text of a key, or empty when nothing readable is stored.
std::string stored(const platform::Preferences &defaults, const char *key) {
    auto text = defaults.text(QString::fromLatin1(key));
    return text ? utf8(*text) : std::string();
}

// A stored list keyed by peer id; a later element wins over an earlier one.
template <typename T, typename Id>
std::map<std::string, T> keyed(std::vector<T> list, Id T::*id) {
    std::map<std::string, T> out;
    for (auto &element : list) {
        std::string key = element.*id;
        out.insert_or_assign(std::move(key), std::move(element));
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

AppSettings AppModel::loadSettings(const platform::Preferences &defaults) {
    const std::string text = stored(defaults, keys::settings);
    if (auto settings = read_settings(text)) return *settings;
    // A document cut short on disk keeps the members before the cut.
    if (auto cut = bridge::json_read::parse_cut(text); cut && cut->is_object())
        if (auto whole = bridge::json_read::dump(*cut)) return read_settings(*whole).value_or(AppSettings{});
    return AppSettings{};
}

void AppModel::saveSettings(platform::Preferences &defaults, const AppSettings &settings) {
    if (auto text = write_settings(settings))
        defaults.set_value(QString::fromLatin1(keys::settings), QString::fromStdString(*text));
}

std::map<std::string, arrangement::PlacementRecord>
AppModel::loadPlacements(platform::Preferences &defaults) {
    return keyed(read_stored_placements(stored(defaults, keys::placements)),
                 &arrangement::PlacementRecord::peer_id);
}

void AppModel::restoreKnownPeers() {
    KnownPeers stored_list = read_stored_peers(stored(platform_.defaults, keys::knownPeers));
    for (KnownPeer &known : stored_list.list) {
        const std::string id = known.peer.id;
        if (known.connected) connectedPeers_.insert(id);
        rememberedAt_[id] = ++rememberCount_;
        knownPeers_.insert_or_assign(id, std::move(known.peer));
    }
    if (forgetStrangers() || stored_list.cut) saveKnownPeers();
}

std::map<std::string, bridge::TrustedPeer> AppModel::loadTrustedPeers(platform::Preferences &defaults) {
    return keyed(read_stored_trusted_peers(stored(defaults, keys::trustedPeers)),
                 &bridge::TrustedPeer::peer_id);
}

void AppModel::savePlacements(platform::Preferences &defaults,
                              const std::map<std::string, arrangement::PlacementRecord> &placements) {
    if (auto text = write_stored_placements(values(placements)))
        defaults.set_value(QString::fromLatin1(keys::placements), QString::fromStdString(*text));
}

void AppModel::saveTrustedPeers(platform::Preferences &defaults,
                                const std::map<std::string, bridge::TrustedPeer> &trusted) {
    if (auto text = write_stored_trusted_peers(values(trusted)))
        defaults.set_value(QString::fromLatin1(keys::trustedPeers), QString::fromStdString(*text));
}

QString AppModel::deviceID(platform::Preferences &defaults) {
    // Kept exactly as stored: peers know this computer by it.
    if (auto text = defaults.text(QString::fromLatin1(keys::deviceID))) return *text;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    defaults.set_value(QString::fromLatin1(keys::deviceID), id);
    defaults.sync();
    return id;
}

void AppModel::remember(const bridge::Peer &peer, bool connected) {
    placeHeld(peer.id);
    rememberedAt_[peer.id] = ++rememberCount_;
    const bool marked = connected && connectedPeers_.insert(peer.id).second;
    auto known = knownPeers_.find(peer.id);
    bridge::Peer completed = peer.merging_known(
        known == knownPeers_.end() ? std::nullopt : std::optional<bridge::Peer>(known->second));
    if (!marked && known != knownPeers_.end() && known->second == completed) return;
    knownPeers_.insert_or_assign(completed.id, completed);
    forgetStrangers();
    emit knownPeersChanged();
    // Every device a stranger announces comes through here: the list is written once per
    // burst, not once per device.
    if (!pendingKnownPeers_.isActive()) pendingKnownPeers_.start();
}

bool AppModel::isStranger(const std::string &peer_id) const {
    return !connectedPeers_.count(peer_id) && !trustedPeers_.count(peer_id) && !placements_.count(peer_id);
}

bool AppModel::forgetStrangers() {
    std::vector<std::pair<std::uint64_t, std::string>> strangers;
    for (const auto &[id, peer] : knownPeers_)
        if (isStranger(id)) strangers.emplace_back(rememberedAt_[id], id);
    if (strangers.size() <= rememberedStrangers) return false;
    const auto excess = strangers.begin() + std::ptrdiff_t(strangers.size() - rememberedStrangers);
    std::nth_element(strangers.begin(), excess, strangers.end());
    for (auto it = strangers.begin(); it != excess; ++it) {
        knownPeers_.erase(it->second);
        rememberedAt_.erase(it->second);
    }
    return true;
}

void AppModel::saveKnownPeers() {
    pendingKnownPeers_.stop();
    // Written in the order they were remembered, so that the next start forgets the
    // strangers heard from longest ago first.
    std::vector<std::pair<std::uint64_t, const bridge::Peer *>> order;
    for (const auto &[id, peer] : knownPeers_) order.emplace_back(rememberedAt_[id], &peer);
    std::sort(order.begin(), order.end());
    std::vector<KnownPeer> list;
    for (const auto &[at, peer] : order) list.push_back({*peer, connectedPeers_.count(peer->id) != 0});
    if (auto text = write_stored_peers(list))
        platform_.defaults.set_value(QString::fromLatin1(keys::knownPeers), QString::fromStdString(*text));
}

void AppModel::migrateLegacyPlacements() {
    const QString key = QString::fromLatin1(keys::legacyPlacements);
    const QVariant value = platform_.defaults.value(key);
    if (!value.isValid() || value.typeId() != QMetaType::QVariantMap) return;
    const QVariantMap sides = value.toMap();
    for (auto it = sides.cbegin(); it != sides.cend(); ++it)
        if (it.value().typeId() != QMetaType::QString) return;  // not all text: left in place
    for (auto it = sides.cbegin(); it != sides.cend(); ++it) {
        const std::string id = it.key().toStdString();
        if (placements_.count(id)) continue;
        auto side = arrangement::side_from_name(it.value().toString().toStdString());
        if (!side) continue;
        core_->place_beside(id, *side);
    }
    platform_.defaults.remove(key);
}

}  // namespace model
