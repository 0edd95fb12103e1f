// Random inputs joined from pieces of random sizes: zlib's inflate must give
// back exactly the input, and the CRC-32 must be zlib's.
#include <zlib.h>

#include <cstring>
#include <string>

#include "parallel_deflate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  tkfd::DeflateSettings settings;
  // Pieces from one byte to 32 KiB, every level, one or two workers.
  settings.piece_size = 1 + ((size_t{data[0]} << 8 | data[1]) & 0x7FFF);
  settings.level = 1 + data[2] % 12;
  settings.workers = 1 + data[3] % 2;
  const uint8_t* input = data + 4;
  const size_t input_size = size - 4;
  size_t at = 0;
  tkfd::ParallelDeflater deflater(
      [&](unsigned char* buffer, size_t room) -> tkfd::Result<size_t> {
        const size_t n = std::min(room, input_size - at);
        std::memcpy(buffer, input + at, n);
        at += n;
        return n;
      },
      settings);
  std::string stream;
  for (;;) {
    auto bytes = deflater.next();
    if (!bytes) __builtin_trap();
    if (bytes->empty()) break;
    stream.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  if (deflater.input_size() != input_size) __builtin_trap();
  if (deflater.crc() != static_cast<uint32_t>(crc32(0, input, static_cast<uInt>(input_size)))) __builtin_trap();

  std::string out(input_size + 1, '\0');
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return 0;
  z.next_in = reinterpret_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  const bool whole = status == Z_STREAM_END && z.avail_in == 0 && z.total_out == input_size &&
                     std::memcmp(out.data(), input, input_size) == 0;
  inflateEnd(&z);
  if (!whole) __builtin_trap();
  return 0;
}
