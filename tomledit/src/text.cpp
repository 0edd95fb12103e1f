// Text handles: characters shared by reference count between the parsed
// source and the slices of it held in the tree.
#include <cstring>
#include <new>

#include "tomledit/tomledit.hpp"

namespace tomledit {

namespace detail {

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

Text::Text(std::string_view owned) {
  if (owned.empty()) {
    off_ = kEmpty;
    return;
  }
  block_ = TextBlock::make(owned);
  off_ = kWhole;
}

}  // namespace detail

}  // namespace tomledit
