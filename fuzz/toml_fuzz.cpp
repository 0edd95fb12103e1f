// Arbitrary bytes through the TOML parser: never a crash or a hang, and a
// document that parses renders back to exactly the bytes it came from.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "tomledit/tomledit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tomledit::Document::parse(text);
  if (auto* doc = std::get_if<tomledit::Document>(&parsed)) {
    if (doc->render() != text) std::abort();
  } else {
    (void)std::get<tomledit::ParseError>(parsed).message();
  }
  return 0;
}
