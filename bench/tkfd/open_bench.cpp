// Opening a container whose payload is 4 GiB costs the same as opening a
// small one: the payload is never read. The large container is sparse, so
// making it costs no disk.
//   open_bench [runs, default 200]
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_util.hpp"
#include "tkfd/container.hpp"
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
  bench::shell("rm -rf '" + dir + "'");
  return 0;
}
