// Opening a container whose payload is 4 GiB costs the same as opening a
// small one: the payload is never read. The large container is sparse, so
// making it costs no disk.
//   open_bench [runs, default 200]
#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_util.hpp"
#include "tkfd/container.hpp"

namespace {

std::string le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A stored payload of `size` zero bytes (a hole in the file) behind the metadata.
void write_container(const std::string& path, uint64_t size) {
  const std::string meta = "tuckfold_version = \"1.0\"\n[payload]\nfile = \"big.bin\"\n";
  const std::string name = "big.bin";
  const uint32_t meta_crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(meta.data()), static_cast<uInt>(meta.size())));
  std::string head;
  head += le(0x04034B50, 4) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(meta_crc, 4) + le(meta.size(), 4) +
          le(meta.size(), 4) + le(22, 2) + le(0, 2) + "tuckfold.metadata.toml" + meta;
  // The CRC is not checked by opening; the payload is never read.
  const uint64_t payload_offset = head.size();
  const std::string zip64_local = le(1, 2) + le(16, 2) + le(size, 8) + le(size, 8);
  head += le(0x04034B50, 4) + le(45, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) + le(0xFFFFFFFF, 4) +
          le(0xFFFFFFFF, 4) + le(name.size(), 2) + le(zip64_local.size(), 2) + name + zip64_local;
  const uint64_t cd_offset = head.size() + size;
  std::string cd;
  cd += le(0x02014B50, 4) + le(0x031E, 2) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(meta_crc, 4) +
        le(meta.size(), 4) +
        le(meta.size(), 4) + le(22, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0100644u << 16, 4) + le(0, 4) +
        "tuckfold.metadata.toml";
  const std::string zip64_central = le(1, 2) + le(24, 2) + le(size, 8) + le(size, 8) + le(payload_offset, 8);
  cd += le(0x02014B50, 4) + le(0x032D, 2) + le(45, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) + le(0xFFFFFFFF, 4) +
        le(0xFFFFFFFF, 4) + le(name.size(), 2) + le(zip64_central.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) +
        le(0100644u << 16, 4) + le(0xFFFFFFFF, 4) + name + zip64_central;
  const uint64_t zip64_end_offset = cd_offset + cd.size();
  std::string tail = cd;
  tail += le(0x06064B50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) + le(2, 8) + le(2, 8) +
          le(cd.size(), 8) + le(cd_offset, 8);
  tail += le(0x07064B50, 4) + le(0, 4) + le(zip64_end_offset, 8) + le(1, 4);
  tail += le(0x06054B50, 4) + le(0, 2) + le(0, 2) + le(0xFFFF, 2) + le(0xFFFF, 2) + le(0xFFFFFFFF, 4) +
          le(0xFFFFFFFF, 4) + le(0, 2);

  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (::pwrite(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
      ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(cd_offset)) != static_cast<ssize_t>(tail.size())) {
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
