#pragma once
// The two checks an update rests on: the ECDSA P-256 signature (over SHA-256)
// of its manifest, and the SHA-256 of its installer. The system's own
// cryptography does both (CNG on Windows, libcrypto natively), so the
// executable carries no cryptography of its own.
#include <memory>
#include <string>
#include <string_view>

namespace kestrimora {

inline constexpr size_t kP256PublicKeySize = 65;  // 0x04, then X and Y
inline constexpr size_t kP256SignatureSize = 64;  // r and s, 32 bytes each, big-endian

// True only when `signature` (raw r||s) signs `message` for `publicKey` (an
// uncompressed point); false for anything malformed.
bool verifyP256Signature(std::string_view publicKey, std::string_view message, std::string_view signature);

// SHA-256 of bytes given piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(std::string_view bytes);
  // The 32 bytes of the digest; empty when the system could not compute it.
  // Ends the computation.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kestrimora
