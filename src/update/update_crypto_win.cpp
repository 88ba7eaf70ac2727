#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include <cstring>

#include "update/update_crypto.h"

namespace kestrimora {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

class Algorithm {
 public:
  explicit Algorithm(const wchar_t* name) {
    if (!succeeded(BCryptOpenAlgorithmProvider(&handle_, name, nullptr, 0))) handle_ = nullptr;
  }
  ~Algorithm() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

}  // namespace

struct Sha256::State {
  Algorithm algorithm{BCRYPT_SHA256_ALGORITHM};
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!state_->algorithm.get() ||
      !succeeded(BCryptCreateHash(state_->algorithm.get(), &state_->hash, nullptr, 0, nullptr, 0, 0)))
    state_->hash = nullptr;
}

Sha256::~Sha256() {
  if (state_->hash) BCryptDestroyHash(state_->hash);
}

void Sha256::add(std::string_view bytes) {
  while (state_->hash && !bytes.empty()) {
    const ULONG piece = static_cast<ULONG>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!succeeded(BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), piece, 0)))
      state_->failed = true;
    bytes.remove_prefix(piece);
  }
}

std::string Sha256::finish() {
  unsigned char digest[32];
  if (!state_->hash || state_->failed || !succeeded(BCryptFinishHash(state_->hash, digest, sizeof digest, 0)))
    return "";
  BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

bool verifyP256Signature(std::string_view publicKey, std::string_view message, std::string_view signature) {
  if (publicKey.size() != kP256PublicKeySize || publicKey[0] != 0x04 || signature.size() != kP256SignatureSize)
    return false;
  Sha256 hash;
  hash.add(message);
  const std::string digest = hash.finish();
  if (digest.size() != 32) return false;

  const Algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!ecdsa.get()) return false;
  std::string blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64, '\0');
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, publicKey.data() + 1, 64);
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!succeeded(BCryptImportKeyPair(ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &key,
                                     reinterpret_cast<PUCHAR>(blob.data()), static_cast<ULONG>(blob.size()), 0)))
    return false;
  const bool valid = succeeded(BCryptVerifySignature(
      key, nullptr, reinterpret_cast<PUCHAR>(const_cast<char*>(digest.data())), static_cast<ULONG>(digest.size()),
      reinterpret_cast<PUCHAR>(const_cast<char*>(signature.data())), static_cast<ULONG>(signature.size()), 0));
  BCryptDestroyKey(key);
  return valid;
}

}  // namespace kestrimora
