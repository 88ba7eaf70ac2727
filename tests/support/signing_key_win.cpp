/*
 * Makes a P-256 key pair with Windows CNG and signs with it. The constructor prepares the key
 * handle that publicKey() and sign() share. CNG gives signatures as r||s already, so they need no
 * conversion.
 */
#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include "support/signing_key.h"
#include "update/update_crypto.h"

namespace kestrimora::testing {

struct SigningKey::Impl {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
};

SigningKey::SigningKey() : impl_(std::make_unique<Impl>()) {
  BCryptOpenAlgorithmProvider(&impl_->algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
  BCryptGenerateKeyPair(impl_->algorithm, &impl_->key, 256, 0);
  // CNG lets a generated key be used only once it is finalized.
  BCryptFinalizeKeyPair(impl_->key, 0);
}

SigningKey::~SigningKey() {
  if (impl_->key) BCryptDestroyKey(impl_->key);
  if (impl_->algorithm) BCryptCloseAlgorithmProvider(impl_->algorithm, 0);
}

std::string SigningKey::publicKey() const {
  unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
  ULONG size = 0;
  if (BCryptExportKey(impl_->key, nullptr, BCRYPT_ECCPUBLIC_BLOB, blob, sizeof blob, &size, 0) < 0) return "";
  // The blob is a header followed by X and Y, 32 bytes each. The header gives way to 0x04, the
  // mark of an uncompressed point: 1 + 64 = 65 bytes.
  return "\x04" + std::string(reinterpret_cast<char*>(blob) + sizeof(BCRYPT_ECCKEY_BLOB), 64);
}

std::string SigningKey::sign(std::string_view message) const {
  Sha256 hash;
  hash.add(message);
  std::string digest = hash.finish();
  std::string signature(64, '\0');
  ULONG size = 0;
  // Takes a finished digest rather than the message, hence the hashing above.
  if (BCryptSignHash(impl_->key, nullptr, reinterpret_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
                     reinterpret_cast<PUCHAR>(signature.data()), 64, &size, 0) < 0)
    return "";
  return signature;
}

}  // namespace kestrimora::testing
