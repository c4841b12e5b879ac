#include "quic/tls.h"

#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

namespace quic::detail {
namespace {

// TLS 1.3 only; suites and groups in order of preference. Middlebox
// compatibility records have no place inside QUIC.
constexpr const char *priority_text = "NORMAL:-VERS-ALL:+VERS-TLS1.3:"
                                      "-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305:"
                                      "-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1:"
                                      "%DISABLE_TLS13_COMPAT_MODE";

std::string tls_error(int rc) { return gnutls_strerror(rc); }

int import_key(gnutls_x509_privkey_t key, const secure::PrivateKey &from) {
    gnutls_datum_t der{const_cast<unsigned char *>(from.der.data()), static_cast<unsigned>(from.der.size())};
    if (from.encoding == secure::KeyEncoding::pkcs8)
        return gnutls_x509_privkey_import_pkcs8(key, &der, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN);
    return gnutls_x509_privkey_import(key, &der, GNUTLS_X509_FMT_DER);
}

int load_identity(gnutls_certificate_credentials_t cred, const secure::Identity &identity,
                  bool skip_key_check) {
    gnutls_x509_crt_t crt = nullptr;
    gnutls_x509_privkey_t key = nullptr;
    int rc = gnutls_x509_crt_init(&crt);
    if (rc >= 0) rc = gnutls_x509_privkey_init(&key);
    gnutls_datum_t der{const_cast<unsigned char *>(identity.certificate.data()),
                       static_cast<unsigned>(identity.certificate.size())};
    if (rc >= 0) rc = gnutls_x509_crt_import(crt, &der, GNUTLS_X509_FMT_DER);
    if (rc >= 0) rc = import_key(key, identity.key);
    if (rc >= 0 && skip_key_check) gnutls_certificate_set_flags(cred, GNUTLS_CERTIFICATE_SKIP_KEY_CERT_MATCH);
    if (rc >= 0) rc = gnutls_certificate_set_x509_key(cred, &crt, 1, key);
    if (key) gnutls_x509_privkey_deinit(key);
    if (crt) gnutls_x509_crt_deinit(crt);
    return rc;
}

}  // namespace

TlsContext::~TlsContext() {
    if (credentials_) gnutls_certificate_free_credentials(credentials_);
    if (anonymous_) gnutls_certificate_free_credentials(anonymous_);
    if (priority_) gnutls_priority_deinit(priority_);
}

Result<std::shared_ptr<TlsContext>> TlsContext::make(const secure::Identity &identity,
                                                     const PeerQuirks &quirks) {
    std::shared_ptr<TlsContext> tls(new TlsContext());
    tls->alpn_ = quirks.alpn;
    tls->present_certificate_ = quirks.present_certificate;
    if (int rc = gnutls_certificate_allocate_credentials(&tls->credentials_); rc < 0)
        return fail(tls_error(rc));
    if (int rc = gnutls_certificate_allocate_credentials(&tls->anonymous_); rc < 0)
        return fail(tls_error(rc));
    if (int rc = load_identity(tls->credentials_, identity, quirks.skip_key_check); rc < 0)
        return fail(tls_error(rc));
    if (int rc = gnutls_priority_init2(&tls->priority_, priority_text, nullptr, 0); rc < 0)
        return fail(tls_error(rc));
    return tls;
}

Result<gnutls_session_t> make_session(const TlsContext &tls, bool server, void *conn_ref,
                                      gnutls_certificate_verify_function *verify) {
    gnutls_session_t session = nullptr;
    // No session tickets: nothing is resumed and there is no early data.
    unsigned flags = server ? GNUTLS_SERVER | GNUTLS_NO_AUTO_SEND_TICKET : GNUTLS_CLIENT;
    if (int rc = gnutls_init(&session, flags); rc < 0) return fail(tls_error(rc));

    auto cred = server || tls.present_certificate() ? tls.credentials() : tls.anonymous();
    gnutls_datum_t alpn{reinterpret_cast<unsigned char *>(const_cast<char *>(tls.alpn().data())),
                        static_cast<unsigned>(tls.alpn().size())};
    int rc = gnutls_priority_set(session, tls.priority());
    if (rc >= 0)
        rc = server ? ngtcp2_crypto_gnutls_configure_server_session(session)
                    : ngtcp2_crypto_gnutls_configure_client_session(session);
    if (rc >= 0) rc = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, cred);
    if (rc >= 0) rc = gnutls_alpn_set_protocols(session, &alpn, 1, GNUTLS_ALPN_MANDATORY);
    if (rc >= 0 && !server) rc = gnutls_server_name_set(session, GNUTLS_NAME_DNS, "mavrole", 7);
    if (rc < 0) {
        gnutls_deinit(session);
        return fail(rc == -1 ? "cannot configure TLS for QUIC" : tls_error(rc));
    }
    if (server) gnutls_certificate_server_set_request(session, GNUTLS_CERT_REQUIRE);
    // The helper owns the session pointer: it must lead to the transport's handle.
    gnutls_session_set_ptr(session, conn_ref);
    gnutls_session_set_verify_function(session, verify);
    return session;
}

std::string selected_alpn(gnutls_session_t session) {
    gnutls_datum_t proto{nullptr, 0};
    if (gnutls_alpn_get_selected_protocol(session, &proto) != 0) return {};
    return {reinterpret_cast<const char *>(proto.data), proto.size};
}

}  // namespace quic::detail
