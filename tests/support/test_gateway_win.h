#pragma once
// The native gateway helper that ctest starts for the Windows tests, as they
// reach it from Wine: its folder through the Z: drive, and its throwaway CA
// trusted by the machine's root store (the prefix is the tests' own).
#include <windows.h>
// windows.h first: wincrypt.h relies on its types.
#include <wincrypt.h>

#include <string>

#include "base/environment.h"
#include "base/files.h"
#include "base/paths.h"

namespace kestrimora::testing {

// The helper's folder; empty when the test does not run under ctest.
inline std::string testGatewayDir() {
  const std::string dir = environmentValue("KESTRIMORA_TEST_GATEWAY");
  return dir.empty() ? dir : "Z:" + dir;
}

// Adds the helper's CA to the machine's root store; false when it could not.
inline bool trustTestGatewayCa(const std::string& dir) {
  const auto der = readWholeFile(joinPath(dir, "ca.der"));
  if (!der) return false;
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!root) return false;
  const bool added =
      CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der->data()),
                                       static_cast<DWORD>(der->size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(root, 0);
  return added;
}

}  // namespace kestrimora::testing
