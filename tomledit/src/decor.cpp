// Decor: the text around a key, value or table header.
#include "tomledit/tomledit.hpp"

namespace tomledit {

Decor::Decor(std::string prefix, std::string suffix) : prefix_(prefix), suffix_(suffix) {}

void Decor::set_prefix(std::string text) { prefix_ = detail::Text(text); }
void Decor::set_suffix(std::string text) { suffix_ = detail::Text(text); }
void Decor::clear() {
  prefix_.reset();
  suffix_.reset();
}

}  // namespace tomledit
