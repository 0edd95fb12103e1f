// Test helpers: a plain data model that TOML content from any source (our
// tree, toml++, toml-test's tagged JSON) converts into, so that the sources
// can be compared value by value.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tomledit/tomledit.hpp"

namespace tomledit_test {

// `kind` tells which one of the other fields counts; the rest keep their defaults. A fresh `Data`
// is an empty table. Since `tab` is a sorted map, the order of keys in the source plays no part in
// comparisons.
struct Data {
  enum Kind { Str, Int, Float, Bool, Dt, Arr, Tab } kind = Tab;
  std::string str;
  std::int64_t integer = 0;
  double number = 0;
  bool boolean = false;
  tomledit::Datetime dt;
  std::vector<Data> arr;
  std::map<std::string, Data> tab;
};

// Binary mode keeps CRLF line ends as they are on Windows, which matters when text is compared
// byte for byte.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// For input that must be valid: an error becomes an exception carrying the parser's message, which
// gtest reports as a failure. The move takes the document out of the local variant; without it the
// whole tree would be copied.
inline tomledit::Document parse_ok(std::string_view text) {
  auto r = tomledit::Document::parse(text);
  if (auto* e = std::get_if<tomledit::ParseError>(&r)) throw std::runtime_error(e->message());
  return std::move(std::get<tomledit::Document>(r));
}

// Same instant/wall time, ignoring how many fraction digits were written and
// whether a zero offset was spelled `Z`.
inline bool same_datetime(const tomledit::Datetime& a, const tomledit::Datetime& b) {
  // Presence is compared first, so the checks below may dereference `b` after testing only `a`.
  // Fields are compared as written, with no conversion between offsets: 07:00Z and 08:00+01:00
  // count as different.
  if (a.date != b.date || a.time.has_value() != b.time.has_value() || a.offset.has_value() != b.offset.has_value())
    return false;
  if (a.time && (a.time->hour != b.time->hour || a.time->minute != b.time->minute ||
                 a.time->second != b.time->second || a.time->nanosecond != b.time->nanosecond))
    return false;
  return !a.offset || a.offset->minutes == b.offset->minutes;
}

// Empty when equal, else the path and nature of the first difference.
inline std::string diff(const Data& a, const Data& b, const std::string& path = "") {
  // Kinds must match before the switch, which then reads the same field on both sides. The numbers
  // in the message are positions in `Kind`: "kind 1 vs 2" means an integer against a float. Paths
  // grow during the recursion, as in `.a.b[2]`.
  if (a.kind != b.kind) return path + ": kind " + std::to_string(a.kind) + " vs " + std::to_string(b.kind);
  switch (a.kind) {
    case Data::Str: return a.str == b.str ? "" : path + ": \"" + a.str + "\" vs \"" + b.str + "\"";
    case Data::Int: return a.integer == b.integer ? "" : path + ": " + std::to_string(a.integer) + " vs " + std::to_string(b.integer);
    case Data::Float: {
      // NaN is unequal even to itself, so two NaNs need their own test to count as the same.
      bool same = (std::isnan(a.number) && std::isnan(b.number)) || a.number == b.number;
      return same ? "" : path + ": " + std::to_string(a.number) + " vs " + std::to_string(b.number);
    }
    case Data::Bool: return a.boolean == b.boolean ? "" : path + ": bool differs";
    case Data::Dt: return same_datetime(a.dt, b.dt) ? "" : path + ": " + a.dt.to_string() + " vs " + b.dt.to_string();
    case Data::Arr:
      // Sizes are checked first so that the loop can index both arrays.
      if (a.arr.size() != b.arr.size()) return path + ": array sizes differ";
      for (std::size_t i = 0; i < a.arr.size(); ++i) {
        std::string d = diff(a.arr[i], b.arr[i], path + "[" + std::to_string(i) + "]");
        if (!d.empty()) return d;
      }
      return "";
    case Data::Tab:
      for (const auto& [k, v] : a.tab) {
        auto it = b.tab.find(k);
        if (it == b.tab.end()) return path + "." + k + ": missing on the right";
        std::string d = diff(v, it->second, path + "." + k);
        if (!d.empty()) return d;
      }
      // The first loop compared all keys of `a`, shared ones included, so this one only has to
      // look for keys that `b` alone has.
      for (const auto& [k, v] : b.tab)
        if (!a.tab.count(k)) return path + "." + k + ": missing on the left";
      return "";
  }
  return "";
}

// Declared ahead because tables and items convert each other recursively.
Data from_item(const tomledit::Item& item);

// Takes any table-like node, so a section, a dotted table and an inline table with the same
// content give equal data. Entries whose item is none are left out, as if the key weren't there.
inline Data from_table(const tomledit::TableLike& t) {
  Data d;
  d.kind = Data::Tab;
  for (const tomledit::Entry& e : t.entries())
    if (!e.item.is_none()) d.tab[e.key.name()] = from_item(e.item);
  return d;
}

// Each accessor is dereferenced only under its own kind. An inline table returns straight from
// `from_table`, which sets the kind itself.
inline Data from_value(const tomledit::Value& v) {
  Data d;
  switch (v.kind()) {
    case tomledit::ValueKind::String: d.kind = Data::Str, d.str = *v.as_string(); break;
    case tomledit::ValueKind::Integer: d.kind = Data::Int, d.integer = *v.as_integer(); break;
    case tomledit::ValueKind::Float: d.kind = Data::Float, d.number = *v.as_float(); break;
    case tomledit::ValueKind::Boolean: d.kind = Data::Bool, d.boolean = *v.as_bool(); break;
    case tomledit::ValueKind::Datetime: d.kind = Data::Dt, d.dt = *v.as_datetime(); break;
    case tomledit::ValueKind::Array:
      d.kind = Data::Arr;
      for (const tomledit::Value& e : v.as_array()->values()) d.arr.push_back(from_value(e));
      break;
    case tomledit::ValueKind::InlineTable: return from_table(*v.as_inline_table());
  }
  return d;
}

// Whatever is neither a value nor a table is taken to be an array of tables, so a none item must
// not get here; `from_table` filters those out. The result is a plain array: `[[a]]` with `x = 1`
// equals `a = [{x = 1}]`.
inline Data from_item(const tomledit::Item& item) {
  if (const tomledit::Value* v = item.as_value()) return from_value(*v);
  if (const tomledit::Table* t = item.as_table()) return from_table(*t);
  Data d;
  d.kind = Data::Arr;
  for (const tomledit::Table& t : item.as_array_of_tables()->tables()) d.arr.push_back(from_table(t));
  return d;
}

// ---- a small JSON reader, enough for toml-test's expectation files --------

struct Json {
  // `Null` is just the state before anything is read. A literal `null`, like numbers and booleans,
  // becomes `Other`, and its text isn't kept.
  enum Kind { Null, Str, Arr, Obj, Other } kind = Null;
  std::string str;
  std::vector<Json> arr;
  std::map<std::string, Json> obj;
};

// A recursive-descent reader in which all methods share the cursor `i`: each starts at its own
// first character and leaves `i` just past what it read. The input must be well-formed JSON. Only
// a view is held, so the text must outlive the reader.
class JsonReader {
 public:
  explicit JsonReader(std::string_view t) : s(t) {}
  // Reads one value and allows only whitespace after it. The cursor is never reset, so a reader
  // serves for one call.
  Json read() {
    Json j = value();
    ws();
    if (i != s.size()) throw std::runtime_error("trailing JSON text");
    return j;
  }

 private:
  std::string_view s;
  std::size_t i = 0;
  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  // The first byte carries the length mark and the top bits, each further byte six more bits.
  // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
  void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) out += char(cp);
    else if (cp < 0x800) out += char(0xc0 | (cp >> 6)), out += char(0x80 | (cp & 0x3f));
    else if (cp < 0x10000)
      out += char(0xe0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3f)), out += char(0x80 | (cp & 0x3f));
    else
      out += char(0xf0 | (cp >> 18)), out += char(0x80 | ((cp >> 12) & 0x3f)),
          out += char(0x80 | ((cp >> 6) & 0x3f)), out += char(0x80 | (cp & 0x3f));
  }
  std::uint32_t hex4() {
    std::uint32_t v = std::stoul(std::string(s.substr(i, 4)), nullptr, 16);
    i += 4;
    return v;
  }
  // Starts on the opening quote and ends past the closing one.
  std::string string() {
    ++i;
    std::string out;
    while (s[i] != '"') {
      if (s[i] != '\\') {
        out += s[i++];
        continue;
      }
      char e = s[++i];
      ++i;
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          std::uint32_t cp = hex4();
          if (cp >= 0xd800 && cp < 0xdc00 && s[i] == '\\') {
            i += 2;
            cp = 0x10000 + ((cp - 0xd800) << 10) + (hex4() - 0xdc00);
          }
          append_utf8(out, cp);
          break;
        }
        // A quote, a backslash and a slash stand for themselves.
        default: out += e;
      }
    }
    ++i;
    return out;
  }
  Json value() {
    ws();
    Json j;
    if (s[i] == '"') {
      j.kind = Json::Str;
      j.str = string();
    } else if (s[i] == '[') {
      j.kind = Json::Arr;
      ++i;
      ws();
      // The empty array is handled apart because the loop below always reads a value first.
      if (s[i] == ']') return ++i, j;
      for (;;) {
        j.arr.push_back(value());
        ws();
        // Consumes the separator either way: a comma goes on to the next element, a bracket ends
        // the array.
        if (s[i++] == ']') break;
      }
    } else if (s[i] == '{') {
      j.kind = Json::Obj;
      ++i;
      ws();
      if (s[i] == '}') return ++i, j;
      for (;;) {
        ws();
        std::string k = string();
        ws();
        ++i;  // ':'
        // If a key is repeated, the last value wins.
        j.obj[k] = value();
        ws();
        if (s[i++] == '}') break;
      }
    } else {
      j.kind = Json::Other;
      while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' && s[i] != '\n') ++i;
    }
    return j;
  }
};

// toml-test's tagged form: {"type": ..., "value": "..."} leaves.
inline Data from_tagged_json(const Json& j) {
  Data d;
  if (j.kind == Json::Arr) {
    d.kind = Data::Arr;
    for (const Json& e : j.arr) d.arr.push_back(from_tagged_json(e));
    return d;
  }
  auto type = j.obj.find("type");
  auto value = j.obj.find("value");
  // Only an object with exactly these two members, both strings, is a leaf. A TOML table that
  // happens to have keys `type` and `value` isn't mistaken for one, because its members are tagged
  // objects themselves.
  if (j.obj.size() == 2 && type != j.obj.end() && value != j.obj.end() && type->second.kind == Json::Str &&
      value->second.kind == Json::Str) {
    const std::string& t = type->second.str;
    const std::string& v = value->second.str;
    if (t == "string") d.kind = Data::Str, d.str = v;
    else if (t == "integer") d.kind = Data::Int, d.integer = std::stoll(v);
    else if (t == "float") {
      d.kind = Data::Float;
      std::string x = v;
      // The sign of a NaN is dropped, which loses nothing here since `diff` treats all NaNs as
      // equal.
      if (x == "inf" || x == "+inf") d.number = HUGE_VAL;
      else if (x == "-inf") d.number = -HUGE_VAL;
      else if (x.find("nan") != std::string::npos) d.number = std::nan("");
      else d.number = std::stod(x);
    } else if (t == "bool") d.kind = Data::Bool, d.boolean = v == "true";
    else {
      // Any other tag is taken for a date-time; an unknown one ends in one of the two exceptions.
      d.kind = Data::Dt;
      auto dt = tomledit::parse_datetime(v);
      if (!dt) throw std::runtime_error("bad datetime in expectation: " + v);
      d.dt = *dt;
      // Indexed by the parsed kind, so the order must match the enumerators of `DatetimeKind`.
      static const char* names[] = {"datetime", "datetime-local", "date-local", "time-local"};
      if (t != names[static_cast<int>(dt->kind())]) throw std::runtime_error("datetime kind mismatch: " + t);
    }
    return d;
  }
  d.kind = Data::Tab;
  for (const auto& [k, v] : j.obj) d.tab[k] = from_tagged_json(v);
  return d;
}

}  // namespace tomledit_test
