/*
 * Hashes names with SipHash-1-3 under a random key that lasts as long as the process. The first
 * call to process_hash_key draws 16 bytes and keeps them; siphash13 then mixes the key into its
 * state, absorbs the name in 8-byte words and folds the state into one number.
 */
#include "keyed_hash.hpp"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace tomledit::detail {

namespace {

// b must lie between 1 and 63, as shifting by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// getrandom may deliver fewer bytes than asked or be interrupted, so the loop goes on from done
// until all 16 are there or a real error comes.
HashKey draw_key() {
  unsigned char bytes[16];
  std::size_t done = 0;
  while (done < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + done, sizeof bytes - done, 0);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR) break;
  }
  if (done < sizeof bytes) {
    // Without getrandom (an old kernel, a seccomp filter), the library's
    // own source still gives a key no document can be prepared for.
    std::random_device device;
    for (; done < sizeof bytes; ++done) bytes[done] = static_cast<unsigned char>(device());
  }
  return HashKey{load_le64(bytes), load_le64(bytes + 8)};
}

}  // namespace

std::uint64_t siphash13(const HashKey& key, std::string_view bytes) {
  SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
             key.k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  const std::size_t whole = size - size % 8;
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le64(p + i));
  // The last word holds the low byte of the size on top and the 0 to 7 leftover bytes below: abc
  // gives 0x0300000000636261.
  std::uint64_t last = static_cast<std::uint64_t>(size & 0xff) << 56;
  for (std::size_t i = whole; i < size; ++i) last |= static_cast<std::uint64_t>(p[i]) << (8 * (i - whole));
  s.absorb(last);
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

const HashKey& process_hash_key() {
  // Initialised once, even with several threads. An index filled under one key could not be
  // searched under another.
  static const HashKey key = draw_key();
  return key;
}

}  // namespace tomledit::detail
