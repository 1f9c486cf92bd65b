// The model's source of random numbers: identities (UUIDs) and salts.
#pragma once

#include <cstdint>
#include <random>

namespace sim {

class Random {
 public:
  explicit Random(uint64_t seed) : rng_(seed) {}

  uint64_t Next() { return rng_(); }

  // A random identity; never 0, which means "none".
  uint64_t Uuid() {
    uint64_t v = 0;
    while (v == 0) v = rng_();
    return v;
  }

 private:
  std::mt19937_64 rng_;
};

}  // namespace sim
