#pragma once

// Self-signed certificates for the tests' local https servers, made when first
// asked for in each test process: a P-256 key and a certificate valid for two
// days, written as PEM to a private temporary folder that goes when the process
// exits. A fetch trusts one by naming its CaFile() in FetchOptions::caFile.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace kolvara::test {

class TestCertificate {
  public:
    // subjectAltName: the names the certificate is valid for, as OpenSSL
    // writes them ("IP:127.0.0.1", "DNS:other.example").
    explicit TestCertificate(const std::string& subjectAltName) {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"),
                                                                &EVP_PKEY_free);
        std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
        if (!key || !cert) throw std::runtime_error("test certificate: no key");
        static int serial = 0;
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
        X509_set_pubkey(cert.get(), key.get());
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Kolvara test server"),
                                   -1, -1, 0);
        X509_set_issuer_name(cert.get(), name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
        const std::pair<int, std::string> extensions[] = {
            {NID_basic_constraints, "critical,CA:TRUE"},
            {NID_key_usage, "critical,digitalSignature,keyCertSign"},
            {NID_subject_key_identifier, "hash"},
            {NID_subject_alt_name, subjectAltName},
        };
        for (const auto& [nid, value] : extensions) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
            if (!ext || !X509_add_ext(cert.get(), ext, -1)) {
                X509_EXTENSION_free(ext);
                throw std::runtime_error("test certificate: extension " + value);
            }
            X509_EXTENSION_free(ext);
        }
        if (!X509_sign(cert.get(), key.get(), EVP_sha256())) {
            throw std::runtime_error("test certificate: not signed");
        }

        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/kolvara-tls-XXXXXX";
        if (!::mkdtemp(folder.data())) throw std::runtime_error("test certificate: no folder");
        folder_ = folder;
        caFile_ = folder_ + "/cert.pem";
        FILE* out = std::fopen(caFile_.c_str(), "w");
        const bool written = out && PEM_write_X509(out, cert.get());
        if (out) std::fclose(out);
        if (!written) throw std::runtime_error("test certificate: not written");

        context_ = SSL_CTX_new(TLS_server_method());
        if (!context_ || SSL_CTX_use_certificate(context_, cert.get()) != 1 ||
            SSL_CTX_use_PrivateKey(context_, key.get()) != 1) {
            throw std::runtime_error("test certificate: no server context");
        }
        // No session tickets: between the handshake and the answer nothing
        // reaches a client, so a test can tell when it waits for the answer.
        SSL_CTX_set_num_tickets(context_, 0);
        SSL_CTX_set_options(context_, SSL_OP_NO_TICKET);
    }

    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    // The certificate as PEM, for FetchOptions::caFile.
    const std::string& CaFile() const { return caFile_; }
    // What a server presents this certificate with.
    SSL_CTX* ServerContext() const { return context_; }
    void RemoveFiles() const {
        std::remove(caFile_.c_str());
        ::rmdir(folder_.c_str());
    }

  private:
    std::string folder_;
    std::string caFile_;
    SSL_CTX* context_ = nullptr;
};

// The certificates below are made once per process and never destroyed: a
// server thread may still be inside the TLS library while the process exits.
// Only their files go then.

// Valid for 127.0.0.1, where the local servers listen.
inline const TestCertificate& LoopbackCertificate() {
    static const TestCertificate* const cert = [] {
        auto* made = new TestCertificate("IP:127.0.0.1");
        std::atexit([] { LoopbackCertificate().RemoveFiles(); });
        return made;
    }();
    return *cert;
}

// Valid for another name only: a client that checks names refuses it on 127.0.0.1.
inline const TestCertificate& OtherNameCertificate() {
    static const TestCertificate* const cert = [] {
        auto* made = new TestCertificate("DNS:other.example");
        std::atexit([] { OtherNameCertificate().RemoveFiles(); });
        return made;
    }();
    return *cert;
}

}  // namespace kolvara::test
