// SED keys are kept only as salted SHA-256 hashes: the simulator never needs
// a key back (it unlocks no drive), so none is stored in the clear, neither
// in the state file nor in the metadata copies on the drive images. This
// departs from the real daemon, which must keep the keys to unlock drives.
// The hash is libcrypto's.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// SHA-256 of bytes, as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& bytes);

// "sha256$<salt hex>$<hex of SHA-256(salt || key)>" with a 16-byte salt drawn
// from random_bits (called twice).
std::string HashSedKey(const std::string& key, uint64_t salt_a, uint64_t salt_b);

// Whether stored (as made by HashSedKey) is the hash of key.
bool SedKeyMatches(const std::string& stored, const std::string& key);

}  // namespace sim
