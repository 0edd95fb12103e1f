// Array: the elements of an array value and the text inside its brackets.
#include <algorithm>
#include <stdexcept>

#include "text.hpp"
#include "tomledit/tomledit.hpp"

namespace tomledit {

std::size_t Array::size() const { return values_.size(); }
bool Array::empty() const { return values_.empty(); }
std::span<Value> Array::values() { return values_; }
std::span<const Value> Array::values() const { return values_; }
Value* Array::get(std::size_t i) { return i < values_.size() ? &values_[i] : nullptr; }
const Value* Array::get(std::size_t i) const { return i < values_.size() ? &values_[i] : nullptr; }

void Array::push(Value value) {
  if (!value.decor().prefix() && !values_.empty()) {
    // Follow the layout of the elements already there: a one-per-line array
    // gets the new element on its own line with the same indent.
    std::optional<std::string_view> last = values_.back().decor().prefix();
    if (last && (values_.size() >= 2 || last->find('\n') != std::string_view::npos))
      value.decor().set_prefix(std::string(*last));
  }
  values_.push_back(std::move(value));
}

void Array::insert(std::size_t index, Value value) {
  index = std::min(index, values_.size());
  values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
}

Value Array::remove(std::size_t index) {
  if (index >= values_.size()) throw std::out_of_range("tomledit::Array::remove");
  Value v = std::move(values_[index]);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
  // The first element renders without a leading space; keep that look.
  if (index == 0 && !values_.empty()) {
    std::optional<std::string_view> p = values_.front().decor().prefix();
    if (p && v.decor().prefix() && *p == " ") values_.front().decor().set_prefix(std::string(*v.decor().prefix()));
  }
  return v;
}

void Array::clear() { values_.clear(); }
std::optional<std::string_view> Array::trailing() const { return detail::view_if_set(trailing_); }
void Array::set_trailing(std::string text) { trailing_ = detail::owned_text(text); }
bool Array::trailing_comma() const { return trailing_comma_; }
void Array::set_trailing_comma(bool yes) { trailing_comma_ = yes; }

}  // namespace tomledit
