// Document: the root table, the text after it and the newline of edits.
#include "tomledit/tomledit.hpp"

namespace tomledit {

Table& Document::root() { return root_; }
const Table& Document::root() const { return root_; }
const std::string& Document::trailing() const { return trailing_; }
void Document::set_trailing(std::string text) { trailing_ = std::move(text); }
const std::string& Document::newline() const { return newline_; }

std::string Document::render() const {
  std::string out;
  render_to(out);
  return out;
}

std::string ParseError::message() const { return frame.empty() ? reason + "\n" : frame; }

}  // namespace tomledit
