// What the model keeps across launches: settings, placements, known and trusted peers, the
// device id and the language list, each under its own key as JSON text. Stored lists are
// read element by element; an element that does not decode, or that the core would refuse
// at start, is skipped on its own so that one bad element never costs the others or the
// core's start.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "arrangement/geometry.h"
#include "arrangement/world.h"
#include "bridge/events.h"
#include "model/settings.h"
#include "model/stored_lists.h"
#include "platform/preferences/preferences.h"

namespace model {

class Store {
public:
    explicit Store(platform::Preferences &defaults) : defaults_(defaults) {}

    AppSettings loadSettings() const;
    void saveSettings(const AppSettings &settings);
    std::map<std::string, arrangement::PlacementRecord> loadPlacements() const;
    void savePlacements(const std::map<std::string, arrangement::PlacementRecord> &placements);
    std::map<std::string, bridge::TrustedPeer> loadTrustedPeers() const;
    void saveTrustedPeers(const std::map<std::string, bridge::TrustedPeer> &trusted);
    std::map<std::string, UnpairedPeer> loadUnpairedPeers() const;
    void saveUnpairedPeers(const std::map<std::string, UnpairedPeer> &unpaired);
    std::set<std::string> loadOldIdentityPeers() const;
    void saveOldIdentityPeers(const std::set<std::string> &peers);
    // In the order they were remembered, oldest first.
    KnownPeers loadKnownPeers() const;
    void saveKnownPeers(const std::vector<KnownPeer> &list);
    // Kept exactly as stored: peers know this computer by it. Made and written at once
    // when there is none.
    QString deviceID();
    void forgetDeviceID();
    // Empty: the system's languages.
    void saveLanguages(const QStringList &languages);
    // The sides an earlier version stored per peer, taken out of the preferences: none
    // when there are none or they are not all text (then they are left in place).
    std::optional<std::map<std::string, arrangement::Side>> takeLegacySides();

    platform::Preferences &defaults() { return defaults_; }

private:
    platform::Preferences &defaults_;
};

}  // namespace model
