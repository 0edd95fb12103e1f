// Value: a scalar, array or inline table with its source text and decor.
#include "tomledit/tomledit.hpp"

namespace tomledit {

Value::Value(Data data) : data_(std::move(data)) {}
Value Value::string(std::string text) { return Value(Data(std::in_place_index<0>, std::move(text))); }
Value Value::integer(std::int64_t number) { return Value(Data(std::in_place_index<1>, number)); }
Value Value::floating(double number) { return Value(Data(std::in_place_index<2>, number)); }
Value Value::boolean(bool yes) { return Value(Data(std::in_place_index<3>, yes)); }
Value Value::datetime(Datetime when) { return Value(Data(std::in_place_index<4>, when)); }
Value Value::array() { return array(Array()); }
Value Value::inline_table() { return inline_table(InlineTable()); }
Value Value::array(Array elements) { return Value(Data(std::in_place_index<5>, std::move(elements))); }
Value Value::inline_table(InlineTable table) { return Value(Data(std::in_place_index<6>, std::move(table))); }

ValueKind Value::kind() const { return static_cast<ValueKind>(data_.index()); }
const std::string* Value::as_string() const { return std::get_if<0>(&data_); }
const std::int64_t* Value::as_integer() const { return std::get_if<1>(&data_); }
const double* Value::as_float() const { return std::get_if<2>(&data_); }
const bool* Value::as_bool() const { return std::get_if<3>(&data_); }
const Datetime* Value::as_datetime() const { return std::get_if<4>(&data_); }
Array* Value::as_array() { return std::get_if<5>(&data_); }
const Array* Value::as_array() const { return std::get_if<5>(&data_); }
InlineTable* Value::as_inline_table() { return std::get_if<6>(&data_); }
const InlineTable* Value::as_inline_table() const { return std::get_if<6>(&data_); }
Decor& Value::decor() { return decor_; }
const Decor& Value::decor() const { return decor_; }
std::optional<std::string_view> Value::repr() const { return repr_.get(); }

void Value::replace_keep_decor(Value replacement) {
  Decor keep = std::move(decor_);
  *this = std::move(replacement);
  decor_ = std::move(keep);
}

void replace_value_keep_decor(Value& slot, Value replacement) { slot.replace_keep_decor(std::move(replacement)); }

}  // namespace tomledit
