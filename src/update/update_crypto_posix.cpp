#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "update/update_crypto.h"

namespace kestrimora {
namespace {

// The DER of a P-256 SubjectPublicKeyInfo up to its point, which follows.
constexpr unsigned char kP256KeyInfoPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                                0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                                0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

template <class T, void (*Free)(T*)>
struct Freed {
  T* pointer;
  ~Freed() { Free(pointer); }
};

// libcrypto verifies DER signatures: r||s is wrapped in one.
std::string derSignature(std::string_view raw) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  Freed<ECDSA_SIG, ECDSA_SIG_free> signature{ECDSA_SIG_new()};
  BIGNUM* r = BN_bin2bn(bytes, 32, nullptr);
  BIGNUM* s = BN_bin2bn(bytes + 32, 32, nullptr);
  if (!signature.pointer || !r || !s || !ECDSA_SIG_set0(signature.pointer, r, s)) {
    BN_free(r);
    BN_free(s);
    return "";
  }
  unsigned char* der = nullptr;
  const int size = i2d_ECDSA_SIG(signature.pointer, &der);
  if (size <= 0) return "";
  std::string result(reinterpret_cast<char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  return result;
}

}  // namespace

struct Sha256::State {
  Freed<EVP_MD_CTX, EVP_MD_CTX_free> context{EVP_MD_CTX_new()};
  bool usable = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->usable = state_->context.pointer && EVP_DigestInit_ex(state_->context.pointer, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
  if (state_->usable && EVP_DigestUpdate(state_->context.pointer, bytes.data(), bytes.size()) != 1)
    state_->usable = false;
}

std::string Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!state_->usable || EVP_DigestFinal_ex(state_->context.pointer, digest, &size) != 1) return "";
  state_->usable = false;
  return std::string(reinterpret_cast<const char*>(digest), size);
}

bool verifyP256Signature(std::string_view publicKey, std::string_view message, std::string_view signature) {
  if (publicKey.size() != kP256PublicKeySize || publicKey[0] != 0x04 || signature.size() != kP256SignatureSize)
    return false;
  std::string keyInfo(reinterpret_cast<const char*>(kP256KeyInfoPrefix), sizeof kP256KeyInfoPrefix);
  keyInfo.append(publicKey);
  const auto* cursor = reinterpret_cast<const unsigned char*>(keyInfo.data());
  Freed<EVP_PKEY, EVP_PKEY_free> key{d2i_PUBKEY(nullptr, &cursor, static_cast<long>(keyInfo.size()))};
  const std::string der = derSignature(signature);
  Freed<EVP_MD_CTX, EVP_MD_CTX_free> context{EVP_MD_CTX_new()};
  if (!key.pointer || der.empty() || !context.pointer ||
      EVP_DigestVerifyInit(context.pointer, nullptr, EVP_sha256(), nullptr, key.pointer) != 1)
    return false;
  return EVP_DigestVerify(context.pointer, reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace kestrimora
