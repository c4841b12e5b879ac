// The one place where the ngtcp2 releases this tree builds with differ: 0.12 (Debian 12)
// and 1.x (Debian 13 has 1.11), chosen at compile time by the library's version. Each
// entry names what the core does, the same on both; nothing else in the tree spells a
// name that one of the two releases lacks.
#pragma once

#include <ngtcp2/ngtcp2.h>

#include <cstddef>
#include <cstdint>

namespace quic::detail::ngtcp2_compat {

// Loss recovery (core.h says why BBR): the one name means BBR v1 on 0.12 and BBR v2 on 1.x,
// which has no v1 (0.12 has v2 too, as BBR2). Debian 12 keeps the v1 it was measured
// with; on 1.11, v2 keeps more of the rate under random loss than CUBIC (docs/testing.md).
inline constexpr ngtcp2_cc_algo bbr = NGTCP2_CC_ALGO_BBR;

// A CONNECTION_CLOSE's error: its type, code and reason.
#if NGTCP2_VERSION_NUM >= 0x010000
using CloseError = ngtcp2_ccerr;
inline constexpr auto application_error_type = NGTCP2_CCERR_TYPE_APPLICATION;
inline void close_error_default(CloseError *e) { ngtcp2_ccerr_default(e); }
inline void set_transport_error(CloseError *e, std::uint64_t code) {
    ngtcp2_ccerr_set_transport_error(e, code, nullptr, 0);
}
inline void set_application_error(CloseError *e, std::uint64_t code, const std::uint8_t *reason,
                                  std::size_t length) {
    ngtcp2_ccerr_set_application_error(e, code, reason, length);
}
inline void set_tls_alert(CloseError *e, std::uint8_t alert) {
    ngtcp2_ccerr_set_tls_alert(e, alert, nullptr, 0);
}
inline void set_liberr(CloseError *e, int liberr) { ngtcp2_ccerr_set_liberr(e, liberr, nullptr, 0); }
// What the peer closed the connection with.
inline CloseError received_close(ngtcp2_conn *conn) { return *ngtcp2_conn_get_ccerr(conn); }
#else
using CloseError = ngtcp2_connection_close_error;
inline constexpr auto application_error_type = NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION;
inline void close_error_default(CloseError *e) { ngtcp2_connection_close_error_default(e); }
inline void set_transport_error(CloseError *e, std::uint64_t code) {
    ngtcp2_connection_close_error_set_transport_error(e, code, nullptr, 0);
}
inline void set_application_error(CloseError *e, std::uint64_t code, const std::uint8_t *reason,
                                  std::size_t length) {
    ngtcp2_connection_close_error_set_application_error(e, code, reason, length);
}
inline void set_tls_alert(CloseError *e, std::uint8_t alert) {
    ngtcp2_connection_close_error_set_transport_error_tls_alert(e, alert, nullptr, 0);
}
inline void set_liberr(CloseError *e, int liberr) {
    ngtcp2_connection_close_error_set_transport_error_liberr(e, liberr, nullptr, 0);
}
inline CloseError received_close(ngtcp2_conn *conn) {
    CloseError e;
    ngtcp2_conn_get_connection_close_error(conn, &e);
    return e;
}
#endif

// The round-trip figures of a connection (min_rtt, smoothed_rtt, ...).
#if NGTCP2_VERSION_NUM >= 0x010000
inline ngtcp2_conn_info round_trip(ngtcp2_conn *conn) {
    ngtcp2_conn_info info;
    ngtcp2_conn_get_conn_info(conn, &info);
    return info;
}
#else
inline ngtcp2_conn_stat round_trip(ngtcp2_conn *conn) {
    ngtcp2_conn_stat stat;
    ngtcp2_conn_get_conn_stat(conn, &stat);
    return stat;
}
#endif

// The token an Initial carries (none: length 0).
struct Token {
    const std::uint8_t *data;
    std::size_t length;
};
#if NGTCP2_VERSION_NUM >= 0x010000
inline Token token_of(const ngtcp2_pkt_hd &header) { return {header.token, header.tokenlen}; }
#else
inline Token token_of(const ngtcp2_pkt_hd &header) { return {header.token.base, header.token.len}; }
#endif

// A server's connection: the client's first destination id, and where the Initial came
// back with a validated Retry token, that token. 1.x reads original_dcid only where it is
// marked present, and must be told which kind of token it was given.
inline void set_original_dcid(ngtcp2_transport_params &params, const ngtcp2_cid &dcid) {
    params.original_dcid = dcid;
#if NGTCP2_VERSION_NUM >= 0x010000
    params.original_dcid_present = 1;
#endif
}
inline void set_retry_token(ngtcp2_settings &settings, const ngtcp2_pkt_hd &header) {
#if NGTCP2_VERSION_NUM >= 0x010000
    settings.token = header.token;
    settings.tokenlen = header.tokenlen;
    settings.token_type = NGTCP2_TOKEN_TYPE_RETRY;
#else
    settings.token = header.token;
#endif
}

}  // namespace quic::detail::ngtcp2_compat
