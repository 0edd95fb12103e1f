// Item: what a key maps to.
#include "tomledit/tomledit.hpp"

namespace tomledit {

Item::Item(Value value) : data_(std::move(value)) {}
Item::Item(Table table) : data_(std::move(table)) {}
Item::Item(ArrayOfTables tables) : data_(std::move(tables)) {}
// The monostate alternative stands for an item that holds nothing; the three constructors here
// each fill one of the others.
bool Item::is_none() const { return std::holds_alternative<std::monostate>(data_); }
bool Item::is_value() const { return std::holds_alternative<Value>(data_); }
bool Item::is_table() const { return std::holds_alternative<Table>(data_); }
bool Item::is_array_of_tables() const { return std::holds_alternative<ArrayOfTables>(data_); }
// Null when the item holds something else, so one call both tests and fetches. The pointer aims
// into this item and dies once another kind of content is assigned to it.
Value* Item::as_value() { return std::get_if<Value>(&data_); }
const Value* Item::as_value() const { return std::get_if<Value>(&data_); }
Table* Item::as_table() { return std::get_if<Table>(&data_); }
const Table* Item::as_table() const { return std::get_if<Table>(&data_); }
ArrayOfTables* Item::as_array_of_tables() { return std::get_if<ArrayOfTables>(&data_); }
const ArrayOfTables* Item::as_array_of_tables() const { return std::get_if<ArrayOfTables>(&data_); }
// Lets callers treat both table forms alike. A value other than an inline table gives null, and so
// does an array of tables, since it is not one single table.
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
