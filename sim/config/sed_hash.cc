/*
 * Turns a key into a salted hash string and later checks a key against it. HashSedKey writes the
 * salt in front of the digest; SedKeyMatches cuts it out again and repeats the same Sha256Hex
 * call, so the two must change together.
 */
#include "sim/config/sed_hash.h"

#include <openssl/sha.h>

#include <cstdio>

namespace sim {

namespace {

std::string Hex64(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

std::string Sha256Hex(const std::string& input) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size_t{2} * SHA256_DIGEST_LENGTH);
  for (unsigned char byte : digest) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xf]);
  }
  return out;
}

std::string HashSedKey(const std::string& key, uint64_t salt_a, uint64_t salt_b) {
  // The salt is hashed as its 32 hex characters, not as 16 raw bytes; zero padding keeps that
  // length, 42 giving 000000000000002a.
  std::string salt = Hex64(salt_a) + Hex64(salt_b);
  return "sha256$" + salt + "$" + Sha256Hex(salt + key);
}

bool SedKeyMatches(const std::string& stored, const std::string& key) {
  const std::string prefix = "sha256$";
  if (stored.rfind(prefix, 0) != 0) return false;
  size_t dollar = stored.find('$', prefix.size());
  if (dollar == std::string::npos) return false;
  std::string salt = stored.substr(prefix.size(), dollar - prefix.size());
  return stored.substr(dollar + 1) == Sha256Hex(salt + key);
}

}  // namespace sim
