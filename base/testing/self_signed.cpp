/*
 * Builds an X.509 certificate in memory around a new P-256 key, signs it with that same key and
 * writes both as PEM files. Fields and extensions are set first and the signature comes last,
 * because it covers them. Smart pointers own the OpenSSL objects, so a failed check() can throw
 * midway and still release them.
 */
#include "base/testing/self_signed.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace base::testing {

namespace {

// The free function is part of the type, so the deleter holds no state.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("self-signed certificate: ") + what);
}

}  // namespace

void write_self_signed(const std::filesystem::path& cert_pem, const std::filesystem::path& key_pem,
                       const std::string& dns_name) {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  // The field counts from zero: 2 means version 3, which extensions require.
  check(X509_set_version(cert.get(), 2) == 1, "version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1, "serial");
  // Valid from an hour ago, so a peer whose clock runs slightly behind still accepts it, until a
  // day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  // Points into the certificate, which keeps ownership: the entry added below changes the subject
  // in place, and the same name then becomes the issuer.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  // Valid for the address, so the only fault a client can find is the missing trust.
  const std::string names = dns_name.empty() ? "IP:127.0.0.1" : "IP:127.0.0.1,DNS:" + dns_name;
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, names.c_str());
  check(san != nullptr, "subjectAltName");
  // Adds a copy at the end of the list, so `san` still has to be freed here.
  X509_add_ext(cert.get(), san, -1);
  X509_EXTENSION_free(san);
  check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
  // Returns the signature's length on success, hence the comparison with zero.
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

  Bio cert_out(BIO_new_file(cert_pem.c_str(), "w"));
  check(cert_out != nullptr && PEM_write_bio_X509(cert_out.get(), cert.get()) == 1, "write certificate");
  Bio key_out(BIO_new_file(key_pem.c_str(), "w"));
  // No cipher is given, so the key is written unencrypted.
  check(key_out != nullptr && PEM_write_bio_PrivateKey(key_out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "write key");
}

}  // namespace base::testing
