// Saving edited metadata in a container with a large payload, side by side
// with what a careful copy costs on the same disk: cp beside the container,
// flush the copy, mv it over the container, flush the folder (a save flushes
// the same way); and the memory a large replacement payload needs.
// Then the cost of deflating a new payload (a text log, binaries and random
// bytes) against zip -6 of the same file, with libdeflate's levels alone
// beside it on one worker and on every core: the figures the saving level is
// chosen by.
//   save_bench [payload MiB, default 1024] [replacement MiB, default 256]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.hpp"
#include "parallel_deflate.hpp"
#include "tkfd/save.hpp"

namespace {

struct Deflated {
  double seconds = 0;
  uint64_t size = 0;
};

// `in` deflated in memory as a save deflates it, the best of three runs.
Deflated deflate_in_memory(const std::vector<uint8_t>& in, int level, unsigned workers) {
  Deflated best;
  for (int run = 0; run < 3; ++run) {
    tkfd::DeflateSettings settings;
    settings.level = level;
    settings.workers = workers;
    size_t at = 0;
    uint64_t size = 0;
    const auto start = std::chrono::steady_clock::now();
    tkfd::ParallelDeflater deflater(
        [&](unsigned char* buffer, size_t room) -> tkfd::Result<size_t> {
          const size_t n = std::min(room, in.size() - at);
          std::memcpy(buffer, in.data() + at, n);
          at += n;
          return n;
        },
        settings);
    for (;;) {
      auto bytes = deflater.next();
      if (!bytes) std::exit(1);
      if (bytes->empty()) break;
      size += bytes->size();
    }
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run == 0 || t < best.seconds) best.seconds = t;
    best.size = size;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // Each figure as soon as it is measured: a full run takes minutes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const long payload_mib = argc > 1 ? std::atol(argv[1]) : 1024;
  const long replacement_mib = argc > 2 ? std::atol(argv[2]) : 256;
  const std::string dir = bench::scratch_dir("tkfd-save-bench");
  const std::string q = "'" + dir + "'";

  std::printf("making a container with a %ld MiB stored payload...\n", payload_mib);
  bench::shell("cd " + q + " && head -c " + std::to_string(payload_mib) +
               "M /dev/urandom > payload.bin && printf 'tuckfold_version = \"1.0\"\\n[payload]\\nfile = "
               "\"payload.bin\"\\n' > tuckfold.metadata.toml && zip -q -0 c.tkfd tuckfold.metadata.toml payload.bin "
               "&& rm payload.bin && sync");
  const std::string container = dir + "/c.tkfd";

  int edit = 0;
  const int runs = 5;
  double cp = 0, cp_flush_mv = 0, save = 0;
  // Alternating runs, so that drift of the machine hits every command alike.
  for (int i = 0; i < runs; ++i) {
    bench::shell("rm -f " + q + "/copy.tkfd");
    cp += bench::median_seconds(1, [&] { bench::shell("cp " + q + "/c.tkfd " + q + "/copy.tkfd"); });
    // The same replacement a save makes: a full copy beside the file, flushed
    // to disk, renamed over it, and the rename flushed.
    cp_flush_mv += bench::median_seconds(1, [&] {
      bench::shell("cp " + q + "/c.tkfd " + q + "/.copy && sync " + q + "/.copy && mv " + q + "/.copy " + q +
                   "/c.tkfd && sync " + q);
    });
    save += bench::median_seconds(1, [&] {
      std::string text = "tuckfold_version = \"1.0\"\n[payload]\nfile = \"payload.bin\"\nedit = " +
                         std::to_string(++edit) + "\n";
      auto r = tkfd::save_container(container, tkfd::metadata_change::Text{text}, std::nullopt);
      if (!r || !r->saved()) {
        std::fprintf(stderr, "save failed: %s\n", r ? r->read_back_failure->text().c_str() : r.error().message().c_str());
        std::exit(1);
      }
    });
  }
  cp /= runs;
  cp_flush_mv /= runs;
  save /= runs;
  std::printf("edited-metadata save: %.3f s; cp beside + sync + mv over the container + sync: %.3f s, ratio %.2f "
              "(target <= 1.10); cp to a new file, unflushed: %.3f s, ratio %.2f\n",
              save, cp_flush_mv, save / cp_flush_mv, cp, save / cp);

  std::printf("replacement payload of %ld MiB...\n", replacement_mib);
  bench::shell("head -c " + std::to_string(replacement_mib) + "M /dev/urandom > " + q + "/payload.bin");
  const double before = bench::peak_rss_mib();
  auto r = tkfd::save_container(container, tkfd::metadata_change::Unchanged{}, dir + "/payload.bin");
  if (!r || !r->saved()) return 1;
  std::printf("peak RSS before %.1f MiB, after streaming the replacement %.1f MiB (growth %.1f MiB for %ld MiB)\n",
              before, bench::peak_rss_mib(), bench::peak_rss_mib() - before, replacement_mib);

  // A new payload is deflated on the way in: side by side with Info-ZIP's
  // zip -6 (the common default) on the same file, both flushed to disk.
  std::printf("deflating a new payload of %ld MiB, against zip -6 of the same file (saving level: libdeflate %d on "
              "%u workers):\n",
              replacement_mib, tkfd::kDefaultDeflateLevel, std::max(1u, std::thread::hardware_concurrency()));
  const std::string mib = std::to_string(replacement_mib);
  struct Kind {
    const char* name;
    std::string make;
    double size_target;
  };
  const std::vector<Kind> kinds = {
      {"text log",
       "awk 'BEGIN { srand(7); for (i = 0; ; i++) printf \"2026-12-%02d %02d:%02d:%02d host%d svc[%d]: request %d "
       "took %d ms, status %d\\n\", 1 + i % 28, i % 24, i % 60, (i * 7) % 60, i % 5, 1000 + i % 97, i, "
       "int(rand() * 900), (rand() < 0.9) ? 200 : 500 }' | head -c " + mib + "M",
       1.00},
      {"binaries",
       "find /usr/lib/x86_64-linux-gnu /usr/bin -maxdepth 1 -type f -size +64k -print0 | sort -z | xargs -0 cat "
       "2>/dev/null | head -c " + mib + "M",
       1.00},
      {"incompressible", "head -c " + mib + "M /dev/urandom", 1.00},
  };
  for (const auto& kind : kinds) {
    bench::shell("(" + kind.make + ") > " + q + "/payload.bin");
    double ours = 0, zip = 0;
    uint64_t ours_size = 0, zip_size = 0;
    for (int i = 0; i < 3; ++i) {  // alternating, best of three
      const double z = bench::median_seconds(1, [&] {
        bench::shell("cd " + q + " && rm -f z.zip && zip -q -6 z.zip payload.bin && sync z.zip");
      });
      const double o = bench::median_seconds(1, [&] {
        auto saved = tkfd::save_container(container, tkfd::metadata_change::Unchanged{}, dir + "/payload.bin");
        if (!saved || !saved->saved()) std::exit(1);
      });
      zip = i == 0 ? z : std::min(zip, z);
      ours = i == 0 ? o : std::min(ours, o);
    }
    zip_size = bench::file_size(dir + "/z.zip");
    ours_size = bench::file_size(container);
    std::printf("  %-15s time %.3f s vs zip %.3f s, ratio %.3f (target <= 0.25); size %.1f MiB vs %.1f MiB, "
                "ratio %.3f",
                kind.name, ours, zip, ours / zip, ours_size / 1048576.0, zip_size / 1048576.0,
                static_cast<double>(ours_size) / static_cast<double>(zip_size));
    if (kind.size_target > 0) std::printf(" (target <= %.2f)", kind.size_target);
    std::printf("\n");
    // Deflating alone, without reading, checksums, writing or the read-back
    // check that a save adds, on one worker and on every core.
    std::ifstream file(dir + "/payload.bin", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (int level : {4, 5, 6, 7, 8}) {
      const Deflated one = deflate_in_memory(bytes, level, 1);
      const Deflated all = deflate_in_memory(bytes, level, cores);
      std::printf("    libdeflate level %d%s alone: 1 worker %.3f s (ratio to zip %.3f), %u workers %.3f s (ratio "
                  "%.3f); size ratio %.3f\n",
                  level, level == tkfd::kDefaultDeflateLevel ? " (saving level)" : "", one.seconds, one.seconds / zip,
                  cores, all.seconds, all.seconds / zip,
                  static_cast<double>(all.size) / static_cast<double>(zip_size));
    }
  }
  bench::shell("rm -rf " + q);
  return 0;
}
