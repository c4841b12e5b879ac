// The pairing digests: SHA-256 over labelled fingerprints and nonces.
#include "secure/pairing.h"

#include <cstdio>

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

namespace secure {

Digest pairing_digest(std::string_view label, std::string_view fingerprint_a, std::string_view fingerprint_b,
                      std::initializer_list<Nonce> nonces) {
    Digest out{};
    gnutls_hash_hd_t hash = nullptr;
    // SHA-256 is always present in GnuTLS; the init cannot fail short of memory exhaustion.
    if (gnutls_hash_init(&hash, GNUTLS_DIG_SHA256) < 0) return out;
    const std::uint8_t zero = 0;
    gnutls_hash(hash, label.data(), label.size());
    gnutls_hash(hash, fingerprint_a.data(), fingerprint_a.size());
    gnutls_hash(hash, &zero, 1);
    gnutls_hash(hash, fingerprint_b.data(), fingerprint_b.size());
    gnutls_hash(hash, &zero, 1);
    for (const Nonce &n : nonces) gnutls_hash(hash, n.data(), n.size());
    gnutls_hash_deinit(hash, out.data());
    return out;
}

Digest pairing_commitment(const Nonce &nonce, std::string_view committer, std::string_view responder) {
    return pairing_digest(pairing_commitment_label, committer, responder, {nonce});
}

std::uint32_t pairing_code(std::string_view committer, std::string_view responder,
                           const Nonce &committer_nonce, const Nonce &responder_nonce) {
    Digest d = pairing_digest(pairing_code_label, committer, responder, {committer_nonce, responder_nonce});
    std::uint32_t head = (std::uint32_t(d[0]) << 24) | (std::uint32_t(d[1]) << 16) |
                         (std::uint32_t(d[2]) << 8) | std::uint32_t(d[3]);
    return head % 1'000'000;
}

std::string pairing_code_text(std::uint32_t code) {
    char text[12];
    std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(code % 1'000'000));
    return text;
}

Result<Nonce> pairing_nonce() {
    Nonce n{};
    if (int rc = gnutls_rnd(GNUTLS_RND_RANDOM, n.data(), n.size()); rc < 0) return fail(gnutls_strerror(rc));
    return n;
}

}  // namespace secure
