// Random numbers of the simulator: a small generator whose output depends only on its seed,
// so that the same seed gives the same job on every build (the distributions of the standard
// library are allowed to differ between implementations, so they are not used).
#pragma once

#include <cmath>
#include <cstdint>

namespace simulate {

// xoshiro256** seeded through splitmix64. Separate streams (design, items, persons) are made
// from one seed and a stream number, so that changing the number of records leaves the
// design and the item parameters alone.
class Random {
 public:
  Random(std::uint64_t seed, std::uint64_t stream) {
    std::uint64_t x = seed ^ (0x9E3779B97F4A7C15ULL * (stream + 1));
    for (auto& s : state_) s = splitmix(x);
  }

  std::uint64_t next() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

  // Returns a uniform value in [0, 1) with 53 random bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  // Returns a uniform value in [low, high).
  double uniform(double low, double high) { return low + (high - low) * uniform(); }

  // Returns a uniform integer in [0, n). Requires n > 0. The tiny bias of the modulo does not
  // matter for simulated data.
  std::uint64_t below(std::uint64_t n) { return next() % n; }

  // Returns true with probability p.
  bool chance(double p) { return uniform() < p; }

  // Returns a standard normal value (Marsaglia's polar method; the second value of each pair
  // is kept for the next call).
  double normal() {
    if (hasSpare_) {
      hasSpare_ = false;
      return spare_;
    }
    double u, v, s;
    do {
      u = 2.0 * uniform() - 1.0;
      v = 2.0 * uniform() - 1.0;
      s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = v * f;
    hasSpare_ = true;
    return u * f;
  }

  double normal(double mean, double sd) { return mean + sd * normal(); }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  std::uint64_t state_[4];
  double spare_ = 0.0;
  bool hasSpare_ = false;
};

// Stream numbers of the simulator's random streams.
enum Stream : std::uint64_t {
  designStream = 1,
  itemStream = 2,
  personStream = 3,
  parameterErrorStream = 4,  // the error of the stated item parameters (--parameter-error)
  selectionStream = 5,       // whether a drawn person is sampled (--person-variables)
  sexStream = 6,             // the sex column of the person-variables file
};

}  // namespace simulate
