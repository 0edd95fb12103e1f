// Decoder for the toml-test protocol: TOML on standard input, tagged JSON on
// standard output (exit 0), or the error on standard error (exit 1).
// With --roundtrip, prints the document rendered back from its tree.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "tomledit/tomledit.hpp"

namespace {

void json_string(std::string& out, std::string_view s) {
  out += '"';
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void tagged(std::string& out, const char* type, const std::string& value) {
  out += "{\"type\": \"";
  out += type;
  out += "\", \"value\": ";
  json_string(out, value);
  out += '}';
}

void table_json(std::string& out, const tomledit::TableLike& t);

void value_json(std::string& out, const tomledit::Value& v) {
  using tomledit::ValueKind;
  switch (v.kind()) {
    case ValueKind::String: tagged(out, "string", *v.as_string()); break;
    case ValueKind::Integer: tagged(out, "integer", std::to_string(*v.as_integer())); break;
    case ValueKind::Float: {
      // The default rendering of a float reads back exactly.
      tagged(out, "float", tomledit::Value::floating(*v.as_float()).render());
      break;
    }
    case ValueKind::Boolean: tagged(out, "bool", *v.as_bool() ? "true" : "false"); break;
    case ValueKind::Datetime: {
      const tomledit::Datetime& d = *v.as_datetime();
      static const char* names[] = {"datetime", "datetime-local", "date-local", "time-local"};
      tagged(out, names[static_cast<int>(d.kind())], d.to_string());
      break;
    }
    case ValueKind::Array: {
      out += '[';
      bool first = true;
      for (const tomledit::Value& e : v.as_array()->values()) {
        if (!first) out += ", ";
        first = false;
        value_json(out, e);
      }
      out += ']';
      break;
    }
    case ValueKind::InlineTable: table_json(out, *v.as_inline_table()); break;
  }
}

void item_json(std::string& out, const tomledit::Item& item) {
  if (const tomledit::Value* v = item.as_value()) return value_json(out, *v);
  if (const tomledit::TableLike* t = item.as_table_like()) return table_json(out, *t);
  if (const tomledit::ArrayOfTables* a = item.as_array_of_tables()) {
    out += '[';
    bool first = true;
    for (const tomledit::Table& t : a->tables()) {
      if (!first) out += ", ";
      first = false;
      table_json(out, t);
    }
    out += ']';
    return;
  }
  out += "null";
}

void table_json(std::string& out, const tomledit::TableLike& t) {
  out += '{';
  bool first = true;
  for (const tomledit::Entry& e : t.entries()) {
    if (e.item.is_none()) continue;
    if (!first) out += ", ";
    first = false;
    json_string(out, e.key.name());
    out += ": ";
    item_json(out, e.item);
  }
  out += '}';
}

}  // namespace

int main(int argc, char** argv) {
  bool roundtrip = argc > 1 && std::string(argv[1]) == "--roundtrip";
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto parsed = tomledit::Document::parse(input);
  if (auto* err = std::get_if<tomledit::ParseError>(&parsed)) {
    std::cerr << err->message();
    return 1;
  }
  const tomledit::Document& doc = std::get<tomledit::Document>(parsed);
  std::string out;
  if (roundtrip) {
    out = doc.render();
  } else {
    table_json(out, doc.root());
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
