// Item: what a key maps to.
#include "tomledit/tomledit.hpp"

namespace tomledit {

Item::Item(Value value) : data_(std::move(value)) {}
Item::Item(Table table) : data_(std::move(table)) {}
Item::Item(ArrayOfTables tables) : data_(std::move(tables)) {}
bool Item::is_none() const { return data_.index() == 0; }
bool Item::is_value() const { return data_.index() == 1; }
bool Item::is_table() const { return data_.index() == 2; }
bool Item::is_array_of_tables() const { return data_.index() == 3; }
Value* Item::as_value() { return std::get_if<1>(&data_); }
const Value* Item::as_value() const { return std::get_if<1>(&data_); }
Table* Item::as_table() { return std::get_if<2>(&data_); }
const Table* Item::as_table() const { return std::get_if<2>(&data_); }
ArrayOfTables* Item::as_array_of_tables() { return std::get_if<3>(&data_); }
const ArrayOfTables* Item::as_array_of_tables() const { return std::get_if<3>(&data_); }
TableLike* Item::as_table_like() {
  if (Table* t = as_table()) return t;
  if (Value* v = as_value()) return v->as_inline_table();
  return nullptr;
}
const TableLike* Item::as_table_like() const {
  if (const Table* t = as_table()) return t;
  if (const Value* v = as_value()) return v->as_inline_table();
  return nullptr;
}

}  // namespace tomledit
