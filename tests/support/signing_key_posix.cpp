/*
 * Makes a P-256 key with OpenSSL and signs with it. Impl holds the key from construction to
 * destruction, and sign() turns OpenSSL's DER signature into 64 raw bytes. A failed export or
 * signing gives empty text.
 */
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include "support/signing_key.h"

namespace kestrimora::testing {

struct SigningKey::Impl {
  EVP_PKEY* key = EVP_EC_gen("P-256");
};

SigningKey::SigningKey() : impl_(std::make_unique<Impl>()) {}
SigningKey::~SigningKey() { EVP_PKEY_free(impl_->key); }

std::string SigningKey::publicKey() const {
  unsigned char point[65];
  size_t size = 0;
  if (!EVP_PKEY_get_octet_string_param(impl_->key, "encoded-pub-key", point, sizeof point, &size)) return "";
  return std::string(reinterpret_cast<char*>(point), size);
}

std::string SigningKey::sign(std::string_view message) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // A P-256 signature in DER takes at most 72 bytes: 2 for the sequence and 2 + 33 for each
  // number, whose top bit may call for a leading zero.
  unsigned char der[80];
  size_t size = sizeof der;
  const bool signedOk =
      EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, impl_->key) == 1 &&
      EVP_DigestSign(context, der, &size, reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(context);
  if (!signedOk) return "";
  const unsigned char* cursor = der;
  ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(size));
  std::string raw(64, '\0');
  // Pads on the left to 32 bytes; a shorter r would otherwise leave s at a varying place.
  BN_bn2binpad(ECDSA_SIG_get0_r(signature), reinterpret_cast<unsigned char*>(raw.data()), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(signature), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
  ECDSA_SIG_free(signature);
  return raw;
}

}  // namespace kestrimora::testing
