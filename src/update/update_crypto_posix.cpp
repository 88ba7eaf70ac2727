/*
 * Computes SHA-256 digests and checks P-256 signatures with libcrypto functions looked up at run
 * time instead of linked. The function pointers sit in one shared table that is filled once and is
 * either complete or absent, so the hasher and the verifier both test for it before they call
 * through it. The verifier recasts the raw key and the raw signature into the DER forms libcrypto
 * reads, then runs a one-shot verification over the message. A library failure shows as an empty
 * digest or as false.
 */
#include <dlfcn.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <type_traits>

#include "update/update_crypto.h"

namespace kestrimora {
namespace {

// The system's libcrypto, loaded at the first check: a start that verifies
// nothing (most starts of a Linux launcher, updated by its package manager)
// never maps it.
struct CryptoLibrary {
  // decltype takes the exact pointer type from the OpenSSL headers without evaluating the name, so
  // no link-time reference to libcrypto arises.
  decltype(&::EVP_MD_CTX_new) md_ctx_new;
  decltype(&::EVP_MD_CTX_free) md_ctx_free;
  decltype(&::EVP_sha256) sha256;
  decltype(&::EVP_DigestInit_ex) digest_init;
  decltype(&::EVP_DigestUpdate) digest_update;
  decltype(&::EVP_DigestFinal_ex) digest_final;
  decltype(&::EVP_DigestVerifyInit) verify_init;
  decltype(&::EVP_DigestVerify) verify;
  decltype(&::d2i_PUBKEY) d2i_pubkey;
  decltype(&::EVP_PKEY_free) pkey_free;
  decltype(&::ECDSA_SIG_new) sig_new;
  decltype(&::ECDSA_SIG_free) sig_free;
  decltype(&::ECDSA_SIG_set0) sig_set0;
  decltype(&::i2d_ECDSA_SIG) i2d_sig;
  decltype(&::BN_bin2bn) bn_bin2bn;
  decltype(&::BN_free) bn_free;
  decltype(&::CRYPTO_free) crypto_free;
};

// Loaded once; nullptr when libcrypto is missing. It stays loaded for the rest
// of the process.
const CryptoLibrary* cryptoLibrary() {
  // The static initialiser runs once even when threads race to it. A failed load is remembered as
  // well, so it is not tried again in this process.
  static const CryptoLibrary* const loaded = []() -> const CryptoLibrary* {
    // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps
    // libcrypto's names out of the lookup of libraries loaded afterwards.
    void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    // Static because the returned pointer outlives the lambda.
    static CryptoLibrary crypto;
    bool complete = true;
    // Takes the member by reference, so the cast is to that member's own pointer type; one failed
    // lookup leaves complete false for good.
    const auto bind = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
      complete = complete && function;
    };
    bind(crypto.md_ctx_new, "EVP_MD_CTX_new");
    bind(crypto.md_ctx_free, "EVP_MD_CTX_free");
    bind(crypto.sha256, "EVP_sha256");
    bind(crypto.digest_init, "EVP_DigestInit_ex");
    bind(crypto.digest_update, "EVP_DigestUpdate");
    bind(crypto.digest_final, "EVP_DigestFinal_ex");
    bind(crypto.verify_init, "EVP_DigestVerifyInit");
    bind(crypto.verify, "EVP_DigestVerify");
    bind(crypto.d2i_pubkey, "d2i_PUBKEY");
    bind(crypto.pkey_free, "EVP_PKEY_free");
    bind(crypto.sig_new, "ECDSA_SIG_new");
    bind(crypto.sig_free, "ECDSA_SIG_free");
    bind(crypto.sig_set0, "ECDSA_SIG_set0");
    bind(crypto.i2d_sig, "i2d_ECDSA_SIG");
    bind(crypto.bn_bin2bn, "BN_bin2bn");
    bind(crypto.bn_free, "BN_free");
    // OPENSSL_free is a macro over this function, so this is the name that can be looked up.
    bind(crypto.crypto_free, "CRYPTO_free");
    // A single missing symbol withholds the whole table, so callers check one pointer and not each
    // function.
    return complete ? &crypto : nullptr;
  }();
  return loaded;
}

// The DER of a P-256 SubjectPublicKeyInfo up to its point, which follows.
constexpr unsigned char kP256KeyInfoPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                                0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                                0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

// An object of the library's, freed by its own function.
template <class T>
struct Freed {
  T* pointer;
  void (*free)(T*);
  ~Freed() {
    // The test also covers a null free function, which Sha256::State passes along with a null
    // pointer when the library is missing.
    if (pointer) free(pointer);
  }
};

// libcrypto verifies DER signatures: r||s is wrapped in one.
std::string derSignature(const CryptoLibrary& crypto, std::string_view raw) {
  // Reads 64 bytes without checking the length, so the caller must have done that.
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  Freed<ECDSA_SIG> signature{crypto.sig_new(), crypto.sig_free};
  BIGNUM* r = crypto.bn_bin2bn(bytes, 32, nullptr);
  BIGNUM* s = crypto.bn_bin2bn(bytes + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. It stands last in the
  // condition, so on this branch both numbers still belong to this function; BN_free accepts null.
  if (!signature.pointer || !r || !s || !crypto.sig_set0(signature.pointer, r, s)) {
    crypto.bn_free(r);
    crypto.bn_free(s);
    return "";
  }
  unsigned char* der = nullptr;
  // A null der makes the library allocate the buffer. The size varies with the numbers: when r and
  // s both have their top bit set, each takes 33 bytes plus a 2-byte header, and with the outer
  // header that is 2 + 35 + 35 = 72.
  const int size = crypto.i2d_sig(signature.pointer, &der);
  if (size <= 0) return "";
  std::string result(reinterpret_cast<char*>(der), static_cast<size_t>(size));
  // The macro would fill in the file and line; called directly, the function needs them passed.
  crypto.crypto_free(der, __FILE__, __LINE__);
  return result;
}

}  // namespace

struct Sha256::State {
  // Must stay ahead of context, whose initialiser reads it: members are initialised in the order
  // of declaration.
  const CryptoLibrary* crypto = cryptoLibrary();
  Freed<EVP_MD_CTX> context{crypto ? crypto->md_ctx_new() : nullptr, crypto ? crypto->md_ctx_free : nullptr};
  // True from a successful start until finish or the first failed update.
  bool usable = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  const CryptoLibrary* crypto = state_->crypto;
  // A missing library leaves the context null, so the test stops before crypto is dereferenced.
  state_->usable =
      state_->context.pointer && crypto->digest_init(state_->context.pointer, crypto->sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
  // After one failed update later pieces are ignored and finish returns an empty string, so a
  // digest of partial input does not get out.
  if (state_->usable && state_->crypto->digest_update(state_->context.pointer, bytes.data(), bytes.size()) != 1)
    state_->usable = false;
}

std::string Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!state_->usable || state_->crypto->digest_final(state_->context.pointer, digest, &size) != 1) return "";
  // A finished context takes no more data; a second finish returns an empty string.
  state_->usable = false;
  return std::string(reinterpret_cast<const char*>(digest), size);
}

bool verifyP256Signature(std::string_view publicKey, std::string_view message, std::string_view signature) {
  // The length is tested first, so the first byte is read only from a key of the right size. 0x04
  // marks an uncompressed point, the form the fixed prefix is followed by.
  if (publicKey.size() != kP256PublicKeySize || publicKey[0] != 0x04 || signature.size() != kP256SignatureSize)
    return false;
  const CryptoLibrary* crypto = cryptoLibrary();
  if (!crypto) return false;
  // The length is passed because the prefix ends in a zero byte, which a C string conversion would
  // drop.
  std::string keyInfo(reinterpret_cast<const char*>(kP256KeyInfoPrefix), sizeof kP256KeyInfoPrefix);
  keyInfo.append(publicKey);
  // d2i_PUBKEY moves the pointer it is given past what it read, hence a separate cursor.
  const auto* cursor = reinterpret_cast<const unsigned char*>(keyInfo.data());
  Freed<EVP_PKEY> key{crypto->d2i_pubkey(nullptr, &cursor, static_cast<long>(keyInfo.size())), crypto->pkey_free};
  const std::string der = derSignature(*crypto, signature);
  Freed<EVP_MD_CTX> context{crypto->md_ctx_new(), crypto->md_ctx_free};
  if (!key.pointer || der.empty() || !context.pointer ||
      crypto->verify_init(context.pointer, nullptr, crypto->sha256(), nullptr, key.pointer) != 1)
    return false;
  // The result is 1 for a match, 0 for a mismatch and possibly negative for other errors, so it is
  // compared with 1 and not used as a truth value.
  return crypto->verify(context.pointer, reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                        reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace kestrimora
