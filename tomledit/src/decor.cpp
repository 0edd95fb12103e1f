// Decor: the text around a key, value or table header.
#include "text.hpp"
#include "tomledit/tomledit.hpp"

namespace tomledit {

Decor::Decor(std::string prefix, std::string suffix)
    : prefix_(detail::owned_text(prefix)), suffix_(detail::owned_text(suffix)) {}

// The view refers to the stored text, so don't keep it across a call that replaces this part.
std::optional<std::string_view> Decor::prefix() const { return detail::view_if_set(prefix_); }
std::optional<std::string_view> Decor::suffix() const { return detail::view_if_set(suffix_); }

void Decor::set_prefix(std::string text) { prefix_ = detail::owned_text(text); }
void Decor::set_suffix(std::string text) { suffix_ = detail::owned_text(text); }
// A default Text is unset, which differs from "": an unset part gets the renderer's default, an
// empty one renders as nothing.
void Decor::clear() {
  prefix_ = detail::Text();
  suffix_ = detail::Text();
}

}  // namespace tomledit
