// Key: a key's name, source text and formatting.
#include "text.hpp"
#include "tomledit/tomledit.hpp"

namespace tomledit {

// Only the name is set here, so display_repr works out the spelling from it.
Key::Key(std::string name) : name_(std::move(name)) {}
const std::string& Key::name() const { return name_; }
std::optional<std::string_view> Key::repr() const { return detail::view_if_set(repr_); }
// The source spelling wins, so a key quoted without need stays quoted. Without one, a-b is written
// bare and a b in quotes.
std::string Key::display_repr() const { return detail::is_set(repr_) ? std::string(detail::view(repr_)) : quote_key(name_); }
Decor& Key::leaf_decor() { return leaf_decor_; }
const Decor& Key::leaf_decor() const { return leaf_decor_; }
Decor& Key::dotted_decor() { return dotted_decor_; }
const Decor& Key::dotted_decor() const { return dotted_decor_; }
// Replaces both sides at once and returns this same key, so calls can be chained.
Key& Key::with_leaf_decor(std::string prefix, std::string suffix) {
  leaf_decor_ = Decor(std::move(prefix), std::move(suffix));
  return *this;
}
Key& Key::with_dotted_decor(std::string prefix, std::string suffix) {
  dotted_decor_ = Decor(std::move(prefix), std::move(suffix));
  return *this;
}

}  // namespace tomledit
