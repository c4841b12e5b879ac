// Identity generation, PEM reading, fingerprints and transport settings.
#include "secure/secure.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <array>
#include <memory>

namespace secure {
namespace {

struct CrtFree {
    void operator()(gnutls_x509_crt_int *p) const { gnutls_x509_crt_deinit(p); }
};
struct KeyFree {
    void operator()(gnutls_x509_privkey_int *p) const { gnutls_x509_privkey_deinit(p); }
};
using Crt = std::unique_ptr<gnutls_x509_crt_int, CrtFree>;
using Key = std::unique_ptr<gnutls_x509_privkey_int, KeyFree>;

// Owns a buffer that GnuTLS allocated.
struct Datum {
    gnutls_datum_t d{nullptr, 0};
    ~Datum() { gnutls_free(d.data); }
    std::string text() const { return {reinterpret_cast<const char *>(d.data), d.size}; }
    std::vector<std::uint8_t> bytes() const { return {d.data, d.data + d.size}; }
};

std::string tls_error(int rc) { return gnutls_strerror(rc); }

struct PemBlock {
    std::string label;
    std::vector<std::uint8_t> der;
};

// Walks the PEM blocks of `text` in order and answers the first whose label
// `wanted` accepts. Every block on the way must decode.
template <class Wanted>
Result<PemBlock> find_block(std::string_view text, Wanted wanted) {
    static constexpr std::string_view begin_mark = "-----BEGIN ";
    static constexpr std::string_view dashes = "-----";
    std::size_t pos = 0;
    while ((pos = text.find(begin_mark, pos)) != std::string_view::npos) {
        std::size_t label_start = pos + begin_mark.size();
        std::size_t label_end = text.find(dashes, label_start);
        std::size_t line_end = text.find('\n', label_start);
        if (label_end == std::string_view::npos || label_end > line_end) return fail("malformed PEM header");
        std::string label(text.substr(label_start, label_end - label_start));
        std::string end_mark = "-----END " + label + "-----";
        std::size_t end = text.find(end_mark, label_end);
        if (end == std::string_view::npos) return fail("missing end of PEM block " + label);
        std::size_t block_end = end + end_mark.size();
        std::string_view block = text.substr(pos, block_end - pos);

        gnutls_datum_t in{reinterpret_cast<unsigned char *>(const_cast<char *>(block.data())),
                          static_cast<unsigned>(block.size())};
        Datum out;
        int rc = gnutls_pem_base64_decode2(label.c_str(), &in, &out.d);
        if (rc < 0) return fail(tls_error(rc));
        if (wanted(label)) return PemBlock{label, out.bytes()};
        pos = block_end;
    }
    return fail("no items found");
}

// DER of a UTF8String holding `text`, for the common name.
std::vector<std::uint8_t> der_utf8_string(std::string_view text) {
    std::vector<std::uint8_t> out{0x0c};
    std::size_t n = text.size();
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        std::vector<std::uint8_t> len;
        for (std::size_t v = n; v != 0; v >>= 8) len.insert(len.begin(), static_cast<std::uint8_t>(v & 0xff));
        out.push_back(static_cast<std::uint8_t>(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

time_t utc_midnight(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    return static_cast<time_t>(sys_seconds{sys_days{year{y} / month{m} / day{d}}}.time_since_epoch().count());
}

}  // namespace

std::string fingerprint(std::span<const std::uint8_t> der) {
    std::array<std::uint8_t, 32> digest{};
    gnutls_hash_fast(GNUTLS_DIG_SHA256, der.data(), der.size(), digest.data());
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::uint8_t b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xf]);
    }
    return out;
}

Result<Identity> Identity::from_pem(std::string_view text) {
    auto cert = find_block(text, [](const std::string &label) { return label == "CERTIFICATE"; });
    if (!cert) return fail("certificate: " + cert.error());
    auto key = find_block(text, [](const std::string &label) {
        return label == "PRIVATE KEY" || label == "RSA PRIVATE KEY" || label == "EC PRIVATE KEY";
    });
    if (!key) return fail("key: " + key.error());

    Identity identity;
    identity.certificate = std::move(cert->der);
    identity.key.der = std::move(key->der);
    identity.key.encoding = key->label == "PRIVATE KEY"       ? KeyEncoding::pkcs8
                            : key->label == "RSA PRIVATE KEY" ? KeyEncoding::pkcs1
                                                              : KeyEncoding::sec1;
    identity.fingerprint = secure::fingerprint(identity.certificate);
    return identity;
}

Result<GeneratedIdentity> Identity::generate(std::string_view device_id) {
    gnutls_x509_privkey_t raw_key = nullptr;
    if (int rc = gnutls_x509_privkey_init(&raw_key); rc < 0) return fail(tls_error(rc));
    Key key(raw_key);
    if (int rc = gnutls_x509_privkey_generate2(
            key.get(), GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0, nullptr, 0);
        rc < 0)
        return fail(tls_error(rc));

    gnutls_x509_crt_t raw_crt = nullptr;
    if (int rc = gnutls_x509_crt_init(&raw_crt); rc < 0) return fail(tls_error(rc));
    Crt crt(raw_crt);

    // A positive, non-zero 128-bit serial: peers never look at it.
    std::array<std::uint8_t, 16> serial{};
    if (int rc = gnutls_rnd(GNUTLS_RND_NONCE, serial.data(), serial.size()); rc < 0)
        return fail(tls_error(rc));
    serial[0] = static_cast<std::uint8_t>((serial[0] & 0x7f) | 0x40);

    std::string common_name = "Mavrole " + std::string(device_id);
    std::vector<std::uint8_t> cn = der_utf8_string(common_name);
    static constexpr std::string_view san = "mavrole";

    int rc = gnutls_x509_crt_set_version(crt.get(), 3);
    if (rc >= 0) rc = gnutls_x509_crt_set_serial(crt.get(), serial.data(), serial.size());
    if (rc >= 0) rc = gnutls_x509_crt_set_key(crt.get(), key.get());
    if (rc >= 0)
        rc = gnutls_x509_crt_set_dn_by_oid(crt.get(), GNUTLS_OID_X520_COMMON_NAME, 1, cn.data(),
                                           static_cast<unsigned>(cn.size()));
    if (rc >= 0)
        rc = gnutls_x509_crt_set_subject_alt_name(crt.get(), GNUTLS_SAN_DNSNAME, san.data(),
                                                  static_cast<unsigned>(san.size()), GNUTLS_FSAN_SET);
    if (rc >= 0) rc = gnutls_x509_crt_set_activation_time(crt.get(), utc_midnight(1975, 1, 1));
    if (rc >= 0) rc = gnutls_x509_crt_set_expiration_time(crt.get(), utc_midnight(4096, 1, 1));
    if (rc >= 0) rc = gnutls_x509_crt_sign2(crt.get(), crt.get(), key.get(), GNUTLS_DIG_SHA256, 0);
    if (rc < 0) return fail(tls_error(rc));

    Datum key_pem, crt_pem;
    if (rc = gnutls_x509_privkey_export2_pkcs8(key.get(), GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN,
                                               &key_pem.d);
        rc < 0)
        return fail(tls_error(rc));
    if (rc = gnutls_x509_crt_export2(crt.get(), GNUTLS_X509_FMT_PEM, &crt_pem.d); rc < 0)
        return fail(tls_error(rc));

    std::string pem = key_pem.text() + crt_pem.text();
    gnutls_memset(key_pem.d.data, 0, key_pem.d.size);
    auto identity = from_pem(pem);
    if (!identity) return fail(identity.error());
    return GeneratedIdentity{std::move(*identity), std::move(pem)};
}

int AnyCertificate::verify(gnutls_session_t session) { return leaf(session).empty() ? -1 : 0; }

std::vector<std::uint8_t> AnyCertificate::leaf(gnutls_session_t session) {
    unsigned count = 0;
    const gnutls_datum_t *chain = gnutls_certificate_get_peers(session, &count);
    if (chain == nullptr || count == 0) return {};
    return {chain[0].data, chain[0].data + chain[0].size};
}

TransportSettings transport(bool accepting, bool control) {
    TransportSettings settings;
    settings.peer_bidi_streams = accepting ? 1 : 0;
    if (control) settings.ack_frequency = AckFrequency{10, 2, std::chrono::milliseconds(8)};
    return settings;
}

}  // namespace secure
