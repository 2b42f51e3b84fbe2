// Secure channel port: a TLS client session over a connected Socket of the Network
// port. The adapters are platform/posix/secure_channel_posix.cpp (OpenSSL) and
// platform/win32/secure_channel_win.cpp (SChannel through SSPI). Both offer TLS 1.2 and
// 1.3 only, name the host for SNI, check the server's chain against the system's trust
// and the host name, and refuse RSA keys under 2048 bits and SHA-1 signatures below the
// root. A refusal is final for that connection: nothing falls back to plain text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/socket.h"

namespace qyx {

enum class TlsResult {
    Ok,
    Untrusted,        // no chain to a trusted root, or the chain's policy refused it
    Expired,          // a certificate outside its validity dates
    WrongHost,        // the certificate does not name the host asked for
    WeakCertificate,  // an RSA key under 2048 bits or a SHA-1 signature below the root
    HandshakeFailed,  // no common protocol, a broken record, a time-out or a stop
};

inline const char* TlsResultName(TlsResult result) {
    switch (result) {
        case TlsResult::Ok:
            return "ok";
        case TlsResult::Untrusted:
            return "untrusted";
        case TlsResult::Expired:
            return "expired";
        case TlsResult::WrongHost:
            return "wrong host";
        case TlsResult::WeakCertificate:
            return "weak certificate";
        case TlsResult::HandshakeFailed:
            return "handshake failed";
    }
    return "?";
}

// One session on one socket. Every call belongs to the thread that owns the socket; a
// Shutdown of the socket from another thread ends any wait here (-1 / HandshakeFailed).
class SecureChannel {
  public:
    virtual ~SecureChannel() = default;
    // The client handshake on a connected socket in blocking mode. `host` is the name
    // for SNI and the certificate check (never an address the name resolved to). Each
    // wait for the peer lasts at most `ms`.
    virtual TlsResult Handshake(Socket& socket, std::u16string_view host, uint32_t ms) = 0;
    // Encrypts and sends all bytes; false on an error or when a wait exceeds `ms`.
    virtual bool Send(const char* data, int length, uint32_t ms) = 0;
    // Plain bytes received: 1 or more; 0 when the peer ended the session or closed the
    // connection; -1 on an error, a broken record, or `ms` without a whole record.
    virtual int Receive(char* data, int size, uint32_t ms) = 0;
};

class SecureTransport {
  public:
    virtual ~SecureTransport() = default;
    // A new session, or null when the system offers none.
    virtual std::unique_ptr<SecureChannel> CreateChannel() = 0;
};

// The real adapter of this build.
SecureTransport& SystemSecureTransport();

// One certificate of a built chain, leaf first, for the strength rule both adapters
// apply on top of the system's policy.
struct ChainLink {
    int rsaBits = 0;          // 0 for a key that is not RSA
    bool sha1Signed = false;  // signed with SHA-1 (or MD5 or worse)
    bool selfSigned = false;  // the root: its own signature is never checked
};
// True when no RSA key in the chain is under 2048 bits and no certificate below a
// self-signed root carries a weak signature.
inline bool ChainIsStrong(const ChainLink* links, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (links[i].rsaBits != 0 && links[i].rsaBits < 2048) return false;
        if (links[i].sha1Signed && !links[i].selfSigned) return false;
    }
    return true;
}

}  // namespace qyx
