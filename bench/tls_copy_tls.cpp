#include "tls_copy_tls.h"

#include <ctime>

namespace tls_copy {
namespace {

// The core's QUIC suites and groups, in its order of preference.
constexpr const char *priority_text = "NORMAL:-VERS-ALL:+VERS-TLS1.3:"
                                      "-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305:"
                                      "-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1";
constexpr const char *host_name = "localhost";

Error tls_fail(const char *what, int rc) { return fail(std::string(what) + ": " + gnutls_strerror(rc)); }

}  // namespace

Result<std::unique_ptr<Identity>> Identity::generate() {
    std::unique_ptr<Identity> id(new Identity);
    int rc = gnutls_x509_privkey_init(&id->key_);
    if (rc >= 0)
        rc = gnutls_x509_privkey_generate(id->key_, GNUTLS_PK_ECDSA,
                                          GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
    if (rc < 0) return tls_fail("key", rc);

    gnutls_x509_crt_t crt = nullptr;
    if ((rc = gnutls_x509_crt_init(&crt)) < 0) return tls_fail("certificate", rc);
    id->crt_ = crt;
    const unsigned char serial[] = {1};
    const std::time_t now = std::time(nullptr);
    if ((rc = gnutls_x509_crt_set_version(crt, 3)) < 0 ||
        (rc = gnutls_x509_crt_set_serial(crt, serial, sizeof serial)) < 0 ||
        (rc = gnutls_x509_crt_set_activation_time(crt, now - 60)) < 0 ||
        (rc = gnutls_x509_crt_set_expiration_time(crt, now + 24 * 3600)) < 0 ||
        (rc = gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, host_name, 9)) < 0 ||
        (rc = gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, host_name, 9, GNUTLS_FSAN_SET)) <
            0 ||
        (rc = gnutls_x509_crt_set_key(crt, id->key_)) < 0 ||
        (rc = gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE)) < 0 ||
        (rc = gnutls_x509_crt_sign2(crt, crt, id->key_, GNUTLS_DIG_SHA256, 0)) < 0)
        return tls_fail("certificate", rc);

    if ((rc = gnutls_certificate_allocate_credentials(&id->server_)) < 0 ||
        (rc = gnutls_certificate_set_x509_key(id->server_, &id->crt_, 1, id->key_)) < 0 ||
        (rc = gnutls_certificate_allocate_credentials(&id->client_)) < 0)
        return tls_fail("credentials", rc);
    if ((rc = gnutls_certificate_set_x509_trust(id->client_, &id->crt_, 1)) < 0) return tls_fail("trust", rc);
    return id;
}

Identity::~Identity() {
    if (client_) gnutls_certificate_free_credentials(client_);
    if (server_) gnutls_certificate_free_credentials(server_);
    if (crt_) gnutls_x509_crt_deinit(crt_);
    if (key_) gnutls_x509_privkey_deinit(key_);
}

Result<Session> handshake(int fd, const Identity &identity, Role role) {
    gnutls_session_t raw = nullptr;
    int rc = gnutls_init(&raw, (role == Role::server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NO_SIGNAL);
    if (rc < 0) return tls_fail("session", rc);
    Session s(raw);
    const bool server = role == Role::server;
    if ((rc = gnutls_priority_set_direct(raw, priority_text, nullptr)) < 0 ||
        (rc = gnutls_credentials_set(raw, GNUTLS_CRD_CERTIFICATE,
                                     server ? identity.server() : identity.client())) < 0)
        return tls_fail("session", rc);
    if (!server) {
        if ((rc = gnutls_server_name_set(raw, GNUTLS_NAME_DNS, host_name, 9)) < 0)
            return tls_fail("session", rc);
        gnutls_session_set_verify_cert(raw, host_name, 0);
    }
    gnutls_transport_set_int(raw, fd);
    do rc = gnutls_handshake(raw);
    while (rc < 0 && !gnutls_error_is_fatal(rc));
    if (rc < 0) return tls_fail("handshake", rc);

    if (gnutls_protocol_get_version(raw) != GNUTLS_TLS1_3) return fail("not TLS 1.3: " + describe(raw));
    switch (gnutls_cipher_get(raw)) {
    case GNUTLS_CIPHER_AES_128_GCM:
    case GNUTLS_CIPHER_AES_256_GCM:
    case GNUTLS_CIPHER_CHACHA20_POLY1305: return s;
    default: return fail("unexpected suite: " + describe(raw));
    }
}

std::string describe(gnutls_session_t session) {
    const char *version = gnutls_protocol_get_name(gnutls_protocol_get_version(session));
    const char *cipher = gnutls_cipher_get_name(gnutls_cipher_get(session));
    return std::string(version ? version : "?") + " " + (cipher ? cipher : "?");
}

Status send_all(gnutls_session_t session, const void *data, std::size_t length) {
    auto *p = static_cast<const unsigned char *>(data);
    while (length > 0) {
        auto n = gnutls_record_send(session, p, length);
        if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
        if (n < 0) return tls_fail("send", int(n));
        p += n;
        length -= std::size_t(n);
    }
    return {};
}

Status receive_exact(gnutls_session_t session, void *data, std::size_t length) {
    auto *p = static_cast<unsigned char *>(data);
    while (length > 0) {
        auto n = gnutls_record_recv(session, p, length);
        if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
        if (n == 0) return fail("receive: the sender closed early");
        if (n < 0) return tls_fail("receive", int(n));
        p += n;
        length -= std::size_t(n);
    }
    return {};
}

}  // namespace tls_copy
