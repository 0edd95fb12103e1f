// Decoder for the toml-test protocol: TOML on standard input, tagged JSON on
// standard output (exit 0), or the error on standard error (exit 1; 2 when
// standard input cannot be read).
// With --roundtrip, prints the document rendered back from its tree.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "tomledit/tomledit.hpp"

namespace {

void json_string(std::string& out, std::string_view s) {
  out += '"';
  for (char ch : s) {
    // With a signed char, bytes from 0x80 up would be negative and pass the test for control
    // characters below. As unsigned they reach the output unchanged, which keeps UTF-8 text
    // intact.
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

// The value is a JSON string whatever its type, so 42 becomes `{"type": "integer", "value":
// "42"}`. `type` is not escaped and must be a plain name.
void tagged(std::string& out, const char* type, const std::string& value) {
  out += "{\"type\": \"";
  out += type;
  out += "\", \"value\": ";
  json_string(out, value);
  out += '}';
}

// Declared ahead because values, items and tables call one another for nested data.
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
      // Indexed by the datetime's kind, so the order must follow that enum.
      static const char* names[] = {"datetime", "datetime-local", "date-local", "time-local"};
      tagged(out, names[static_cast<int>(d.kind())], d.to_string());
      break;
    }
    // Arrays and tables get no tag of their own; only the scalars inside them do.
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

// An inline table counts as a value here, so it takes the first branch and reaches table_json()
// through value_json().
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
    // Skipped before the comma is written, so an empty item leaves no stray separator.
    if (e.item.is_none()) continue;
    if (!first) out += ", ";
    first = false;
    json_string(out, e.key.name());
    out += ": ";
    item_json(out, e.item);
  }
  out += '}';
}

// Everything on file descriptor `fd`: a regular file in one read (its size
// is known up front), anything else in blocks that double as they fill.
std::optional<std::string> read_all(int fd) {
  std::size_t room = std::size_t(1) << 16;
  struct stat st;
  // A size of 0 is not relied on, since some special files report it and still have content. They
  // start with the 64 KiB block like a pipe does.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    room = static_cast<std::size_t>(st.st_size) + 1;  // the spare byte lets the next read see the end
  std::string data(room, '\0');
  std::size_t filled = 0;
  for (;;) {
    // Growing before the read also keeps the requested length above zero. A read of zero bytes
    // returns 0 and would be taken for the end of the input.
    if (filled == data.size()) data.resize(data.size() * 2);
    ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n == 0) {
      data.resize(filled);
      return data;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Only the first argument is looked at.
  bool roundtrip = argc > 1 && std::string(argv[1]) == "--roundtrip";
  std::optional<std::string> input = read_all(STDIN_FILENO);
  if (!input) {
    std::cerr << "cannot read standard input: " << std::strerror(errno) << "\n";
    return 2;
  }
  auto parsed = tomledit::Document::parse(*input);
  if (auto* err = std::get_if<tomledit::ParseError>(&parsed)) {
    std::cerr << err->message();
    return 1;
  }
  const tomledit::Document& doc = std::get<tomledit::Document>(parsed);
  std::string out;
  if (roundtrip) {
    // No line end is added here, unlike for JSON, so the output can be compared byte for byte with
    // the input.
    out = doc.render();
  } else {
    table_json(out, doc.root());
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
