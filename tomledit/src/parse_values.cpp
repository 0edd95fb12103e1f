// Values: what follows `=` or sits in an array, down to arrays and inline
// tables, whose dotted keys build their sub-tables.
#include "parser.hpp"

namespace tomledit::detail {

// A value whose key or array slot sits at level `depth`: an array or
// inline table read here is one level deeper.
Value Parser::value(std::size_t depth) {
  std::size_t start = i;
  if (at_end()) fail(i, 1, "expected a value");
  char c = s[i];
  // The `false` case below relies on this initial value and only moves `i`.
  Value v = Value::boolean(false);
  switch (c) {
    case '"':
      v = Value::string(peek(1) == '"' && peek(2) == '"' ? multiline_string('"') : basic_string());
      break;
    case '\'':
      v = Value::string(peek(1) == '\'' && peek(2) == '\'' ? multiline_string('\'') : literal_string());
      break;
    case '[':
      // Checked before the recursive call, so text made of nothing but opening brackets stops at
      // kMaxDepth instead of using up the stack. The same holds for inline tables.
      if (depth >= kMaxDepth) fail(i, 1, too_deep());
      // Arrays and inline tables return directly and skip the repr_ set at the end: their text is
      // kept piece by piece in their elements, keys and decor.
      return array(depth + 1);
    case '{':
      if (depth >= kMaxDepth) fail(i, 1, too_deep());
      return inline_table(depth + 1);
    case 't':
      // compare stops at the end of the text, so a cut-off `tru` is just unequal. `truex` passes
      // here, and the caller refuses the `x` that is left over.
      if (s.compare(i, 4, "true") != 0) fail(i, 1, "invalid value, expected `true`, or a quoted string");
      i += 4;
      v = Value::boolean(true);
      break;
    case 'f':
      if (s.compare(i, 5, "false") != 0) fail(i, 1, "invalid value, expected `false`, or a quoted string");
      i += 5;
      break;
    default: {
      // Dates and times have to be told apart before number(), which also starts on a digit and
      // would take `1979-05-27` as one bad token. Four digits and a dash mean a date, two digits
      // and a colon a time.
      bool dt = (i + 4 < n && is_digit(s[i]) && is_digit(s[i + 1]) && is_digit(s[i + 2]) && is_digit(s[i + 3]) &&
                 s[i + 4] == '-') ||
                (i + 2 < n && is_digit(s[i]) && is_digit(s[i + 1]) && s[i + 2] == ':');
      if (dt) {
        Datetime when;
        DatetimeScan r = scan_datetime(s, i, when);
        if (!r.ok) fail(r.error_pos, r.error_len, r.error);
        i = r.end;
        v = Value::datetime(when);
      } else if (is_digit(c) || c == '+' || c == '-' || c == 'i' || c == 'n') {
        v = number(start);
      } else if (c == '\n' || c == '\r' || c == '#') {
        fail(i, 1, "expected a value");
      } else {
        fail(i, 1, "invalid value, strings must be quoted");
      }
    }
  }
  v.repr_ = slice(start, i);
  return v;
}

// An array at level `depth`.
Value Parser::array(std::size_t depth) {
  std::size_t start = i;
  ++i;
  Array a;
  for (;;) {
    std::size_t pre = i;
    skip_trivia();
    if (at_end()) fail(start, 1, "unterminated array, expected `]`");
    if (s[i] == ']') {
      // Coming back to the top of the loop with an element already stored means a comma was just
      // read, so `[1, ]` sets this and `[]` does not.
      a.trailing_comma_ = !a.values_.empty();
      a.trailing_ = slice(pre, i);
      ++i;
      break;
    }
    std::size_t vstart = i;
    Value v = value(depth);
    // The suffix stays empty until a comma is seen. Before a closing bracket the same text goes to
    // trailing_ instead, so it is stored once and not written twice.
    v.decor_ = Decor(slice(pre, vstart), empty_text());
    std::size_t post = i;
    skip_trivia();
    if (at_end()) fail(start, 1, "unterminated array, expected `]`");
    if (s[i] == ',') {
      v.decor_.suffix_ = slice(post, i);
      a.values_.push_back(std::move(v));
      ++i;
      continue;
    }
    if (s[i] == ']') {
      a.values_.push_back(std::move(v));
      a.trailing_comma_ = false;
      a.trailing_ = slice(post, i);
      ++i;
      break;
    }
    fail(i, 1, "expected `,` or `]` after an array element");
  }
  return Value::array(std::move(a));
}

// An inline table at level `depth`; each part of a dotted key inside it
// goes one level deeper.
Value Parser::inline_table(std::size_t depth) {
  std::size_t start = i;
  ++i;
  InlineTable t;
  std::size_t pre = i;
  skip_ws();
  if (peek() == '}') {
    t.preamble_ = slice(pre, i);
    ++i;
    return Value::inline_table(std::move(t));
  }
  // Back to before the blanks, so that they become the prefix of the first key.
  i = pre;
  // A vector of its own for each table, unlike line_keys: the value of a key may be another inline
  // table, which reads its keys while these are still needed.
  std::vector<RawKey> keys;
  for (;;) {
    // The last part of a key adds no level, hence the plus one: a table at kMaxDepth can still
    // hold plain keys, but no dotted ones.
    key_path_into(keys, i, kMaxDepth - depth + 1);
    if (peek() != '=') fail(i, 1, "expected `=` after a key");
    ++i;
    insert_inline(t, keys, value_after_equals(depth + keys.size() - 1, false));
    if (at_end()) fail(start, 1, "unterminated inline table, expected `}`");
    if (s[i] == ',') {
      ++i;
      // Looks past the blanks only to catch a trailing comma. `i` then goes back, so that the
      // blanks end up in the next key's prefix.
      std::size_t save = i;
      skip_ws();
      if (peek() == '}') fail(save - 1, 1, "trailing comma is not allowed in an inline table");
      i = save;
      continue;
    }
    if (s[i] == '}') {
      ++i;
      break;
    }
    if (s[i] == '\n' || s[i] == '\r') fail(i, 1, "newlines are not allowed in an inline table");
    fail(i, 1, "expected `,` or `}` in an inline table");
  }
  t.preamble_ = empty_text();
  return Value::inline_table(std::move(t));
}

void Parser::insert_inline(InlineTable& t, std::vector<RawKey>& keys, Value v) {
  // Tables made by dotted keys are marked, and enter only lets a key into marked ones. `{a.b = 1,
  // a.c = 2}` is fine, while `{a = {b = 1}, a.c = 2}` is refused because `a` was written out as a
  // value.
  auto dotted_table = [] {
    InlineTable sub;
    sub.dotted_ = true;
    return Item(Value::inline_table(std::move(sub)));
  };
  auto enter = [&](Item& item, std::size_t k) {
    InlineTable* sub = item.as_value() ? item.as_value()->as_inline_table() : nullptr;
    if (!sub || !sub->dotted_)
      fail(keys[k].start, keys[k].end - keys[k].start,
           "cannot extend `" + quoted_path(keys, k) + "` with a dotted key: it is already defined as a value");
    return sub;
  };
  // A pair in an inline table has no line end of its own.
  add_leaf(*descend(t, keys, dotted_table, enter), keys, std::move(v), Text());
}

Value Parser::value_after_equals(std::size_t depth, bool comment_may_follow) {
  const std::size_t pre = i;
  skip_ws();
  const std::size_t start = i;
  Value v = value(depth);
  const std::size_t post = i;
  skip_ws();
  // The comment becomes part of the suffix. In an inline table the `#` is left in place, and the
  // caller refuses it.
  if (comment_may_follow && peek() == '#') comment();
  v.decor_ = Decor(slice(pre, start), slice(post, i));
  return v;
}

}  // namespace tomledit::detail
