// Opening a container whose payload is 4 GiB costs the same as opening a
// small one: the structural verdict never reads the payload. The large
// container is sparse, so making it costs no disk. Then the full verdict,
// which reads the data, on a 1 GiB deflated payload against `unzip -t`
// testing the same container: at most half its time.
//   open_bench [runs, default 200] [data runs, default 3]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_util.hpp"
#include "tkfd/container.hpp"
#include "tkfd/make.hpp"
#include "zip_builder.hpp"

namespace {

// A stored payload of `size` zero bytes (a hole in the file) behind the metadata.
void write_container(const std::string& path, uint64_t size) {
  const test::SparseZip zip = test::zip64_with_zero_member(
      {test::file_member("tuckfold.metadata.toml", test::metadata_text("big.bin"))}, "big.bin", size);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (::pwrite(fd, zip.head.data(), zip.head.size(), 0) != static_cast<ssize_t>(zip.head.size()) ||
      ::pwrite(fd, zip.tail.data(), zip.tail.size(), static_cast<off_t>(zip.tail_offset)) !=
          static_cast<ssize_t>(zip.tail.size())) {
    std::perror("write");
    std::exit(1);
  }
  ::close(fd);
}

double time_open(const std::string& path, int runs) {
  return bench::median_seconds(runs, [&] {
    auto file = tkfd::File::open_read(path);
    auto v = tkfd::check_conformance(std::move(*file), tkfd::kAppMetadataLimit);
    if (!v || !v->is_conformant()) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), v ? v->text().c_str() : v.error().message().c_str());
      std::exit(1);
    }
  });
}

// A payload of `size` bytes of log-like lines, which deflate about as well
// as real text does, made with tkfd's own writer.
void write_deflated_container(const std::string& dir, uint64_t size) {
  const std::string payload = dir + "/log.bin";
  int fd = ::open(payload.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string piece;
  uint64_t state = 88172645463325252ull;
  for (int i = 0; piece.size() < (1 << 20); ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    piece += "line " + std::to_string(i) + " value " + std::to_string(state % 1000003) + " of the log\n";
  }
  for (uint64_t written = 0; written < size; written += piece.size()) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - written));
    if (::write(fd, piece.data(), n) != static_cast<ssize_t>(n)) {
      std::perror("write");
      std::exit(1);
    }
  }
  ::close(fd);
  auto made = tkfd::make_container(payload, std::nullopt, dir + "/log.tkfd", true);
  if (!made) {
    std::fprintf(stderr, "make: %s\n", made.error().message().c_str());
    std::exit(1);
  }
  ::unlink(payload.c_str());
}

double time_data_check(const std::string& path, int runs) {
  return bench::median_seconds(runs, [&] {
    auto file = tkfd::File::open_read(path);
    auto v = tkfd::check_conformance_with_data(std::move(*file), tkfd::kAppMetadataLimit);
    if (!v || !v->is_conformant()) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), v ? v->text().c_str() : v.error().message().c_str());
      std::exit(1);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::string dir = bench::scratch_dir("tkfd-open-bench");
  write_container(dir + "/small.tkfd", 1000);
  write_container(dir + "/big.tkfd", 4ull << 30);
  const double small = time_open(dir + "/small.tkfd", runs);
  const double big = time_open(dir + "/big.tkfd", runs);
  std::printf("check_conformance, median of %d: 1000-byte payload %.1f us, 4 GiB payload %.1f us, ratio %.2f "
              "(target about 1)\n",
              runs, small * 1e6, big * 1e6, big / small);

  const int data_runs = argc > 2 ? std::atoi(argv[2]) : 3;
  write_deflated_container(dir, 1ull << 30);
  const std::string log = dir + "/log.tkfd";
  const double ours = time_data_check(log, data_runs);
  const double unzip = bench::median_seconds(data_runs, [&] { bench::shell("unzip -t -qq '" + log + "' >/dev/null"); });
  std::printf("check with data, 1 GiB deflated payload (%.0f MiB stored), median of %d: %.3f s; unzip -t %.3f s; "
              "ratio %.2f (target at most 0.5)\n",
              static_cast<double>(bench::file_size(log)) / (1 << 20), data_runs, ours, unzip, ours / unzip);
  bench::shell("rm -rf '" + dir + "'");
  return 0;
}
