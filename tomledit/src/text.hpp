// The characters behind the tree's Text handles, and the library's ways to
// read and build those handles. Not part of the public API.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tomledit/tomledit.hpp"

namespace tomledit::detail {

// Immutable characters shared by reference count: the source of a parsed
// document, or one string set by an edit. The characters follow the header.
struct TextBlock {
  std::atomic<std::size_t> refs;
  std::size_t size;
  char* data() { return reinterpret_cast<char*>(this + 1); }
  static TextBlock* make(std::string_view text);
  void release() noexcept {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
  }
  void destroy() noexcept;
};

// The members of a Text, for the functions below.
struct TextAccess {
  // off_ markers: without a block, kEmpty means set to ""; with one, kWhole
  // means all of the block (whatever its size).
  static constexpr std::uint32_t kEmpty = 1;
  static constexpr std::uint32_t kWhole = UINT32_MAX;

  static bool is_set(const Text& t) noexcept { return t.block_ || t.off_ == kEmpty; }
  static std::string_view view(const Text& t) noexcept {
    if (!t.block_) return {};
    if (t.off_ == kWhole) return {t.block_->data(), t.block_->size};
    return {t.block_->data() + t.off_, t.len_};
  }
  static Text make(TextBlock* block, std::uint32_t off, std::uint32_t len) noexcept {
    Text t;
    t.block_ = block;
    t.off_ = off;
    t.len_ = len;
    return t;
  }
};

// Whether `t` is set ("" counts); an unset decor part takes the default of
// the place it is rendered in.
inline bool is_set(const Text& t) noexcept { return TextAccess::is_set(t); }
// The characters of `t`; "" when unset.
inline std::string_view view(const Text& t) noexcept { return TextAccess::view(t); }
// The characters of `t`, nullopt when unset.
inline std::optional<std::string_view> view_if_set(const Text& t) noexcept {
  if (!is_set(t)) return std::nullopt;
  return view(t);
}

// Set to "".
inline Text empty_text() noexcept { return TextAccess::make(nullptr, TextAccess::kEmpty, 0); }
// A slice of `block` that takes over a reference already counted for it.
inline Text adopt_slice(TextBlock* block, std::uint32_t off, std::uint32_t len) noexcept {
  return TextAccess::make(block, off, len);
}
// `text` in a block of its own ("" needs none).
Text owned_text(std::string_view text);

}  // namespace tomledit::detail
