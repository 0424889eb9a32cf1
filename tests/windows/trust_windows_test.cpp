// The download servers' certificates judged by Windows' own chain building, as on a practice PC:
// TLS servers on loopback send their own certificate, some an intermediate with it; one
// intermediate lies in the current user's "CA" store and the root in "Root". A program of its own:
// Wine's chain engine reads the stores once, when it is first used, so they are filled before any
// chain is built.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <wincrypt.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "net/http_session.h"
#include "util/owned.h"

namespace qvx {
namespace {

using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Certificate = Owned<X509, X509_free>;

struct Issued {
    Key key;
    Certificate certificate;
};

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    ASSERT_NE(extension, nullptr) << value;
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// What a server's certificate says beyond its issuer: the address it is for, and whether its time
// is over.
struct ServerTerms {
    const char* subjectAltName = "IP:127.0.0.1";
    bool expired = false;
};

// A certificate for `name`, signed by `issuer` (itself when none): a CA, or a server on the terms
// given.
Issued issue(const char* name, const Issued* issuer, bool ca, const ServerTerms& terms = {}) {
    Issued made{Key(EVP_EC_gen("P-256")), Certificate(X509_new())};
    X509* certificate = made.certificate.get();
    static long serial = 1;
    X509_set_version(certificate, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    constexpr long kDay = 24 * 3600;
    X509_gmtime_adj(X509_getm_notBefore(certificate), terms.expired ? -30 * kDay : -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), terms.expired ? -kDay : 7 * kDay);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509* signer = issuer ? issuer->certificate.get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    X509_set_pubkey(certificate, made.key.get());
    if (ca) {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
        addExtension(certificate, signer, NID_subject_alt_name, terms.subjectAltName);
    }
    addExtension(certificate, signer, NID_subject_key_identifier, "hash");
    if (issuer) addExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");
    X509_sign(certificate, issuer ? issuer->key.get() : made.key.get(), EVP_sha256());
    return made;
}

std::string derOf(X509* certificate) {
    unsigned char* der = nullptr;
    const int size = i2d_X509(certificate, &der);
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
    OPENSSL_free(der);
    return bytes;
}

// Adds a certificate to one of the current user's stores, and takes it out again at the end.
class InUserStore {
public:
    InUserStore(const wchar_t* store, X509* certificate) : store_(store), der_(derOf(certificate)) {
        change([&](HCERTSTORE s) {
            return CertAddEncodedCertificateToStore(s, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                                    static_cast<DWORD>(der_.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
        });
    }
    ~InUserStore() {
        change([&](HCERTSTORE s) {
            PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                                                 static_cast<DWORD>(der_.size()));
            PCCERT_CONTEXT found = CertFindCertificateInStore(s, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
            CertFreeCertificateContext(wanted);
            return found && CertDeleteCertificateFromStore(found);  // frees `found`
        });
    }
    InUserStore(const InUserStore&) = delete;
    InUserStore& operator=(const InUserStore&) = delete;

private:
    // The registry store writes its changes when it is closed.
    template <typename F>
    void change(F&& f) {
        HCERTSTORE s = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, store_);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(f(s));
        CertCloseStore(s, 0);
    }
    const wchar_t* store_;
    std::string der_;
};

// An HTTPS server on 127.0.0.1 that presents `server` and the certificates of `sent` after it, and
// answers one request with "ok". It listens from its construction on.
class TestServer {
public:
    explicit TestServer(const Issued& server, const std::vector<const Issued*>& sent = {})
        : context_(SSL_CTX_new(TLS_server_method())) {
        SSL_CTX_use_certificate(context_.get(), server.certificate.get());
        SSL_CTX_use_PrivateKey(context_.get(), server.key.get());
        for (const Issued* extra : sent) SSL_CTX_add1_chain_cert(context_.get(), extra->certificate.get());
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        int size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serveOnce(); });
    }
    ~TestServer() {
        thread_.join();
        closesocket(listener_);
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/TSL.xml"; }

private:
    void serveOnce() {
        const SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        SSL* tls = SSL_new(context_.get());
        SSL_set_fd(tls, static_cast<int>(client));
        // A client that refuses the certificate ends the handshake: the server is done then too.
        if (SSL_accept(tls) == 1) {
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = SSL_read(tls, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            SSL_write(tls, answer.data(), static_cast<int>(answer.size()));
            SSL_shutdown(tls);
        }
        SSL_free(tls);
        closesocket(client);
    }

    Owned<SSL_CTX, SSL_CTX_free> context_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread thread_;
};

std::string writePem(X509* certificate) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "qvx-root-only.pem";
    FILE* file = std::fopen(path.c_str(), "wb");
    PEM_write_X509(file, certificate);
    std::fclose(file);
    return path;
}

HttpResponse download(const std::string& url, const std::string& caFile = {}) {
    HttpSession session(SessionOptions{.verifyPeer = true, .useProxy = false, .caFile = caFile});
    return session.get(url);
}

// How a download ended: the body, or libcurl's code for the failure.
struct Outcome {
    std::optional<std::string> body;
    int failure = CURLE_OK;
};

Outcome fetch(const std::string& url, const std::string& caFile = {}) {
    try {
        return {download(url, caFile).body, CURLE_OK};
    } catch (const TransportError& e) {
        return {std::nullopt, e.code()};
    }
}

class WindowsTrust : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    Issued root = issue("Quorvex Test Root", nullptr, true);
    Issued intermediate = issue("Quorvex Test Zwischen-CA", &root, true);
    Issued server = issue("127.0.0.1", &intermediate, false);
};

// Accepted or refused as Windows and libcurl judge: a refusal must be the judgement on the
// certificate (libcurl's peer-verification error), not any failure of the transport, which a
// server that never answered would give as well.
TEST_F(WindowsTrust, TheChainIsBuiltFromTheSystemsStores) {
    // In no store: known only from what its server sends.
    const Issued sentIntermediate = issue("Quorvex Test Zwischen-CA 2", &root, true);
    const Issued strangeRoot = issue("Fremde Root", nullptr, true);
    const Issued servers[] = {
        issue("127.0.0.1", &sentIntermediate, false),
        issue("127.0.0.1", &strangeRoot, false),
        issue("anderer-server.example", &intermediate, false, {.subjectAltName = "DNS:anderer-server.example,IP:127.0.0.2"}),
        issue("127.0.0.1", &intermediate, false, {.expired = true}),
    };
    const InUserStore ca(L"CA", intermediate.certificate.get());
    const InUserStore trusted(L"Root", root.certificate.get());
    const struct {
        const char* what;
        const Issued& server;
        std::vector<const Issued*> sent;
        bool accepted;
    } cases[] = {
        // A proxy's issuer deployed as an intermediate, a root that OpenSSL's copy of "ROOT" alone
        // would not reach from the server's certificate: Windows builds the chain.
        {"its certificate alone, the intermediate in the CA store", server, {}, true},
        // The common case in the field: the server sends its intermediate, only the root is known.
        {"its certificate and the intermediate, the root known", servers[0], {&sentIntermediate}, true},
        {"a root the system does not know", servers[1], {}, false},
        {"a certificate for another name", servers[2], {}, false},
        {"a certificate whose time is over", servers[3], {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer https(c.server, c.sent);
        const Outcome outcome = fetch(https.url());
        if (c.accepted) {
            EXPECT_EQ(outcome.body, "ok");
            EXPECT_EQ(outcome.failure, CURLE_OK);
        } else {
            EXPECT_EQ(outcome.body, std::nullopt);
            EXPECT_EQ(outcome.failure, CURLE_PEER_FAILED_VERIFICATION);
        }
    }
    // A CA file, once named, decides alone: the root in it cannot reach the server's certificate
    // without the intermediate, which the file lacks.
    const std::string rootOnly = writePem(root.certificate.get());
    {
        TestServer https(server);
        EXPECT_EQ(fetch(https.url(), rootOnly).failure, CURLE_PEER_FAILED_VERIFICATION);
    }
    std::remove(rootOnly.c_str());
}

}  // namespace
}  // namespace qvx
