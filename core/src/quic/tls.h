// TLS 1.3 for QUIC: the endpoint's credentials and the per-connection session.
#pragma once

#include <gnutls/gnutls.h>

#include <memory>
#include <string>

#include "quic/quic.h"
#include "result.h"
#include "secure/secure.h"

namespace quic::detail {

// Immutable after `make`; shared by every connection of an endpoint.
class TlsContext {
public:
    static Result<std::shared_ptr<TlsContext>> make(const secure::Identity &identity,
                                                    const PeerQuirks &quirks);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    gnutls_certificate_credentials_t credentials() const { return credentials_; }
    // Credentials without a certificate, for a dialling side that shows none.
    gnutls_certificate_credentials_t anonymous() const { return anonymous_; }
    gnutls_priority_t priority() const { return priority_; }
    const std::string &alpn() const { return alpn_; }
    bool present_certificate() const { return present_certificate_; }

private:
    TlsContext() = default;
    gnutls_certificate_credentials_t credentials_ = nullptr;
    gnutls_certificate_credentials_t anonymous_ = nullptr;
    gnutls_priority_t priority_ = nullptr;
    std::string alpn_;
    bool present_certificate_ = true;
};

// Makes the session of one connection. `conn_ref` (the transport's handle on
// the connection) must outlive it. `verify` sees the peer's certificates; it
// accepts any, records the leaf and fails only when there is none.
Result<gnutls_session_t> make_session(const TlsContext &tls, bool server, void *conn_ref,
                                      gnutls_certificate_verify_function *verify);

// The application protocol agreed in the handshake, empty when none.
std::string selected_alpn(gnutls_session_t session);

}  // namespace quic::detail
