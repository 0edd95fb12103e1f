// Text handles: characters shared by reference count between the parsed
// source and the slices of it held in the tree.
#include "text.hpp"

#include <cstring>
#include <new>
#include <utility>

namespace tomledit::detail {

TextBlock* TextBlock::make(std::string_view text) {
  void* raw = ::operator new(sizeof(TextBlock) + text.size());
  TextBlock* b = new (raw) TextBlock{{1}, text.size()};
  if (!text.empty()) std::memcpy(b->data(), text.data(), text.size());
  return b;
}

void TextBlock::destroy() noexcept {
  this->~TextBlock();
  ::operator delete(static_cast<void*>(this));
}

Text owned_text(std::string_view text) {
  if (text.empty()) return empty_text();
  return TextAccess::make(TextBlock::make(text), TextAccess::kWhole, 0);
}

void Text::retain() noexcept { block_->refs.fetch_add(1, std::memory_order_relaxed); }
void Text::release() noexcept { block_->release(); }

bool operator==(const Text& a, const Text& b) noexcept {
  return is_set(a) == is_set(b) && view(a) == view(b);
}

}  // namespace tomledit::detail
