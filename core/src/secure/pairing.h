// The digests behind pairing: the committer's commitment to its nonce, and the
// code both users compare, derived from both fingerprints and both nonces.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "result.h"

namespace secure {

using Digest = std::array<std::uint8_t, 32>;
using Nonce = std::array<std::uint8_t, 32>;

// Hashed with their terminating zero byte; identical on every device.
inline constexpr std::string_view pairing_code_label{"mavrole pairing code v2", 24};
inline constexpr std::string_view pairing_commitment_label{"mavrole pairing commitment v2", 30};

// SHA-256 of: the label bytes, fingerprint A, a zero byte, fingerprint B, a zero
// byte, then each nonce's 32 bytes in the order given.
Digest pairing_digest(std::string_view label, std::string_view fingerprint_a, std::string_view fingerprint_b,
                      std::initializer_list<Nonce> nonces);

// The committer's commitment to its nonce: A is the committer, B the responder.
Digest pairing_commitment(const Nonce &nonce, std::string_view committer, std::string_view responder);

// The code both sides show, 0 to 999,999: the code digest's first four bytes,
// big-endian, modulo one million.
std::uint32_t pairing_code(std::string_view committer, std::string_view responder,
                           const Nonce &committer_nonce, const Nonce &responder_nonce);

// The code as exactly six digits with leading zeros.
std::string pairing_code_text(std::uint32_t code);

// 32 bytes from the system's random source, or why there are none.
Result<Nonce> pairing_nonce();

}  // namespace secure
