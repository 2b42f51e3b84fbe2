// Secure channel port on OpenSSL. The session runs on memory BIOs: this file moves the
// records between them and the Socket port, so every wait is the socket's bounded,
// stoppable wait. Trust is OpenSSL's default store (SSL_CERT_FILE and SSL_CERT_DIR
// name others, as for every OpenSSL client).
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "platform/secure_channel.h"
#include "xml/utf.h"

namespace qyx {

namespace {

constexpr int kRecordBytes = 16 * 1024 + 512;

SSL_CTX* SharedContext() {
    static SSL_CTX* const context = [] {
        SSL_CTX* c = SSL_CTX_new(TLS_client_method());
        if (!c) return c;
        SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(c, TLS1_3_VERSION);
        SSL_CTX_set_default_verify_paths(c);
        SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
        // Level 2 refuses RSA keys under 2048 bits and SHA-1 signatures in the chain.
        SSL_CTX_set_security_level(c, 2);
        return c;
    }();
    return context;
}

TlsResult VerifyFailure(long code) {
    switch (code) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return TlsResult::Expired;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return TlsResult::WrongHost;
        case X509_V_ERR_EE_KEY_TOO_SMALL:
        case X509_V_ERR_CA_KEY_TOO_SMALL:
        case X509_V_ERR_CA_MD_TOO_WEAK:
            return TlsResult::WeakCertificate;
        default:
            return TlsResult::Untrusted;
    }
}

bool IsWeakDigest(int digestNid) {
    return digestNid == NID_sha1 || digestNid == NID_md5 || digestNid == NID_md4 ||
           digestNid == NID_md2 || digestNid == NID_md5_sha1;
}

bool VerifiedChainIsStrong(SSL* ssl) {
    STACK_OF(X509)* chain = SSL_get0_verified_chain(ssl);
    if (!chain) return false;
    std::vector<ChainLink> links;
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        X509* cert = sk_X509_value(chain, i);
        ChainLink link;
        if (EVP_PKEY* key = X509_get0_pubkey(cert);
            key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA)
            link.rsaBits = EVP_PKEY_get_bits(key);
        int digest = NID_undef, keyType = NID_undef;
        if (OBJ_find_sigid_algs(X509_get_signature_nid(cert), &digest, &keyType))
            link.sha1Signed = IsWeakDigest(digest);
        link.selfSigned = (X509_get_extension_flags(cert) & EXFLAG_SS) != 0;
        links.push_back(link);
    }
    return ChainIsStrong(links.data(), links.size());
}

class OpenSslChannel final : public SecureChannel {
  public:
    ~OpenSslChannel() override {
        if (ssl_) SSL_free(ssl_);  // frees both BIOs too
    }

    TlsResult Handshake(Socket& socket, std::u16string_view host, uint32_t ms) override {
        SSL_CTX* context = SharedContext();
        if (!context || ssl_ || host.empty()) return TlsResult::HandshakeFailed;
        socket_ = &socket;
        ssl_ = SSL_new(context);
        if (!ssl_) return TlsResult::HandshakeFailed;
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        if (!in || !out) {
            BIO_free(in);
            BIO_free(out);
            return TlsResult::HandshakeFailed;
        }
        SSL_set_bio(ssl_, in, out);
        in_ = in;
        out_ = out;
        const std::string name = Utf16ToUtf8(host);
        // An address is checked as an address and is no server name to announce.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), name.c_str()) != 1 &&
            (!SSL_set_tlsext_host_name(ssl_, name.c_str()) || !SSL_set1_host(ssl_, name.c_str())))
            return TlsResult::HandshakeFailed;
        SSL_set_connect_state(ssl_);
        for (;;) {
            ERR_clear_error();
            const int r = SSL_do_handshake(ssl_);
            if (!Flush(ms)) return TlsResult::HandshakeFailed;
            if (r == 1) break;
            const int error = SSL_get_error(ssl_, r);
            if (error == SSL_ERROR_WANT_READ) {
                if (Fill(ms) <= 0) return TlsResult::HandshakeFailed;
                continue;
            }
            const long verify = SSL_get_verify_result(ssl_);
            ERR_clear_error();
            return verify != X509_V_OK ? VerifyFailure(verify) : TlsResult::HandshakeFailed;
        }
        if (SSL_get_verify_result(ssl_) != X509_V_OK)
            return VerifyFailure(SSL_get_verify_result(ssl_));
        if (!VerifiedChainIsStrong(ssl_)) return TlsResult::WeakCertificate;
        open_ = true;
        return TlsResult::Ok;
    }

    bool Send(const char* data, int length, uint32_t ms) override {
        if (!open_ || length < 0) return false;
        if (length == 0) return true;
        ERR_clear_error();
        // The memory BIO takes every byte; the waits are in Flush.
        if (SSL_write(ssl_, data, length) != length) return false;
        return Flush(ms);
    }

    int Receive(char* data, int size, uint32_t ms) override {
        if (!open_ || size < 0) return -1;
        if (size == 0) return 0;
        for (;;) {
            ERR_clear_error();
            const int n = SSL_read(ssl_, data, size);
            if (n > 0) return n;
            const int error = SSL_get_error(ssl_, n);
            if (error == SSL_ERROR_ZERO_RETURN) return 0;
            if (error != SSL_ERROR_WANT_READ) return -1;
            // A key update or a ticket may want an answer before more data comes.
            if (!Flush(ms)) return -1;
            const int got = Fill(ms);
            if (got <= 0) return got;
        }
    }

  private:
    // Sends what the session has written. False on a send error or time-out.
    bool Flush(uint32_t ms) {
        char buffer[kRecordBytes];
        for (;;) {
            const int n = BIO_read(out_, buffer, sizeof buffer);
            if (n <= 0) return true;
            for (int sent = 0; sent < n;) {
                if (socket_->WaitWritable(ms) <= 0) return false;
                const int s = socket_->Send(buffer + sent, n - sent);
                if (s <= 0) return false;
                sent += s;
            }
        }
    }

    // One receive from the socket into the session: bytes moved, 0 when the peer
    // closed, -1 on an error or time-out.
    int Fill(uint32_t ms) {
        if (socket_->WaitReadable(ms) <= 0) return -1;
        char buffer[kRecordBytes];
        const int n = socket_->Recv(buffer, sizeof buffer);
        if (n <= 0) return n < 0 ? -1 : 0;
        return BIO_write(in_, buffer, n) == n ? n : -1;
    }

    Socket* socket_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;
    BIO* out_ = nullptr;
    bool open_ = false;
};

class OpenSslTransport final : public SecureTransport {
  public:
    std::unique_ptr<SecureChannel> CreateChannel() override {
        return std::make_unique<OpenSslChannel>();
    }
};

}  // namespace

SecureTransport& SystemSecureTransport() {
    static OpenSslTransport transport;
    return transport;
}

}  // namespace qyx
