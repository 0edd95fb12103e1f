// Arbitrary bytes through the TOML parser: never a crash or a hang, a document
// that parses renders back to exactly the bytes it came from, also as a copy,
// and its tree is never nested deeper than kMaxDepth.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "tomledit/tomledit.hpp"

namespace {

std::size_t depth_below(const tomledit::TableLike& t);

std::size_t depth_of(const tomledit::Value& v) {
  if (const tomledit::Array* a = v.as_array()) {
    std::size_t d = 0;
    for (const tomledit::Value& e : a->values()) d = std::max(d, depth_of(e));
    return d + 1;
  }
  if (const tomledit::InlineTable* t = v.as_inline_table()) return depth_below(*t) + 1;
  return 0;
}

std::size_t depth_below(const tomledit::TableLike& t) {
  std::size_t d = 0;
  for (const tomledit::Entry& e : t.entries()) {
    if (const tomledit::Value* v = e.item.as_value()) d = std::max(d, depth_of(*v));
    else if (const tomledit::Table* sub = e.item.as_table()) d = std::max(d, depth_below(*sub) + 1);
    else if (const tomledit::ArrayOfTables* a = e.item.as_array_of_tables())
      for (const tomledit::Table& elem : a->tables()) d = std::max(d, depth_below(elem) + 1);
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tomledit::Document::parse(text);
  if (auto* doc = std::get_if<tomledit::Document>(&parsed)) {
    if (doc->render() != text) std::abort();
    if (depth_below(doc->root()) > tomledit::kMaxDepth) std::abort();
    tomledit::Document copy = *doc;
    if (copy.render() != text) std::abort();
  } else {
    (void)std::get<tomledit::ParseError>(parsed).message();
  }
  return 0;
}
