// Secure channel port on SChannel through SSPI. The credentials offer TLS 1.2 and 1.3
// only and leave the server check to us (manual validation): after the handshake the
// server's chain is built from the system store and run through the SSL chain policy
// with the host name, then through the strength rule (RSA >= 2048, no SHA-1 below the
// root). Records move between SSPI and the Socket port here, so every wait is the
// socket's bounded, stoppable wait.
#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS  // the newer credentials structure
// secur32 is delay-loaded: its calls must go through the import stubs, not dllimport.
#define _NO_KSECDD_IMPORT_
#include <windows.h>

#include <subauth.h>
#include <wincrypt.h>

#include <security.h>

#include <schannel.h>
#include <sspi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/secure_channel.h"

namespace qyx {

namespace {

// Runs a TLS client over a Socket: it negotiates, judges the server's certificate, then encrypts
// and decrypts application data. Handshake has to succeed first, since it sets open_, which Send
// and Receive demand. Bytes from the socket enter incoming_ through ReadMore; Negotiate and
// Decrypt consume them there, and Decrypt puts its output into plain_, from which Receive serves
// the caller. Both directions share one context without locking, and Receive can fall back into
// Negotiate, which also sends, so calls on one channel must not overlap.
constexpr size_t kReadBytes = 16 * 1024 + 1024;
constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                ISC_REQ_CONFIDENTIALITY | ISC_REQ_EXTENDED_ERROR |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                ISC_REQ_MANUAL_CRED_VALIDATION;
// Manual validation means SChannel completes the handshake without judging the server's
// certificate, so CheckServer has to pass before data may flow. SCH_CRED_NO_DEFAULT_CREDS keeps it
// from picking a client certificate by itself.
constexpr DWORD kCredentialFlags =
    SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;

// Acquires outbound credentials for TLS 1.2 and 1.3: the newer structure first (needed
// for 1.3 on current Windows), then the older one, which older systems (and Wine) know.
bool AcquireCredentials(CredHandle& handle) {
    TimeStamp expiry;
    TLS_PARAMETERS parameters{};
    // This field lists what is switched off, hence the complement: every bit is set except those
    // of the two TLS client versions.
    parameters.grbitDisabledProtocols =
        static_cast<DWORD>(~(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT));
    SCH_CREDENTIALS current{};
    current.dwVersion = SCH_CREDENTIALS_VERSION;
    current.dwFlags = kCredentialFlags;
    current.cTlsParameters = 1;
    current.pTlsParameters = &parameters;
    wchar_t package[] = UNISP_NAME_W;
    if (AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &current,
                                  nullptr, nullptr, &handle, &expiry) == SEC_E_OK)
        return true;
    // A system that rejects the 1.3 bit fails the first pass and gets 1.2 alone on the second.
    for (DWORD protocols :
         {DWORD{SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT}, DWORD{SP_PROT_TLS1_2_CLIENT}}) {
        SCHANNEL_CRED older{};
        older.dwVersion = SCHANNEL_CRED_VERSION;
        older.grbitEnabledProtocols = protocols;
        older.dwFlags = kCredentialFlags;
        if (AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &older,
                                      nullptr, nullptr, &handle, &expiry) == SEC_E_OK)
            return true;
    }
    return false;
}

// Compares the dotted OID text exactly. A null OID counts as weak; one that is merely not in the
// list does not.
bool IsWeakSignature(const char* oid) {
    static const char* const kWeak[] = {
        szOID_RSA_SHA1RSA,        szOID_RSA_MD5RSA, szOID_RSA_MD2RSA,   szOID_RSA_MD4RSA,
        szOID_OIWSEC_sha1RSASign, szOID_ECDSA_SHA1, szOID_X957_SHA1DSA, szOID_OIWSEC_sha1};
    if (!oid) return true;
    for (const char* weak : kWeak)
        if (std::strcmp(oid, weak) == 0) return true;
    return false;
}

TlsResult PolicyFailure(DWORD error) {
    switch (error) {
        case static_cast<DWORD>(CERT_E_EXPIRED):
        case static_cast<DWORD>(CERT_E_VALIDITYPERIODNESTING):
            return TlsResult::Expired;
        case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
            return TlsResult::WrongHost;
        default:
            return TlsResult::Untrusted;
    }
}

struct ChainRelease {
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    ~ChainRelease() {
        if (chain) CertFreeCertificateChain(chain);
    }
};
struct CertRelease {
    PCCERT_CONTEXT cert = nullptr;
    ~CertRelease() {
        if (cert) CertFreeCertificateContext(cert);
    }
};

TlsResult CheckServer(CtxtHandle& context, const std::wstring& host) {
    CertRelease server;
    if (QueryContextAttributesW(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &server.cert) !=
            SEC_E_OK ||
        !server.cert)
        return TlsResult::Untrusted;
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {serverAuth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    ChainRelease chain;
    // The store attached to the received certificate holds the intermediates the server sent;
    // passing it lets the chain be built when they are not installed locally.
    if (!CertGetCertificateChain(nullptr, server.cert, nullptr, server.cert->hCertStore, &para, 0,
                                 nullptr, &chain.chain))
        return TlsResult::Untrusted;
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // The return value tells only whether the check could be run; its verdict is in
    // status.dwError.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.chain, &policy, &status))
        return TlsResult::Untrusted;
    if (status.dwError != 0) return PolicyFailure(status.dwError);
    // The chain's own verdict as well: Wine's policy passes a chain that ends at no
    // trusted root. Revocation is not asked for, so its "unknown" flags mean nothing.
    const DWORD errors = chain.chain->TrustStatus.dwErrorStatus &
                         ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                             CERT_TRUST_IS_OFFLINE_REVOCATION);
    // The date bit is tested first, so a chain that is both out of date and faulty in another way
    // reports Expired.
    if (errors & CERT_TRUST_IS_NOT_TIME_VALID) return TlsResult::Expired;
    if (errors != 0) return TlsResult::Untrusted;
    if (chain.chain->cChain < 1) return TlsResult::Untrusted;
    const CERT_SIMPLE_CHAIN* simple = chain.chain->rgpChain[0];
    std::vector<ChainLink> links;
    for (DWORD i = 0; i < simple->cElement; ++i) {
        const CERT_CHAIN_ELEMENT* element = simple->rgpElement[i];
        const CERT_INFO* info = element->pCertContext->pCertInfo;
        ChainLink link;
        const char* keyOid = info->SubjectPublicKeyInfo.Algorithm.pszObjId;
        if (keyOid && std::strcmp(keyOid, szOID_RSA_RSA) == 0)
            link.rsaBits = static_cast<int>(CertGetPublicKeyLength(
                X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                const_cast<CERT_PUBLIC_KEY_INFO*>(&info->SubjectPublicKeyInfo)));
        // Despite its name, the field is also set for MD2, MD4 and MD5 signatures and for a null
        // OID.
        link.sha1Signed = IsWeakSignature(info->SignatureAlgorithm.pszObjId);
        link.selfSigned = (element->TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED) != 0;
        links.push_back(link);
    }
    return ChainIsStrong(links.data(), links.size()) ? TlsResult::Ok : TlsResult::WeakCertificate;
}

class SchannelChannel final : public SecureChannel {
  public:
    ~SchannelChannel() override {
        if (haveContext_) DeleteSecurityContext(&context_);
        if (haveCredentials_) FreeCredentialsHandle(&credentials_);
    }

    // Good for one attempt per channel: once credentials are held, a second call fails, whatever
    // the first returned. The socket is kept as a plain pointer and must outlive the channel's use
    // of it. ms bounds each single socket wait, so the whole handshake may take several times as
    // long.
    TlsResult Handshake(Socket& socket, std::u16string_view host, uint32_t ms) override {
        if (haveCredentials_ || host.empty()) return TlsResult::HandshakeFailed;
        socket_ = &socket;
        host_.assign(host.begin(), host.end());
        if (!AcquireCredentials(credentials_)) return TlsResult::HandshakeFailed;
        haveCredentials_ = true;
        if (!Negotiate(ms)) return TlsResult::HandshakeFailed;
        // The record sizes are known only once a cipher is agreed, so this query must follow
        // Negotiate; Send builds its records from them.
        if (QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK)
            return TlsResult::HandshakeFailed;
        const TlsResult verdict = CheckServer(context_, host_);
        if (verdict != TlsResult::Ok) return verdict;
        // Set last, so a channel whose server failed the check keeps refusing Send and Receive.
        open_ = true;
        return TlsResult::Ok;
    }

    // Splits the data into records of at most cbMaximumMessage bytes: with a limit of 16384, 40000
    // bytes go out as 16384, 16384 and 7232. A length of 0 sends nothing and returns true. After
    // false, part of the data may already have been sent.
    bool Send(const char* data, int length, uint32_t ms) override {
        if (!open_ || length < 0) return false;
        std::vector<char> record(sizes_.cbHeader + sizes_.cbMaximumMessage + sizes_.cbTrailer);
        for (int done = 0; done < length;) {
            const DWORD part =
                static_cast<DWORD>(std::min<int>(length - done, sizes_.cbMaximumMessage));
            // EncryptMessage works in place, so the caller's const data is copied behind the room
            // left for the header.
            std::memcpy(record.data() + sizes_.cbHeader, data + done, part);
            // The trailer is placed right after the data actually present, not after the maximum,
            // so the three pieces stay contiguous and go out in one SendAll.
            SecBuffer buffers[4] = {{sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                                    {part, SECBUFFER_DATA, record.data() + sizes_.cbHeader},
                                    {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER,
                                     record.data() + sizes_.cbHeader + part},
                                    {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
            if (EncryptMessage(&context_, 0, &desc, 0) != SEC_E_OK) return false;
            if (!SendAll(record.data(),
                         buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer, ms))
                return false;
            done += static_cast<int>(part);
        }
        return true;
    }

    // Serves decrypted bytes first and turns to the socket only when none are left. With 16000
    // bytes in plain_ and a size of 10000, one call returns 10000 and advances plainUsed_; the
    // next returns 6000 and resets both. A result of 0 means the end of the stream, or that size
    // was 0.
    int Receive(char* data, int size, uint32_t ms) override {
        if (!open_ || size < 0) return -1;
        for (;;) {
            if (plainUsed_ < plain_.size() || size == 0) {
                const size_t n = std::min(static_cast<size_t>(size), plain_.size() - plainUsed_);
                std::memcpy(data, plain_.data() + plainUsed_, n);
                plainUsed_ += n;
                if (plainUsed_ == plain_.size()) {
                    plain_.clear();
                    plainUsed_ = 0;
                }
                return static_cast<int>(n);
            }
            if (closed_) return 0;
            if (!incoming_.empty()) {
                const int decrypted = Decrypt(ms);
                if (decrypted < 0) return -1;
                // A positive result may have produced no plain bytes, so the loop looks at plain_
                // again rather than returning.
                if (decrypted > 0) continue;
            }
            const int got = ReadMore(ms);
            if (got < 0) return -1;
            if (got == 0) return 0;
        }
    }

  private:
    // 1: plain bytes (or nothing) came out and the loop may go on; 0: more bytes are
    // needed; -1: a broken record.
    int Decrypt(uint32_t ms) {
        SecBuffer buffers[4] = {
            {static_cast<unsigned long>(incoming_.size()), SECBUFFER_DATA, incoming_.data()},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = DecryptMessage(&context_, &desc, 0, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE) return 0;
        if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED)
            return -1;
        // Surplus bytes point into incoming_ itself, so they are copied out before it is replaced.
        // If two records arrived together, the second is the surplus and is decrypted on a later
        // pass.
        std::string extra;
        for (const SecBuffer& b : buffers) {
            if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0)
                plain_.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
            if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0)
                extra.assign(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
        }
        incoming_ = std::move(extra);
        if (status == SEC_I_CONTEXT_EXPIRED) {
            closed_ = true;  // the peer's close_notify
            return 1;
        }
        // A post-handshake message (a TLS 1.3 ticket or key update) goes back to the
        // handshake with the bytes that follow it.
        if (status == SEC_I_RENEGOTIATE && !Negotiate(ms)) return -1;
        return 1;
    }

    // Runs InitializeSecurityContext until the context is complete, with the bytes
    // in incoming_ (and more from the socket) as input. Bytes after the last
    // handshake message stay in incoming_.
    bool Negotiate(uint32_t ms) {
        for (;;) {
            SecBuffer in[2] = {
                {static_cast<unsigned long>(incoming_.size()), SECBUFFER_TOKEN, incoming_.data()},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
            SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
            SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
            DWORD attributes = 0;
            TimeStamp expiry;
            // The opening call has no context and no input and names the host; later ones pass the
            // context and the peer's bytes. haveContext_ stays true after the handshake, so a call
            // from Decrypt continues the same context.
            const bool first = !haveContext_;
            if (first && !incoming_.empty()) return false;
            const SECURITY_STATUS status = InitializeSecurityContextW(
                &credentials_, first ? nullptr : &context_,
                first ? const_cast<wchar_t*>(host_.c_str()) : nullptr, kContextFlags, 0, 0,
                first ? nullptr : &inDesc, 0, &context_, &outDesc, &attributes, &expiry);
            if (first && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED ||
                          (out[0].pvBuffer && out[0].cbBuffer > 0)))
                haveContext_ = true;
            // The token is sent before status is examined, because a failed step may leave an
            // alert for the peer. The outcome is held in sent until the SSPI buffer has been
            // freed.
            bool sent = true;
            if (out[0].pvBuffer) {
                if (out[0].cbBuffer > 0)
                    sent = SendAll(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer, ms);
                FreeContextBuffer(out[0].pvBuffer);
            }
            if (!sent) return false;
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                if (ReadMore(ms) <= 0) return false;
                continue;
            }
            if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED &&
                status != SEC_I_INCOMPLETE_CREDENTIALS)
                return false;
            if (!first) {
                // Extra bytes are at the tail and only their count matters: with 5000 bytes in
                // incoming_ and 800 extra, the first 4200 are erased. Without an extra buffer, all
                // input was used.
                if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0)
                    incoming_.erase(0, incoming_.size() - in[1].cbBuffer);
                else
                    incoming_.clear();
            }
            if (status == SEC_E_OK) return true;
            // Waits only when nothing is left over; a further message already in incoming_ is
            // processed at once, as the peer may have no more to send.
            if (status == SEC_I_CONTINUE_NEEDED && incoming_.empty() && ReadMore(ms) <= 0)
                return false;
        }
    }

    bool SendAll(const char* bytes, size_t count, uint32_t ms) {
        for (size_t sent = 0; sent < count;) {
            if (socket_->WaitWritable(ms) <= 0) return false;
            const int s = socket_->Send(bytes + sent, static_cast<int>(count - sent));
            if (s <= 0) return false;
            sent += static_cast<size_t>(s);
        }
        return true;
    }

    // Appends one receive to incoming_: bytes read, 0 when the peer closed, -1 on an
    // error or time-out.
    int ReadMore(uint32_t ms) {
        if (socket_->WaitReadable(ms) <= 0) return -1;
        const size_t had = incoming_.size();
        // Grown by a full read, then cut to what came: 300 bytes held become 17708, and a receive
        // of 1200 leaves 1500. On failure the old 300 remain. Growing may move the string, so
        // earlier pointers into incoming_ become invalid; Negotiate and Decrypt set up their
        // buffers anew each time.
        incoming_.resize(had + kReadBytes);
        const int n = socket_->Recv(incoming_.data() + had, static_cast<int>(kReadBytes));
        incoming_.resize(had + static_cast<size_t>(n > 0 ? n : 0));
        return n < 0 ? -1 : n;
    }

    Socket* socket_ = nullptr;
    std::wstring host_;
    CredHandle credentials_{};
    CtxtHandle context_{};
    bool haveCredentials_ = false;
    bool haveContext_ = false;
    bool open_ = false;
    bool closed_ = false;
    SecPkgContext_StreamSizes sizes_{};
    std::string incoming_;  // received records not yet decrypted
    std::string plain_;     // decrypted bytes not yet handed out
    size_t plainUsed_ = 0;
};

class SchannelTransport final : public SecureTransport {
  public:
    std::unique_ptr<SecureChannel> CreateChannel() override {
        return std::make_unique<SchannelChannel>();
    }
};

}  // namespace

// One transport for the whole process, built on first use; it has no state, as each channel holds
// its own handles and buffers.
SecureTransport& SystemSecureTransport() {
    static SchannelTransport transport;
    return transport;
}

}  // namespace qyx
