// Small helpers shared by the container benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace bench {

// About `bytes` of metadata in the shapes real documents use.
inline std::string big_metadata(size_t bytes) {
  std::string text = "# A large metadata document\ntuckfold_version = \"1.0\"\n\n[payload]\nfile = \"data.bin\"\n";
  for (int n = 0; text.size() < bytes; ++n) {
    const std::string i = std::to_string(n);
    text += "\n# Section " + i + " describes one part\n[part." + i + "]\nname = \"part number " + i +
            "\"  # its name\nsize = " + std::to_string(n * 37) + "\nratio = 0." + i + "\nready = true\n" +
            "made = 2024-05-0" + std::to_string(n % 9 + 1) + "T10:00:00Z\ntags = [\"a\", \"b\", \"c" + i + "\"]\n" +
            "where = { x = " + i + ", y = 2 }\n";
  }
  return text;
}

// Median wall time in seconds of `runs` calls.
inline double median_seconds(int runs, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// Peak resident set size of this process so far, in MiB.
inline double peak_rss_mib() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

inline uint64_t file_size(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

inline void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// A scratch folder beside the build (large files; not in the user's home).
inline std::string scratch_dir(const char* name) {
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp") + "/" + name;
  shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
  return dir;
}

}  // namespace bench
