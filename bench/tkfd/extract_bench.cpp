// Payload extraction against the plain tools that do the same copy:
// a deflated payload against `unzip -p`, a stored one against `cp`.
// Also shows that memory does not grow with the payload and how far an
// extraction runs on after it was asked to stop.
//
// usage: extract_bench [PAYLOAD_MIB [RUNS]]   (defaults: 512 MiB, 5 runs)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/extraction.hpp"

namespace {

std::string sh(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void must(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Text that deflate shrinks to about a third, written a chunk at a time so
// that making it does not itself raise the peak memory.
void write_payload(const std::string& path, uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  uint32_t state = 2463534242u;
  for (uint64_t done = 0; done < size;) {
    for (char& c : chunk) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      c = static_cast<char>('a' + state % 16);
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - done));
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    done += n;
  }
}

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void extract_or_die(const std::string& container, const std::string& destination) {
  auto outcome = tuckfold::extract_to_path(container, destination, std::make_shared<tuckfold::ExtractionControl>());
  if (auto* failed = std::get_if<tuckfold::extraction::Failed>(&outcome)) {
    std::fprintf(stderr, "extraction failed: %s\n", failed->error.message().c_str());
    std::exit(1);
  }
}

struct Comparison {
  double ours;
  double tool;
};

// Runs alternate so that both see the same state of the page cache and of
// whatever else the machine is doing.
Comparison compare(const std::string& container, const std::string& tool_command, const std::string& dir, int runs) {
  std::vector<double> ours, tool;
  const std::string out = dir + "/out", ref = dir + "/ref";
  for (int i = 0; i < runs; ++i) {
    ours.push_back(seconds([&] { extract_or_die(container, out); }));
    tool.push_back(seconds([&] { must(tool_command); }));
    std::filesystem::remove(out);
    std::filesystem::remove(ref);
  }
  return {median(ours), median(tool)};
}

void report(const char* name, const Comparison& c, uint64_t size, double target) {
  const double mib = static_cast<double>(size) / (1 << 20);
  std::printf("%-28s ours %7.3f s (%6.0f MiB/s)  tool %7.3f s (%6.0f MiB/s)  ratio %.3f (target <= %.1f)\n", name,
              c.ours, mib / c.ours, c.tool, mib / c.tool, c.ours / c.tool, target);
}

// Bytes that went on being written after the flag was set, and after the
// worker could first have seen it.
void cancel_latency(const std::string& container, const std::string& dir) {
  auto control = std::make_shared<tuckfold::ExtractionControl>();
  uint64_t when_set = 0;
  std::thread canceller([&] {
    while (control->bytes_written.load() < (8u << 20)) std::this_thread::yield();
    control->cancel_requested = true;
    when_set = control->bytes_written.load();
  });
  auto outcome = tuckfold::extract_to_path(container, dir + "/cancelled", control);
  canceller.join();
  const bool stopped = std::holds_alternative<tuckfold::extraction::Stopped>(outcome);
  const uint64_t after = control->bytes_written.load() - when_set;
  std::printf("cancel: %s, %llu bytes written after the flag was set (limit %zu); leftovers: %s\n",
              stopped ? "stopped" : "NOT stopped", static_cast<unsigned long long>(after), tuckfold::kExtractionChunk,
              std::filesystem::exists(dir + "/cancelled") ? "destination exists" : "none");
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512) << 20;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (size == 0 || runs <= 0) {
    std::fprintf(stderr, "usage: extract_bench [PAYLOAD_MIB [RUNS]]\n");
    return 2;
  }
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/extract-bench-XXXXXX";
  if (!::mkdtemp(templ.data())) return 1;
  const std::string dir = templ;

  std::printf("payload %llu MiB, %d runs each, in %s\n", static_cast<unsigned long long>(size >> 20), runs,
              dir.c_str());
  {
    std::ofstream(dir + "/tuckfold.metadata.toml") << "tuckfold_version = \"1.0\"\n\n[payload]\nfile = \"payload.bin\"\n";
    std::ofstream(dir + "/small.toml") << "tuckfold_version = \"1.0\"\n\n[payload]\nfile = \"small.bin\"\n";
  }
  write_payload(dir + "/payload.bin", size);
  write_payload(dir + "/small.bin", 4 << 20);
  const std::string in_dir = "cd " + sh(dir) + " && ";
  must(in_dir + "zip -q deflated.tkfd tuckfold.metadata.toml payload.bin");
  must(in_dir + "zip -q -0 stored.tkfd tuckfold.metadata.toml payload.bin");
  must(in_dir + "cp small.toml tuckfold.metadata.toml && zip -q small.tkfd tuckfold.metadata.toml small.bin");

  extract_or_die(dir + "/small.tkfd", dir + "/small-out");
  const long rss_small = peak_rss_kib();

  const Comparison deflated = compare(dir + "/deflated.tkfd",
                                      "unzip -p " + sh(dir + "/deflated.tkfd") + " payload.bin > " + sh(dir + "/ref"),
                                      dir, runs);
  const Comparison stored =
      compare(dir + "/stored.tkfd", "cp " + sh(dir + "/payload.bin") + " " + sh(dir + "/ref"), dir, runs);
  const long rss_large = peak_rss_kib();

  report("deflated vs unzip -p", deflated, size, 1.1);
  report("stored vs cp", stored, size, 1.2);
  std::printf("peak RSS: %ld KiB after a 4 MiB payload, %ld KiB after the %llu MiB ones\n", rss_small, rss_large,
              static_cast<unsigned long long>(size >> 20));
  cancel_latency(dir + "/deflated.tkfd", dir);

  std::filesystem::remove_all(dir);
  return 0;
}
