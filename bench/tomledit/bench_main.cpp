// Parse and render speed of the lossless tree against toml++ on a generated
// metadata document of about 256 KiB with comments. Prints medians, and the
// peak of heap memory while parsing, per byte of the document. Then the cost
// of a table whose keys were computed to collide under the standard string
// hash, against one of random keys of the same size.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "tomledit/tomledit.hpp"

// Heap bytes in use and their peak, counted by the allocation functions
// below (usable sizes, so allocator rounding counts too).
std::size_t g_live = 0;
std::size_t g_peak = 0;

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  g_live += malloc_usable_size(p);
  if (g_live > g_peak) g_peak = g_live;
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// Peak of the heap memory that `f` adds while it runs.
template <class F>
std::size_t peak_bytes(F&& f) {
  std::size_t base = g_live;
  g_peak = base;
  f();
  return g_peak - base;
}

std::string generate(std::size_t target) {
  std::string s = "# Generated metadata document\n# with comments everywhere\n\n";
  s += "title = \"benchmark\"\nversion = 3\n\n";
  for (int i = 0; s.size() < target; ++i) {
    std::string n = std::to_string(i);
    s += "# package " + n + "\n";
    s += "[package.p" + n + "]\n";
    s += "name = \"package-" + n + "\"  # its name\n";
    s += "description = 'A literal description of package " + n + " with some words'\n";
    s += "size = " + std::to_string(1000 + i * 37) + "\n";
    s += "mask = 0x" + std::to_string(10 + i % 80) + "\n";
    s += "ratio = " + std::to_string(i % 100) + ".25\n";
    s += "enabled = " + std::string(i % 2 ? "true" : "false") + "\n";
    s += "created = 2024-01-" + std::string(i % 28 + 1 < 10 ? "0" : "") + std::to_string(i % 28 + 1) + "T12:00:00Z\n";
    s += "tags = [\"alpha\", \"beta\", \"gamma\"]\n";
    s += "deps = [\n  \"dep-a\", # first\n  \"dep-b\",\n]\n";
    s += "owner.name = \"someone\"\nowner.mail = \"someone@example.org\"\n";
    s += "limits = { cpu = 2, memory = 1_024 }\n\n";
    s += "[[package.p" + n + ".file]]\npath = \"/usr/share/p" + n + "/data.bin\"\nmode = 0o644\n\n";
  }
  return s;
}

// The slot count the parser's key index gives a table of `count` keys.
std::size_t index_slots(std::size_t count) {
  std::size_t slots = 32;
  while (slots < count * 2 + 2) slots *= 2;
  return slots;
}

// `count` seven-letter keys whose standard-library hash (a fixed seed, so
// anyone can compute it) lands in the first 64 slots of that index, found by
// brute force: against an index probing with that hash, every lookup would
// walk one run of thousands of entries.
std::vector<std::string> std_hash_flood(std::size_t count) {
  const std::size_t mask = index_slots(count) - 1;
  std::vector<std::string> keys;
  std::string key(7, 'a');
  while (keys.size() < count) {
    if ((std::hash<std::string_view>()(key) & mask) < 64) keys.push_back(key);
    for (std::size_t i = 0; i < key.size() && ++key[i] > 'z'; ++i) key[i] = 'a';
  }
  return keys;
}

// `count` distinct random seven-letter keys.
std::vector<std::string> random_keys(std::size_t count) {
  std::mt19937 generator(23);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::set<std::string> seen;
  std::vector<std::string> keys;
  while (keys.size() < count) {
    std::string key(7, 'a');
    for (char& c : key) c = static_cast<char>(letter(generator));
    if (seen.insert(key).second) keys.push_back(key);
  }
  return keys;
}

std::string key_lines(const std::vector<std::string>& keys) {
  std::string s;
  for (const std::string& key : keys) s += key + "=1\n";
  return s;
}

template <class F>
double median_us(int iterations, F&& f) {
  std::vector<double> t;
  t.reserve(iterations);
  for (int k = 0; k < iterations; ++k) {
    auto a = std::chrono::steady_clock::now();
    f();
    auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::micro>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Each timed run frees a whole tree before the next one builds it again.
  // Left to its defaults, glibc may hand the freed top of the heap back to
  // the system after every run and fault it in again on the next, depending
  // on the exact sizes freed; fixed thresholds keep that out of the figures.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  int iterations = argc > 1 ? std::atoi(argv[1]) : 101;
  // A second argument sizes the document that the memory peak is taken on.
  std::size_t memory_size = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256 * 1024;
  std::string text = generate(256 * 1024);
  std::printf("document: %zu bytes\n", text.size());

  {
    std::string big = memory_size == 256 * 1024 ? text : generate(memory_size);
    std::size_t ours = peak_bytes([&] { auto r = tomledit::Document::parse(big); });
    std::size_t theirs = peak_bytes([&] { toml::table t = toml::parse(big); });
    std::printf("parse peak memory per input byte (%zu-byte document): tomledit %.2f, toml++ %.2f\n", big.size(),
                double(ours) / double(big.size()), double(theirs) / double(big.size()));
  }

  auto first = tomledit::Document::parse(text);
  if (!std::holds_alternative<tomledit::Document>(first)) {
    std::printf("parse failed:\n%s", std::get<tomledit::ParseError>(first).message().c_str());
    return 1;
  }
  const tomledit::Document& doc = std::get<tomledit::Document>(first);

  std::size_t sink = 0;
  double ours = median_us(iterations, [&] {
    auto r = tomledit::Document::parse(text);
    sink += r.index();
  });
  double theirs = median_us(iterations, [&] {
    toml::table t = toml::parse(text);
    sink += t.size();
  });
  bool same = true;
  double render = median_us(iterations, [&] {
    std::string out;
    out.reserve(text.size());
    doc.render_to(out);
    same = same && out == text;
  });
  std::printf("parse tomledit : %10.1f us (median of %d)\n", ours, iterations);
  std::printf("parse toml++   : %10.1f us\n", theirs);
  std::printf("ratio          : %10.3f (target <= 1.0)\n", ours / theirs);
  std::printf("render+compare : %10.1f us (target < 1000 us), identical: %s\n", render, same ? "yes" : "NO");

  // 26,000 keys of seven letters: a table of about 260 KB, the metadata limit.
  const std::string flood = key_lines(std_hash_flood(26000));
  const std::string control = key_lines(random_keys(26000));
  bool parsed = true;
  auto parse_keys = [&](const std::string& keys) {
    auto r = tomledit::Document::parse(keys);
    parsed = parsed && std::holds_alternative<tomledit::Document>(r);
  };
  const int flood_iterations = std::max(1, iterations / 4);
  double flooded = median_us(flood_iterations, [&] { parse_keys(flood); });
  double random = median_us(flood_iterations, [&] { parse_keys(control); });
  std::printf("colliding keys : %10.1f us (%zu bytes, colliding under std::hash)\n", flooded, flood.size());
  std::printf("random keys    : %10.1f us (%zu bytes)\n", random, control.size());
  std::printf("flood ratio    : %10.3f (target <= 1.5), parsed: %s\n", flooded / random, parsed ? "yes" : "NO");
  return sink == 0 ? 2 : (same && parsed ? 0 : 1);
}
