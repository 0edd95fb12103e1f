// The hash behind the key index of a table being parsed. A metadata document
// comes from a stranger, who could compute in advance keys that all collide
// under a hash with a fixed seed and make every lookup walk them all; this
// one is keyed with random bytes drawn once per process, so the keys that
// collide cannot be known when the document is written. Not part of the
// public API.
#pragma once

#include <cstdint>
#include <string_view>

namespace tomledit::detail {

struct HashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// SipHash-1-3 of `bytes` under `key`.
std::uint64_t siphash13(const HashKey& key, std::string_view bytes);

// The key of this process, drawn from the system's random source on first
// use.
const HashKey& process_hash_key();

inline std::uint64_t keyed_hash(std::string_view bytes) { return siphash13(process_hash_key(), bytes); }

}  // namespace tomledit::detail
