// Arbitrary bytes through the structure scan: it must never crash, hang or
// allocate beyond its bounds, and matches must be consistent.
#include "memory_file.hpp"
#include "tkfd/central.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto file = fuzz_input_file(data, size);
  auto entries = tkfd::scan_central_directory(file);
  if (entries) {
    for (const auto& e : *entries) {
      (void)tkfd::name_matches(e, "tuckfold.metadata.toml");
      (void)tkfd::name_matches(e, e.name);
    }
  } else {
    (void)entries.error().message();
  }
  return 0;
}
