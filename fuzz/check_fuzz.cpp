// Arbitrary bytes through the whole opening and verdict: never a crash, a
// hang, or memory beyond the reader's limits.
#include "memory_file.hpp"
#include "tkfd/container.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto verdict = tkfd::check_conformance(fuzz_input_file(data, size), tkfd::kAppMetadataLimit);
  if (verdict) (void)verdict->text();
  else (void)verdict.error().message();

  auto opened = tkfd::open_container(fuzz_input_file(data, size), tkfd::kAppMetadataLimit);
  if (opened && !opened->payload_limitation()) {
    (void)opened->payload_is_executable();
    auto stream = opened->open_payload();
    char buffer[4096];
    // Bounded: a fuzzed deflate stream could otherwise expand for long.
    for (int i = 0; stream && i < 256; ++i) {
      auto n = stream->read(buffer, sizeof buffer);
      if (!n || *n == 0) break;
    }
  }
  return 0;
}
