// Saving edited metadata in a container with a large payload, side by side
// with what a careful copy costs on the same disk: cp beside the container,
// flush the copy, mv it over the container, flush the folder (a save flushes
// the same way); and the memory a large replacement payload needs.
//   save_bench [payload MiB, default 1024] [replacement MiB, default 256]
#include <cstdio>
#include <string>

#include "bench_util.hpp"
#include "tkfd/save.hpp"

int main(int argc, char** argv) {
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
              "(target <= 1.30); cp to a new file, unflushed: %.3f s, ratio %.2f\n",
              save, cp_flush_mv, save / cp_flush_mv, cp, save / cp);

  std::printf("replacement payload of %ld MiB...\n", replacement_mib);
  bench::shell("head -c " + std::to_string(replacement_mib) + "M /dev/urandom > " + q + "/payload.bin");
  const double before = bench::peak_rss_mib();
  auto r = tkfd::save_container(container, tkfd::metadata_change::Unchanged{}, dir + "/payload.bin");
  if (!r || !r->saved()) return 1;
  std::printf("peak RSS before %.1f MiB, after streaming the replacement %.1f MiB (growth %.1f MiB for %ld MiB)\n",
              before, bench::peak_rss_mib(), bench::peak_rss_mib() - before, replacement_mib);
  bench::shell("rm -rf " + q);
  return 0;
}
