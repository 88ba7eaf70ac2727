/*
 * Computes SHA-256 digests and checks P-256 signatures through the Windows CNG functions. Handles
 * are held by owners whose traits name the closing call, so early returns release them. The
 * verifier first runs the message through the hasher, because CNG checks a signature against a
 * digest and not against the message, then imports the public key and verifies. Failures end as an
 * empty digest or as false.
 */
#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstring>

#include "base/owned.h"
#include "update/update_crypto.h"

namespace kestrimora {
namespace {

// Warning and error codes have the top bit set and so are negative; success and informational
// codes are not.
bool succeeded(NTSTATUS status) { return status >= 0; }

struct AlgorithmTraits {
  using Handle = BCRYPT_ALG_HANDLE;
  static Handle none() { return nullptr; }
  static void close(Handle handle) { BCryptCloseAlgorithmProvider(handle, 0); }
};
struct HashTraits {
  using Handle = BCRYPT_HASH_HANDLE;
  static Handle none() { return nullptr; }
  static void close(Handle handle) { BCryptDestroyHash(handle); }
};
struct KeyTraits {
  using Handle = BCRYPT_KEY_HANDLE;
  static Handle none() { return nullptr; }
  static void close(Handle handle) { BCryptDestroyKey(handle); }
};

Owned<AlgorithmTraits> openAlgorithm(const wchar_t* name) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!succeeded(BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0))) return {};
  return Owned<AlgorithmTraits>(handle);
}

}  // namespace

struct Sha256::State {
  Owned<AlgorithmTraits> algorithm = openAlgorithm(BCRYPT_SHA256_ALGORITHM);
  // Declared after the algorithm so that it is destroyed before the provider closes.
  Owned<HashTraits> hash;
  bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  // With a null buffer and size 0, CNG allocates the hash object's memory itself and frees it with
  // the handle.
  if (state_->algorithm && succeeded(BCryptCreateHash(state_->algorithm.get(), &hash, nullptr, 0, nullptr, 0, 0)))
    state_->hash.reset(hash);
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
  while (state_->hash && !bytes.empty()) {
    // The call takes a 32-bit length, so larger input goes in pieces of at most 1 GiB: 2.5 GiB is
    // passed as 1, 1 and 0.5.
    const ULONG piece = static_cast<ULONG>(std::min<size_t>(bytes.size(), 1u << 30));
    // A failure does not end the loop; the flag makes finish return an empty string whatever
    // follows. The cast is for the parameter type: the input is only read.
    if (!succeeded(
            BCryptHashData(state_->hash.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), piece, 0)))
      state_->failed = true;
    bytes.remove_prefix(piece);
  }
}

std::string Sha256::finish() {
  unsigned char digest[32];
  // Moved to a local owner, so the handle ends with this call and not with the Sha256 object.
  const Owned<HashTraits> hash = std::move(state_->hash);
  if (!hash || state_->failed || !succeeded(BCryptFinishHash(hash.get(), digest, sizeof digest, 0))) return "";
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

bool verifyP256Signature(std::string_view publicKey, std::string_view message, std::string_view signature) {
  if (publicKey.size() != kP256PublicKeySize || publicKey[0] != 0x04 || signature.size() != kP256SignatureSize)
    return false;
  Sha256 hash;
  hash.add(message);
  std::string digest = hash.finish();
  // An empty digest means that hashing failed.
  if (digest.size() != 32) return false;

  const Owned<AlgorithmTraits> ecdsa = openAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!ecdsa) return false;
  // The blob is the 8-byte header followed by the X and Y coordinates of 32 bytes each, 72 bytes
  // in all.
  std::string blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64, '\0');
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob.data(), &header, sizeof header);
  // Skips the leading 0x04, which the blob has no place for.
  std::memcpy(blob.data() + sizeof header, publicKey.data() + 1, 64);
  BCRYPT_KEY_HANDLE imported = nullptr;
  if (!succeeded(BCryptImportKeyPair(ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &imported,
                                     reinterpret_cast<PUCHAR>(blob.data()), static_cast<ULONG>(blob.size()), 0)))
    return false;
  // Declared after the provider, so the key is destroyed before the provider closes.
  const Owned<KeyTraits> key(imported);
  // CNG takes the raw r||s as it is, with no DER around it. A mismatch comes back as a failure
  // status and so as false.
  return succeeded(BCryptVerifySignature(
      key.get(), nullptr, reinterpret_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
      reinterpret_cast<PUCHAR>(const_cast<char*>(signature.data())), static_cast<ULONG>(signature.size()), 0));
}

}  // namespace kestrimora
