// The keys of the application's stored preferences.
#pragma once

namespace model::keys {

inline constexpr const char *settings = "mavrole.settings";
inline constexpr const char *placements = "mavrole.placements";
inline constexpr const char *knownPeers = "mavrole.known-peers";
inline constexpr const char *trustedPeers = "mavrole.trusted-peers";
// Devices whose pairing ended, and whether the other device ended it.
inline constexpr const char *unpairedPeers = "mavrole.unpaired-peers";
// Paired devices that know only an earlier identity of this computer: its identity file
// was made anew since they paired, so they refuse it until they pair again.
inline constexpr const char *oldIdentityPeers = "mavrole.old-identity-peers";
inline constexpr const char *deviceID = "mavrole.device-id";
inline constexpr const char *legacyPlacements = "mavrole.peer-placements";
// The language list the program picks its translation from at start; absent = the system's.
inline constexpr const char *languages = "AppleLanguages";

}  // namespace model::keys
