#pragma once
// A throwaway ECDSA P-256 key made for one test run, never stored: it signs
// manifests as a release's feed key does (raw r||s over SHA-256).
#include <memory>
#include <string>
#include <string_view>

namespace kestrimora::testing {

class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  std::string publicKey() const;  // the uncompressed point, 65 bytes
  std::string sign(std::string_view message) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrimora::testing
