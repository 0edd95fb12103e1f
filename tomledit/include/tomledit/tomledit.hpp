// tomledit: a format-preserving TOML 1.0.0 document tree.
//
// A parsed Document renders back to exactly the bytes it came from. Edits
// change only the parts they touch; new parts get a plain default layout.
//
// Shape of the tree:
//   Document -> root Table
//   Table / InlineTable (both TableLike) -> ordered Entry {Key, Item}
//   Item  = none | Value | Table | ArrayOfTables
//   Value = string | integer | float | boolean | datetime | Array | InlineTable
// Keys and values keep their source text ("repr") until replaced, and the
// text around them ("decor": prefix and suffix). A decor part that is not
// set (nullopt) renders as the default for the place the item sits in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tomledit/datetime.hpp"

namespace tomledit {

// The deepest nesting a parsed document holds. A table, inline table or array
// sits as many levels below the root as there are keys and enclosing arrays on
// its path (`[a.b]` is at level 2, the inner array of `x = [[1]]` at level 2).
// Text that nests deeper is refused with a ParseError, so code that walks a
// parsed tree recursively needs stack for this many levels only. Trees built
// by edits are not checked: an editor keeps them within this bound itself.
inline constexpr std::size_t kMaxDepth = 128;

namespace detail {
class Parser;
struct Renderer;
struct KeyRenamer;

struct TextBlock;
struct TextAccess;

// A piece of the tree's text (source text, decor part, line end): unset, "",
// or a slice of characters shared by reference count, so that parsed text
// costs no allocation of its own. The tree holds it by value, in 16 bytes;
// only the library reads or builds one.
class Text {
 public:
  Text() noexcept = default;
  Text(const Text& o) noexcept : block_(o.block_), off_(o.off_), len_(o.len_) {
    if (block_) retain();
  }
  Text(Text&& o) noexcept : block_(o.block_), off_(o.off_), len_(o.len_) {
    o.block_ = nullptr;
    o.off_ = o.len_ = 0;
  }
  Text& operator=(const Text& o) noexcept { return *this = Text(o); }
  Text& operator=(Text&& o) noexcept {
    // The old text leaves with `moved`; `o` is left unset.
    Text moved(std::move(o));
    std::swap(block_, moved.block_);
    std::swap(off_, moved.off_);
    std::swap(len_, moved.len_);
    return *this;
  }
  ~Text() {
    if (block_) release();
  }

  friend bool operator==(const Text& a, const Text& b) noexcept;

 private:
  friend struct TextAccess;
  // Count a reference more / one less on the block, which the last one frees.
  void retain() noexcept;
  void release() noexcept;
  TextBlock* block_ = nullptr;
  std::uint32_t off_ = 0;
  std::uint32_t len_ = 0;
};
}  // namespace detail

class Value;
class Item;
struct Entry;

// Text around a key, value or table header: comments, blank lines, spaces.
// Unset parts take the default for the context they are rendered in.
class Decor {
 public:
  Decor() = default;
  Decor(std::string prefix, std::string suffix);

  // Text before / after the decorated thing, or nullopt when left to the
  // renderer's default.
  std::optional<std::string_view> prefix() const;
  std::optional<std::string_view> suffix() const;
  // Sets the text before / after; it must be whitespace, comments and line
  // ends valid at that place, or the rendered document will not parse.
  void set_prefix(std::string text);
  void set_suffix(std::string text);
  // Returns both parts to the renderer's default.
  void clear();

  friend bool operator==(const Decor&, const Decor&) = default;

 private:
  friend class detail::Parser;
  friend struct detail::Renderer;
  Decor(detail::Text prefix, detail::Text suffix) noexcept : prefix_(std::move(prefix)), suffix_(std::move(suffix)) {}
  detail::Text prefix_;
  detail::Text suffix_;
};

// A key with its source text and two decors: the leaf decor is used where the
// key names the entry (`name = ...`, `[a.name]`), the dotted decor where it
// is a step of a longer dotted key (`name.x = ...`).
class Key {
 public:
  explicit Key(std::string name);

  const std::string& name() const;
  // The key as written in the source (`"a b"`, `'x'`, `bare`), nullopt for
  // keys built in code; those render bare when they can, else quoted.
  std::optional<std::string_view> repr() const;
  // The text the key renders as: its repr, or the default quoting.
  std::string display_repr() const;

  // Formatting around the key as the entry's own name (`  name = 1`).
  // Defaults: nothing before, one space after.
  Decor& leaf_decor();
  const Decor& leaf_decor() const;
  // Formatting around the key as a step of a dotted key (`a . b = 1`).
  // Defaults: nothing on either side.
  Decor& dotted_decor();
  const Decor& dotted_decor() const;

  // Builder style for the four formatting texts; returns *this.
  Key& with_leaf_decor(std::string prefix, std::string suffix);
  Key& with_dotted_decor(std::string prefix, std::string suffix);

 private:
  friend class detail::Parser;
  friend struct detail::Renderer;
  std::string name_;
  detail::Text repr_;
  Decor leaf_decor_;
  Decor dotted_decor_;
};

// True when `name` can be written as a bare key (A-Z a-z 0-9 _ -, not empty).
bool is_bare_key(std::string_view name);
// `name` as TOML key text: bare when possible, else a basic quoted string.
std::string quote_key(std::string_view name);
// `text` as a TOML basic string with escapes, quotes included.
std::string quote_string(std::string_view text);

// An array value: values with their own decor, plus the text after the last
// value (comments, newlines before `]`) and whether a comma ends the list.
class Array {
 public:
  Array() = default;

  std::size_t size() const;
  bool empty() const;
  // Elements in order, mutable and const.
  std::span<Value> values();
  std::span<const Value> values() const;
  // Element at `index`, nullptr past the end.
  Value* get(std::size_t index);
  const Value* get(std::size_t index) const;

  // Appends `value`; an element without decor takes the spacing of the
  // existing elements (on its own line in a one-per-line array).
  void push(Value value);
  // Inserts before `index` (clamped to size()), with default spacing.
  void insert(std::size_t index, Value value);
  // Removes and returns the element at `index`; throws std::out_of_range.
  Value remove(std::size_t index);
  void clear();

  // Text between the last element (or its comma) and `]`.
  std::optional<std::string_view> trailing() const;
  void set_trailing(std::string text);
  bool trailing_comma() const;
  void set_trailing_comma(bool yes);

 private:
  friend class detail::Parser;
  friend struct detail::Renderer;
  std::vector<Value> values_;
  detail::Text trailing_;
  bool trailing_comma_ = false;
};

// Common key-level interface of Table and InlineTable, so that callers can
// walk a path like `payload.file` without caring how `payload` was written.
class TableLike {
 public:
  virtual ~TableLike();
  // True for InlineTable, false for Table.
  virtual bool is_inline() const = 0;

  std::size_t size() const;
  bool empty() const;
  // Entries (key + item) in document order; the key objects carry formatting.
  std::span<Entry> entries();
  std::span<const Entry> entries() const;
  // Names of the entries, in order.
  std::vector<std::string> key_names() const;
  bool contains(std::string_view name) const;
  // Item stored under `name`, nullptr when absent.
  Item* get(std::string_view name);
  const Item* get(std::string_view name) const;
  // Whole entry (key object and item) under `name`, nullptr when absent.
  Entry* find(std::string_view name);
  const Entry* find(std::string_view name) const;
  // Sub-table under `name`, whether a Table or an inline table value.
  TableLike* get_table_like(std::string_view name);
  const TableLike* get_table_like(std::string_view name) const;

  // Sets `name` to `item`. A new key goes at the end with default formatting;
  // an existing one keeps its key formatting and place, the item is replaced.
  virtual Item& insert(std::string name, Item item) = 0;
  // Like insert, but the given key object (with its formatting) is stored,
  // replacing the old key object when the name already exists.
  virtual Item& insert_key(Key key, Item item) = 0;
  // Removes `name` with its line (comments above it included) and returns
  // the key object and item; nullopt when absent. Other entries keep order.
  virtual std::optional<std::pair<Key, Item>> remove(std::string_view name);

 protected:
  TableLike() = default;
  TableLike(const TableLike&) = default;
  TableLike(TableLike&&) = default;
  TableLike& operator=(const TableLike&) = default;
  TableLike& operator=(TableLike&&) = default;

  friend class detail::Parser;
  friend struct detail::Renderer;
  std::vector<Entry> entries_;
};

// A table written as `{ a = 1, b.c = 2 }`. Its items are always values.
class InlineTable final : public TableLike {
 public:
  InlineTable() = default;

  bool is_inline() const override { return true; }
  // Stores the item as a value: a Table becomes an inline table, an array of
  // tables an array of inline tables; a none item throws invalid_argument.
  Item& insert(std::string name, Item item) override;
  Item& insert_key(Key key, Item item) override;
  std::optional<std::pair<Key, Item>> remove(std::string_view name) override;

  // Value under `name`, nullptr when absent.
  Value* get_value(std::string_view name);
  const Value* get_value(std::string_view name) const;

  // True for the tables that `a.b = 1` inside braces creates for `a`.
  bool is_dotted() const;
  void set_dotted(bool yes);
  // Text before `}` after the last entry (all of `{ }` when empty); unset
  // gives `{}` when empty and one space before `}` otherwise.
  std::optional<std::string_view> preamble() const;
  void set_preamble(std::string text);

 private:
  friend class detail::Parser;
  friend struct detail::Renderer;
  bool dotted_ = false;
  detail::Text preamble_;
};

enum class ValueKind { String, Integer, Float, Boolean, Datetime, Array, InlineTable };

// How a string is written: between `"` (basic, with escapes) or `'` (literal,
// as is), on one line, or between `"""` or `'''` over several lines.
enum class StringForm { Basic, Literal, MultiLineBasic, MultiLineLiteral };

// A value with its source text (repr) and surrounding text (decor).
class Value {
 public:
  // Values built in code have no repr and render in the default form:
  // basic "..." strings, decimal integers, floats that read back exactly.
  static Value string(std::string text);
  static Value integer(std::int64_t number);
  static Value floating(double number);
  static Value boolean(bool yes);
  static Value datetime(Datetime when);
  // The empty forms are overloads rather than default arguments: a default
  // `{}` here would need Entry and Value complete, which they are not yet.
  static Value array();
  static Value array(Array elements);
  static Value inline_table();
  static Value inline_table(InlineTable table);

  ValueKind kind() const;
  // The content when the value is of that kind, else nullptr.
  const std::string* as_string() const;
  const std::int64_t* as_integer() const;
  const double* as_float() const;
  const bool* as_bool() const;
  const Datetime* as_datetime() const;
  Array* as_array();
  const Array* as_array() const;
  InlineTable* as_inline_table();
  const InlineTable* as_inline_table() const;

  // Text before and after the value (` ` after `=`, ` # comment` after it).
  Decor& decor();
  const Decor& decor() const;
  // The value as written in the source; nullopt once built or replaced.
  std::optional<std::string_view> repr() const;

  // The value as TOML text without its own decor (inner formatting of
  // arrays and inline tables kept): `[1, 2]`, `"x"`, `0x10`.
  std::string render() const;
  // Same, with the value's prefix and suffix around it.
  std::string render_decorated() const;

  // Replaces this value by `replacement`, keeping this value's decor.
  void replace_keep_decor(Value replacement);

  // For a string: the form it is written in, Basic for one built in code;
  // nullopt for any other kind.
  std::optional<StringForm> string_form() const;
  // Makes this value the string `text`, keeping its decor. A multi-line
  // string stays in its form, with its delimiters, and the text written
  // before and after the part that changed stays byte for byte as it was;
  // a literal one that cannot hold `text` (`'''`, control characters)
  // becomes a multi-line basic one. A one-line string that gains a line
  // break becomes a multi-line basic string (`"""`); any other renders in
  // the default form, as a new value does.
  void set_string_keeping_form(std::string text);

 private:
  friend class detail::Parser;
  friend struct detail::Renderer;
  using Data = std::variant<std::string, std::int64_t, double, bool, Datetime, Array, InlineTable>;
  explicit Value(Data data);
  Data data_;
  detail::Text repr_;
  Decor decor_;
};

// Replaces the value in `slot` by `replacement`, keeping the slot's decor
// (spacing and comment around it); `replacement` renders in default form.
void replace_value_keep_decor(Value& slot, Value replacement);

// A table written as a `[header]` section, implicitly by a longer header,
// as a dotted key (`a.b = 1` makes table `a`), or the document root.
class Table final : public TableLike {
 public:
  Table() = default;

  // An empty table item; inserted into a table it renders as a new
  // `[parent.name]` section after every section of the document.
  static Item new_table();

  bool is_inline() const override { return false; }
  Item& insert(std::string name, Item item) override;
  Item& insert_key(Key key, Item item) override;

  // Text before the header line (comments, blank lines) and after the
  // header on its line (` # comment`).
  Decor& decor();
  const Decor& decor() const;
  // Implicit tables exist only because of longer headers (`[a.b]` makes `a`)
  // and have no header of their own; one that gains values gets a header.
  bool is_implicit() const;
  void set_implicit(bool yes);
  // Dotted tables come from dotted keys and render inside the parent's
  // section as `name.key = value` lines.
  bool is_dotted() const;
  void set_dotted(bool yes);
  // Order of this table's header among all headers; nullopt renders the
  // table after every positioned one.
  std::optional<std::size_t> position() const;
  void set_position(std::optional<std::size_t> position);

  // A copy as an inline table value content (sub-tables become inline).
  InlineTable to_inline_table() const;

 private:
  friend class detail::Parser;
  friend struct detail::Renderer;
  friend struct detail::KeyRenamer;
  // Every entry of a table holds an Item as large as a Table, so the layout
  // is kept tight: the two flags share one word, and the position is a
  // plain number with kNoPosition for none.
  static constexpr std::size_t kNoPosition = SIZE_MAX;
  bool implicit_ = false;
  bool dotted_ = false;
  Decor decor_;
  std::size_t position_ = kNoPosition;
  // The header's keys as written (`[ a . "b" ]`), used while they still
  // name this table's path.
  std::vector<Key> header_keys_;
  // Line end after the header ("" at end of file); nullopt uses the
  // document's newline.
  detail::Text header_eol_;
};

// The `[[name]]` sections of one key, in order.
class ArrayOfTables {
 public:
  ArrayOfTables() = default;

  std::size_t size() const;
  bool empty() const;
  std::span<Table> tables();
  std::span<const Table> tables() const;
  Table* get(std::size_t index);
  const Table* get(std::size_t index) const;
  // Appends a table; without a position it renders after every section.
  Table& push(Table table);
  // Removes and returns the table at `index`; throws std::out_of_range.
  Table remove(std::size_t index);

 private:
  friend class detail::Parser;
  std::vector<Table> tables_;
};

// What a key maps to.
class Item {
 public:
  Item() = default;  // none
  Item(Value value);
  Item(Table table);
  Item(ArrayOfTables tables);

  bool is_none() const;
  bool is_value() const;
  bool is_table() const;
  bool is_array_of_tables() const;
  // The content when the item is of that kind, else nullptr.
  Value* as_value();
  const Value* as_value() const;
  Table* as_table();
  const Table* as_table() const;
  ArrayOfTables* as_array_of_tables();
  const ArrayOfTables* as_array_of_tables() const;
  // A Table, or the inline table inside a value; nullptr otherwise.
  TableLike* as_table_like();
  const TableLike* as_table_like() const;

 private:
  friend struct detail::Renderer;
  std::variant<std::monostate, Value, Table, ArrayOfTables> data_;
};

// One key of a table with what it maps to, plus the layout bookkeeping that
// lets the entry render where and as it was read.
struct Entry {
  Key key;
  Item item;
  // Order of this key/value line among the lines of its section (or of its
  // inline table); nullopt for entries added later, which render last.
  std::optional<std::size_t> position;
  // For a line written with a dotted key, the steps before the entry's own
  // key as written on that line (`a . b .` of `a . b . c = 1`).
  std::vector<Key> dotted_path;
  // Line end after a key/value line ("" at end of file); unset uses the
  // document's newline. A shared slice of the parsed text rather than a
  // string of its own, since every line of a document has one.
  detail::Text eol;
};

// A refused document: where and why. message() is the full text:
//   TOML parse error at line L, column C / source line / carets / reason.
struct ParseError {
  std::size_t line = 0;    // 1-based; 0 when the error has no position
  std::size_t column = 0;  // 1-based, in characters (code points)
  std::string reason;      // the last line(s) of message()
  std::string frame;       // the framed text, built by the parser

  std::string message() const;
};

// A whole TOML document.
class Document {
 public:
  Document() = default;

  // Parses `text` (UTF-8) losslessly; every document that TOML 1.0.0
  // forbids, invalid UTF-8 included, gives a ParseError.
  static std::variant<Document, ParseError> parse(std::string_view text);

  Table& root();
  const Table& root() const;

  // The document as text: the parsed bytes when unchanged.
  std::string render() const;
  // Appends the rendered text to `out`.
  void render_to(std::string& out) const;

  // Text after the last key/value or header line (comments, blank lines).
  const std::string& trailing() const;
  void set_trailing(std::string text);
  // Line end given to lines that edits add: the first one in the parsed
  // text, "\n" when there was none.
  const std::string& newline() const;

 private:
  friend class detail::Parser;
  Table root_;
  // Keeps the parsed text alive for the slices of it held in the tree.
  detail::Text source_;
  std::string trailing_;
  std::string newline_ = "\n";
};

// Renames the key `old_name` of `table` where it stands: same place among the
// other keys, same comments and spacing around it, and every header or dotted
// line below it spelled with the new name. Changes nothing and returns false
// when `new_name` is empty, equal to `old_name` or taken, or `old_name` absent.
bool rename_key(TableLike& table, std::string_view old_name, std::string new_name);

// Parses `text` as a single TOML value (`[1, 2]`, `"x"`, `1979-05-27`),
// surrounding whitespace allowed; nullopt when it is not exactly one value.
std::optional<Value> parse_value(std::string_view text);

}  // namespace tomledit
