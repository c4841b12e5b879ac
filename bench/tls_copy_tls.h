// The GnuTLS side of tls_copy: a throwaway self-signed identity made in memory and
// TLS 1.3 sessions over connected TCP sockets, limited to the suites the core offers
// for QUIC so that both transfers pay for the same cipher.
#pragma once

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <cstddef>
#include <memory>
#include <string>

#include "result.h"

namespace tls_copy {

class Identity {
public:
    static Result<std::unique_ptr<Identity>> generate();
    ~Identity();
    Identity(const Identity &) = delete;
    Identity &operator=(const Identity &) = delete;

    gnutls_certificate_credentials_t server() const { return server_; }
    // Trusts exactly the one certificate, so the client verifies a real chain.
    gnutls_certificate_credentials_t client() const { return client_; }

private:
    Identity() = default;
    gnutls_x509_privkey_t key_ = nullptr;
    gnutls_x509_crt_t crt_ = nullptr;
    gnutls_certificate_credentials_t server_ = nullptr;
    gnutls_certificate_credentials_t client_ = nullptr;
};

struct SessionClose {
    void operator()(gnutls_session_t s) const { gnutls_deinit(s); }
};
using Session = std::unique_ptr<gnutls_session_int, SessionClose>;

enum class Role { server, client };

// Handshakes on `fd` and refuses anything but TLS 1.3 with an AEAD suite.
Result<Session> handshake(int fd, const Identity &identity, Role role);

// "TLS1.3 AES-256-GCM", as negotiated.
std::string describe(gnutls_session_t session);

Status send_all(gnutls_session_t session, const void *data, std::size_t length);
Status receive_exact(gnutls_session_t session, void *data, std::size_t length);

}  // namespace tls_copy
