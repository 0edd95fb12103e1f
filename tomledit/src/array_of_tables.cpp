// ArrayOfTables: the `[[name]]` sections of one key.
#include <stdexcept>

#include "tomledit/tomledit.hpp"

namespace tomledit {

std::size_t ArrayOfTables::size() const { return tables_.size(); }
bool ArrayOfTables::empty() const { return tables_.empty(); }
std::span<Table> ArrayOfTables::tables() { return tables_; }
std::span<const Table> ArrayOfTables::tables() const { return tables_; }
Table* ArrayOfTables::get(std::size_t i) { return i < tables_.size() ? &tables_[i] : nullptr; }
const Table* ArrayOfTables::get(std::size_t i) const { return i < tables_.size() ? &tables_[i] : nullptr; }
// Both flags are cleared because each element stands under its own `[[name]]` header, even when
// the table passed in came from a longer header or a dotted key. The returned reference is valid
// only until the next push or remove.
Table& ArrayOfTables::push(Table table) {
  table.set_implicit(false);
  table.set_dotted(false);
  tables_.push_back(std::move(table));
  return tables_.back();
}
// Later tables move down one index, while the position each one stores stays as it was.
Table ArrayOfTables::remove(std::size_t index) {
  if (index >= tables_.size()) throw std::out_of_range("tomledit::ArrayOfTables::remove");
  Table t = std::move(tables_[index]);
  tables_.erase(tables_.begin() + static_cast<std::ptrdiff_t>(index));
  return t;
}

}  // namespace tomledit
