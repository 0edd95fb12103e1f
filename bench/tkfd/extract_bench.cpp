// Payload extraction against the plain tools that do the same copy:
// a deflated text payload against `bsdtar -xOf` and `unzip -p`, a stored one
// against `cp` and against `cp` followed by `sync` of the copy, since an
// extraction flushes its file before it renames it into place. Also shows that memory does not grow with the payload and how
// far an extraction runs on after it was asked to stop.
//
// usage: extract_bench [DEFLATED_MB [STORED_MIB [RUNS]]]
//        (defaults: 270 MB of text deflated, 512 MiB stored, 5 runs)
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/extraction.hpp"
#include "tkfd/make.hpp"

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

// Words and line breaks drawn at random from a small vocabulary: text that
// deflate shrinks to about a third, with matches and literals mixed like
// prose. Written a chunk at a time so that making it does not itself raise
// the peak memory.
void write_text(const std::string& path, uint64_t size) {
  std::vector<std::string> words;
  uint32_t state = 2463534242u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int i = 0; i < 2000; ++i) {
    std::string w;
    for (uint32_t n = 2 + next() % 9; n > 0; --n) w += static_cast<char>('a' + next() % 26);
    words.push_back(std::move(w));
  }
  std::ofstream out(path, std::ios::binary);
  std::string chunk;
  for (uint64_t done = 0; done < size;) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) {
      // Common words far more often than rare ones.
      const uint32_t r = next();
      chunk += words[(r % 2000) * (r >> 28) / 16];
      chunk += (r >> 20) % 13 == 0 ? '\n' : ' ';
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - done));
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    done += n;
  }
}

// Wall time, and the processor time (user and system) the work took in this
// process or in the programs it ran: on a busy machine the second shows the
// cost of the work itself, whoever else was running.
struct Timing {
  double wall;
  double cpu;
};

double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

Timing measure(const std::function<void()>& work, int who) {
  const double cpu_before = cpu_seconds(who);
  const auto start = std::chrono::steady_clock::now();
  work();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpu_seconds(who) - cpu_before};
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

// Median times of our extraction and of each tool command.
struct Comparison {
  Timing ours;
  std::vector<Timing> tools;
};

Timing medians(const std::vector<Timing>& runs) {
  std::vector<double> wall, cpu;
  for (const Timing& t : runs) {
    wall.push_back(t.wall);
    cpu.push_back(t.cpu);
  }
  return {median(wall), median(cpu)};
}

// Runs alternate so that all see the same state of the page cache and of
// whatever else the machine is doing.
Comparison compare(const std::string& container, const std::vector<std::string>& tool_commands,
                   const std::string& dir, int runs) {
  std::vector<Timing> ours;
  std::vector<std::vector<Timing>> tools(tool_commands.size());
  const std::string out = dir + "/out", ref = dir + "/ref";
  for (int i = 0; i < runs; ++i) {
    ours.push_back(measure([&] { extract_or_die(container, out); }, RUSAGE_SELF));
    std::filesystem::remove(out);
    for (size_t t = 0; t < tool_commands.size(); ++t) {
      tools[t].push_back(measure([&] { must(tool_commands[t]); }, RUSAGE_CHILDREN));
      std::filesystem::remove(ref);
    }
  }
  Comparison c{medians(ours), {}};
  for (const auto& t : tools) c.tools.push_back(medians(t));
  return c;
}

void report(const char* name, const Timing& ours, const Timing& tool, uint64_t size, double target) {
  const double mib = static_cast<double>(size) / (1 << 20);
  const double ratio = ours.wall / tool.wall;
  std::printf("%-24s ours %6.3f s (%5.0f MiB/s)  tool %6.3f s (%5.0f MiB/s)  ratio %.3f (target <= %.2f) %-6s"
              "  cpu: ours %6.3f s tool %6.3f s ratio %.3f\n",
              name, ours.wall, mib / ours.wall, tool.wall, mib / tool.wall, ratio, target, ratio <= target ? "ok" : "MISSED",
              ours.cpu, tool.cpu, ours.cpu / tool.cpu);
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
  const uint64_t deflated_size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 270) * 1000 * 1000;
  const uint64_t stored_size = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 512) << 20;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  if (deflated_size == 0 || stored_size == 0 || runs <= 0) {
    std::fprintf(stderr, "usage: extract_bench [DEFLATED_MB [STORED_MIB [RUNS]]]\n");
    return 2;
  }
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/extract-bench-XXXXXX";
  if (!::mkdtemp(templ.data())) return 1;
  const std::string dir = templ;
  auto metadata = [&](const char* payload) {
    std::ofstream(dir + "/tuckfold.metadata.toml")
        << "tuckfold_version = \"1.0\"\n\n[payload]\nfile = \"" << payload << "\"\n";
  };

  std::printf("deflated: %llu MB of text; stored: %llu MiB; %d runs each, in %s\n",
              static_cast<unsigned long long>(deflated_size / 1000000), static_cast<unsigned long long>(stored_size >> 20),
              runs, dir.c_str());
  write_text(dir + "/text.txt", deflated_size);
  write_text(dir + "/stored.bin", stored_size);
  write_text(dir + "/small.txt", 4 << 20);
  const std::string in_dir = "cd " + sh(dir) + " && ";
  metadata("text.txt");
  must(in_dir + "zip -q deflated.tkfd tuckfold.metadata.toml text.txt");
  metadata("stored.bin");
  must(in_dir + "zip -q -0 stored.tkfd tuckfold.metadata.toml stored.bin");
  metadata("small.txt");
  must(in_dir + "zip -q small.tkfd tuckfold.metadata.toml small.txt");
  std::printf("deflated container: %llu bytes\n",
              static_cast<unsigned long long>(std::filesystem::file_size(dir + "/deflated.tkfd")));

  extract_or_die(dir + "/small.tkfd", dir + "/small-out");
  const long rss_small = peak_rss_kib();

  const std::string deflated_container = sh(dir + "/deflated.tkfd");
  const Comparison deflated =
      compare(dir + "/deflated.tkfd",
              {"bsdtar -xOf " + deflated_container + " text.txt > " + sh(dir + "/ref"),
               "unzip -p " + deflated_container + " text.txt > " + sh(dir + "/ref")},
              dir, runs);
  const long rss_deflated = peak_rss_kib();
  // An extraction flushes its file before renaming it into place, so its
  // peer is a copy flushed the same way.
  const Comparison stored =
      compare(dir + "/stored.tkfd",
              {"cp " + sh(dir + "/stored.bin") + " " + sh(dir + "/ref"),
               "cp " + sh(dir + "/stored.bin") + " " + sh(dir + "/ref") + " && sync " + sh(dir + "/ref")},
              dir, runs);
  const long rss_large = peak_rss_kib();

  report("deflated vs bsdtar -xOf", deflated.ours, deflated.tools[0], deflated_size, 0.6);
  report("deflated vs unzip -p", deflated.ours, deflated.tools[1], deflated_size, 0.4);
  report("stored vs cp", stored.ours, stored.tools[0], stored_size, 1.3);
  report("stored vs cp + sync", stored.ours, stored.tools[1], stored_size, 1.15);
  std::printf("peak RSS: %ld KiB after a 4 MiB payload, %ld KiB after the %llu MB one, %ld KiB after the %llu MiB one\n",
              rss_small, rss_deflated, static_cast<unsigned long long>(deflated_size / 1000000), rss_large,
              static_cast<unsigned long long>(stored_size >> 20));
  cancel_latency(dir + "/deflated.tkfd", dir);

  // The same text in a container that tkfd made (deflated in pieces on
  // every core and joined): it must extract as fast as zip's.
  {
    auto made = tkfd::make_container(dir + "/text.txt", std::nullopt, dir + "/made.tkfd", false);
    if (!made || !made->saved()) {
      std::fprintf(stderr, "making a container failed\n");
      return 1;
    }
    std::vector<Timing> by_zip, by_tkfd;
    for (int i = 0; i < runs; ++i) {
      by_zip.push_back(measure([&] { extract_or_die(dir + "/deflated.tkfd", dir + "/out"); }, RUSAGE_SELF));
      std::filesystem::remove(dir + "/out");
      by_tkfd.push_back(measure([&] { extract_or_die(dir + "/made.tkfd", dir + "/out"); }, RUSAGE_SELF));
      std::filesystem::remove(dir + "/out");
    }
    const Timing z = medians(by_zip), t = medians(by_tkfd);
    std::printf("written by tkfd vs by zip: extraction %.3f s vs %.3f s, ratio %.3f (target <= 1.05); cpu %.3f s vs "
                "%.3f s, ratio %.3f; container %llu vs %llu bytes\n",
                t.wall, z.wall, t.wall / z.wall, t.cpu, z.cpu, t.cpu / z.cpu,
                static_cast<unsigned long long>(std::filesystem::file_size(dir + "/made.tkfd")),
                static_cast<unsigned long long>(std::filesystem::file_size(dir + "/deflated.tkfd")));
  }

  std::filesystem::remove_all(dir);
  return 0;
}
