// Device identity: the self-signed certificate and key every device shows in
// its TLS handshakes, the fingerprint peers know it by, and the QUIC transport
// settings both endpoints share.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gnutls/gnutls.h>

#include "result.h"

namespace secure {

enum class KeyEncoding { pkcs8, pkcs1, sec1 };

struct PrivateKey {
    std::vector<std::uint8_t> der;
    KeyEncoding encoding = KeyEncoding::pkcs8;
};

// A new identity together with the text of the file that holds it.
struct GeneratedIdentity;
struct LoadedIdentity;

struct Identity {
    std::vector<std::uint8_t> certificate;  // DER of the device's certificate
    PrivateKey key;
    std::string fingerprint;  // 64 lower-case hex digits, SHA-256 of `certificate`

    // Loads the identity file, or creates and saves one when it does not exist.
    // Without a path the identity is made fresh and never written. A file that
    // exists but cannot be used is never replaced; only a regular file is read,
    // and one that others may read is first made private to its owner.
    static Result<LoadedIdentity> load_or_create(const std::optional<std::filesystem::path> &path,
                                                 std::string_view device_id);
    // Builds an identity from the text of an identity file: the first
    // certificate block and the first private-key block, in any order.
    static Result<Identity> from_pem(std::string_view text);
    // A fresh ECDSA P-256 key and its self-signed certificate.
    static Result<GeneratedIdentity> generate(std::string_view device_id);
};

struct GeneratedIdentity {
    Identity identity;
    std::string pem;  // the key block followed by the certificate block
};

struct LoadedIdentity {
    Identity identity;
    bool created = false;  // made by this call: peers paired with an earlier one refuse it
};

// Lower-case hex SHA-256 of a certificate's DER bytes.
std::string fingerprint(std::span<const std::uint8_t> der);

// The certificate verifier of both TLS roles. Trust is decided later from the
// fingerprint, so it accepts any certificate the peer shows, whoever issued it
// and whatever its dates or names; TLS still checks the handshake signature,
// which proves the peer holds the certificate's key. Only a peer without a
// certificate fails.
struct AnyCertificate {
    // A GnuTLS verify hook (gnutls_session_set_verify_function).
    static int verify(gnutls_session_t session);
    // The DER of the peer's leaf certificate; empty when it showed none.
    static std::vector<std::uint8_t> leaf(gnutls_session_t session);
};

// QUIC transport settings of one endpoint role. The acknowledgement-frequency
// request is recorded for peers that negotiate the extension; the transport in
// use does not implement it, so it is not sent.
struct AckFrequency {
    std::uint32_t ack_eliciting_threshold = 0;
    std::uint32_t reordering_threshold = 0;
    std::chrono::milliseconds max_ack_delay{0};
};

struct TransportSettings {
    std::chrono::milliseconds idle_timeout{10'000};
    std::chrono::milliseconds keep_alive{2'000};
    std::uint64_t peer_bidi_streams = 0;  // streams the peer may open
    std::uint64_t peer_uni_streams = 0;
    std::uint64_t stream_window = 1'250'000;
    std::uint64_t connection_window = 1'250'000;
    std::uint64_t max_datagram_frame_size = 0;  // 0: datagrams not accepted
    std::optional<AckFrequency> ack_frequency;
};

// `accepting`: the server side, on which the peer may open one bidirectional
// stream. `control`: the control endpoint, which asks for quick acknowledgements.
TransportSettings transport(bool accepting, bool control);

}  // namespace secure
