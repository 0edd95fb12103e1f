// Value: a scalar, array or inline table with its source text and decor.
#include <type_traits>

#include "text.hpp"
#include "tomledit/tomledit.hpp"

namespace tomledit {

namespace {

// Whether alternative `K` of `Data` is of type `T`.
template <class Data, ValueKind K, class T>
constexpr bool holds_at = std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(K), Data>, T>;

}  // namespace

// Leaves the source text unset, so a value built by the factories below is rendered in its default
// form until it is given one.
Value::Value(Data data) : data_(std::move(data)) {}
// Here and below the alternative is named outright, so no implicit conversion between bool,
// integer and double can pick the wrong kind.
Value Value::string(std::string text) { return Value(Data(std::in_place_type<std::string>, std::move(text))); }
Value Value::integer(std::int64_t number) { return Value(Data(std::in_place_type<std::int64_t>, number)); }
Value Value::floating(double number) { return Value(Data(std::in_place_type<double>, number)); }
Value Value::boolean(bool yes) { return Value(Data(std::in_place_type<bool>, yes)); }
Value Value::datetime(Datetime when) { return Value(Data(std::in_place_type<Datetime>, when)); }
Value Value::array() { return array(Array()); }
Value Value::inline_table() { return inline_table(InlineTable()); }
Value Value::array(Array elements) { return Value(Data(std::in_place_type<Array>, std::move(elements))); }
Value Value::inline_table(InlineTable table) { return Value(Data(std::in_place_type<InlineTable>, std::move(table))); }

ValueKind Value::kind() const {
  // Data lists its alternatives in the order of ValueKind, so the index of
  // the one a value holds is its kind.
  static_assert(holds_at<Data, ValueKind::String, std::string> && holds_at<Data, ValueKind::Integer, std::int64_t> &&
                holds_at<Data, ValueKind::Float, double> && holds_at<Data, ValueKind::Boolean, bool> &&
                holds_at<Data, ValueKind::Datetime, Datetime> && holds_at<Data, ValueKind::Array, Array> &&
                holds_at<Data, ValueKind::InlineTable, InlineTable>);
  // Reordering either the enum or the variant alone breaks the assertion above at compile time,
  // rather than giving wrong kinds at run time.
  return static_cast<ValueKind>(data_.index());
}
// The accessors from here on return null for any other kind and do not convert: as_float() on an
// integer is null. The pointers lead into this value and must not be used after it is replaced.
const std::string* Value::as_string() const { return std::get_if<std::string>(&data_); }
const std::int64_t* Value::as_integer() const { return std::get_if<std::int64_t>(&data_); }
const double* Value::as_float() const { return std::get_if<double>(&data_); }
const bool* Value::as_bool() const { return std::get_if<bool>(&data_); }
const Datetime* Value::as_datetime() const { return std::get_if<Datetime>(&data_); }
Array* Value::as_array() { return std::get_if<Array>(&data_); }
const Array* Value::as_array() const { return std::get_if<Array>(&data_); }
InlineTable* Value::as_inline_table() { return std::get_if<InlineTable>(&data_); }
const InlineTable* Value::as_inline_table() const { return std::get_if<InlineTable>(&data_); }
Decor& Value::decor() { return decor_; }
const Decor& Value::decor() const { return decor_; }
// No value means there is no source text, which string_form() takes as a basic string. The view
// does not own its characters, so copy them if they must outlive the value.
std::optional<std::string_view> Value::repr() const { return detail::view_if_set(repr_); }

// Assigning the whole value would overwrite the decor too, so it is set aside first and put back
// last. The replacement's own decor is lost, but its source text comes along, so the old spelling
// is not rendered. Taking the replacement by value keeps it independent of this value, even when
// it was copied from one of its elements.
void Value::replace_keep_decor(Value replacement) {
  Decor keep = std::move(decor_);
  *this = std::move(replacement);
  decor_ = std::move(keep);
}

void replace_value_keep_decor(Value& slot, Value replacement) { slot.replace_keep_decor(std::move(replacement)); }

}  // namespace tomledit
