// Reads TOML text into the tree, keeping every byte: each piece of text is
// stored with the key, value or header it belongs to, so that rendering an
// unchanged tree reproduces the input exactly.
#include "parser.hpp"

namespace tomledit::detail {

// Refusal of text nested past kMaxDepth; without it, hostile text could make
// every recursive walk of the tree (rendering, copying, destroying, editors)
// run out of stack.
const std::string& too_deep() {
  // Built on the first call and then shared, which lets callers hold the reference.
  static const std::string message = "too deeply nested: more than " + std::to_string(kMaxDepth) +
                                     " levels of tables, arrays and dotted keys";
  return message;
}

std::string quoted_path(const std::vector<RawKey>& keys, std::size_t upto) {
  std::string out;
  // upto is inclusive: for `a.b.c`, 1 gives `a.b`.
  for (std::size_t k = 0; k <= upto && k < keys.size(); ++k) {
    if (k) out += '.';
    out += quote_key(keys[k].key.name());
  }
  return out;
}

// Has to run before anything else is read, since the string and comment loops pass over bytes from
// 0x80 up without decoding them.
void Parser::check_utf8() {
  for (std::size_t p = 0; p < n;) {
    if (static_cast<unsigned char>(s[p]) < 0x80) {
      ++p;
      continue;
    }
    std::size_t len = utf8_length(s, p);
    if (len == 0) fail(p, 1, "invalid UTF-8");
    p += len;
  }
}

void Parser::comment() {
  ++i;  // '#'
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n') return;
    // Stops in front of the line end, which the caller reads and stores separately. A `\r` without
    // a `\n` after it does not end the comment and goes on to the control character check.
    if (c == '\r' && peek(1) == '\n') return;
    if (is_control(c)) fail(i, 1, "control characters are not allowed in comments");
    ++i;
  }
}

Text Parser::line_end(const char* what) {
  std::size_t at = i;
  // The last line may lack a line end. The empty text records that, so that none is added when
  // rendering.
  if (at_end()) return empty_text();
  if (!newline()) fail(i, 1, std::string("expected a line end after ") + what);
  return slice(at, i);
}

void Parser::keyval_line(std::size_t pre, Table& section) {
  std::vector<RawKey>& keys = line_keys;
  // The parts of the key share the depth limit with the section they are in. Under `[a.b]`, the
  // value of `c.d` sits at level 2 + 2 - 1 = 3, and an array there would be level 4.
  key_path_into(keys, pre, kMaxDepth - section_depth + 1);
  if (peek() != '=') {
    if (at_end() || peek() == '\n' || peek() == '\r' || peek() == '#')
      fail(i, 1, "expected `=` after a key");
    fail(i, 1, "expected `=` or `.` after a key");
  }
  ++i;
  Value v = value_after_equals(section_depth + keys.size() - 1, true);
  // The whole line is read before the tree is touched, so an error of syntax is reported ahead of
  // a duplicate or conflicting key.
  Text eol = line_end("a key/value pair");

  auto dotted_table = [] {
    Table sub;
    sub.dotted_ = true;
    return Item(std::move(sub));
  };
  auto enter = [&](Item& item, std::size_t k) {
    Table* sub = item.as_table();
    if (sub && sub->implicit_ && !sub->dotted_) {
      // Created only by a deeper header (`[a.b.c]` makes `b`) and never
      // given one of its own: a dotted key may define it, which also keeps
      // a later `[a.b]` from defining it again.
      sub->implicit_ = false;
      sub->dotted_ = true;
    }
    // Only tables made by dotted keys may be extended. After `[a.b]` and then `[a]`, the line `b.c
    // = 1` is refused, because `b` has its own header.
    if (!sub || !sub->dotted_) {
      const char* why = item.is_value()               ? "it is already defined as a value"
                        : item.is_array_of_tables() ? "it is an array of tables"
                                                    : "it is defined by a table header";
      fail(keys[k].start, keys[k].end - keys[k].start,
           "cannot extend `" + quoted_path(keys, k) + "` with a dotted key: " + why);
    }
    return sub;
  };
  add_leaf(*descend(section, keys, dotted_table, enter), keys, std::move(v), std::move(eol));
}

Table* Parser::header(std::size_t pre) {
  std::size_t start = i;
  // The two brackets must touch: `[ [a]]` is read as a plain header and fails for want of a key.
  // The closing pair is held to the same rule below.
  bool array = peek(1) == '[';
  i += array ? 2 : 1;
  std::vector<RawKey>& keys = line_keys;
  key_path_into(keys, i, kMaxDepth);
  // Kept for the key/value lines up to the next header, which count their own depth from here.
  section_depth = keys.size();
  if (peek() != ']') fail(i, 1, array ? "expected `]]` to close the array of tables header" : "expected `]` to close the table header");
  ++i;
  if (array) {
    if (peek() != ']') fail(i, 1, "expected `]]` to close the array of tables header");
    ++i;
  }
  std::size_t post = i;
  skip_ws();
  if (peek() == '#') comment();
  // The blanks and the comment after the bracket go into the suffix, and the line end is stored
  // apart in header_eol_.
  std::size_t suffix_end = i;
  Text eol = line_end("a table header");

  auto implicit_table = [] {
    Table sub;
    sub.implicit_ = true;
    return Item(std::move(sub));
  };
  // A header goes into the last element of an array of tables on its path.
  auto enter = [&](Item& item, std::size_t k) -> Table* {
    if (Table* t = item.as_table()) return t;
    // back() needs an element, and there is one: an array of tables is created further down and
    // gets its first table in the same call.
    if (ArrayOfTables* a = item.as_array_of_tables()) return &a->tables_.back();
    fail(keys[k].start, keys[k].end - keys[k].start,
         "`" + quoted_path(keys, k) + "` is already defined as a value, it cannot hold a table");
  };
  Table* cur = descend(doc.root_, keys, implicit_table, enter);
  RawKey& leaf = keys.back();
  std::size_t lstart = leaf.start, llen = leaf.end - leaf.start;
  auto name = [&] { return quoted_path(keys, keys.size() - 1); };
  Entry* e = find_entry(*cur, leaf.key.name());
  Table* target;
  if (array) {
    if (!e) {
      // The key is copied, not moved, because the loop at the end still needs it for header_keys_.
      // The entry gets no position, as the table carries its own in position_.
      e = &add_entry(*cur, Entry{leaf.key, Item(ArrayOfTables()), std::nullopt, {}, {}});
    }
    ArrayOfTables* a = e->item.as_array_of_tables();
    if (!a) {
      fail(lstart, llen,
           "`" + name() + "` is already defined as " + (e->item.is_table() ? "a table" : "a value") +
               ", it cannot become an array of tables");
    }
    // Each `[[a]]` adds a table, whether or not the array existed before. The key lines that
    // follow go into this new one.
    a->tables_.emplace_back();
    target = &a->tables_.back();
  } else {
    if (!e) {
      target = add_entry(*cur, Entry{leaf.key, Item(Table()), std::nullopt, {}, {}}).item.as_table();
    } else {
      target = e->item.as_table();
      if (!target) {
        fail(lstart, llen,
             "`" + name() + "` is already defined as " + (e->item.is_value() ? "a value" : "an array of tables") +
                 ", it cannot be redefined as a table");
      }
      if (target->dotted_) fail(lstart, llen, "table `" + name() + "` is already defined by dotted keys");
      // An implicit table may be given a header once: after `[a.b]`, a first `[a]` passes and
      // clears the flag just below, and a second `[a]` is refused here.
      if (!target->implicit_) fail(lstart, llen, "table `" + name() + "` is defined twice");
    }
  }
  target->implicit_ = false;
  // Headers and key/value pairs draw on the same counter, so their positions give the order in
  // which they were written.
  target->position_ = counter++;
  target->decor_ = Decor(slice(pre, start), slice(post, suffix_end));
  target->header_keys_.reserve(keys.size());
  // Every part keeps its blanks, not just the last, because each header spells out its full path.
  // The keys are moved out here, so the error texts that use them must come earlier.
  for (RawKey& rk : keys) {
    rk.key.leaf_decor_ = leaf_decor(rk);
    target->header_keys_.push_back(std::move(rk.key));
  }
  target->header_eol_ = std::move(eol);
  return target;
}

void Parser::run() {
  check_utf8();
  // A byte order mark belongs to the text before the first item.
  if (s.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  Table* section = &doc.root_;
  // Marks the start of the text that no item owns yet. Each header or key/value pair takes the
  // blanks and comments from here as its prefix, and what follows the last item becomes the
  // document's trailing text. That way no byte is lost.
  std::size_t pre = 0;
  for (;;) {
    skip_trivia();
    if (at_end()) {
      doc.trailing_ = std::string(text(pre, n));
      return;
    }
    if (s[i] == '[') section = header(pre);
    else keyval_line(pre, *section);
    pre = i;
  }
}

}  // namespace tomledit::detail

namespace tomledit {

std::variant<Document, ParseError> Document::parse(std::string_view text) {
  detail::Parser p(text);
  try {
    p.run();
  } catch (detail::Failure& f) {
    // The failure carries only a position, a length and a reason. Line and column are worked out
    // here from the full text, and the half-built document is dropped.
    return detail::make_error(text, f.pos, f.len, std::move(f.message));
  }
  return std::move(p.doc);
}

std::optional<Value> parse_value(std::string_view text) {
  detail::Parser p(text);
  try {
    p.check_utf8();
    // Only blanks may surround the value, so `1 # x` or a line end after it gives nullopt. Within
    // an array, comments and line ends are still accepted.
    p.skip_ws();
    std::size_t start = p.i;
    Value v = p.value(0);
    std::size_t end = p.i;
    p.skip_ws();
    if (!p.at_end()) return std::nullopt;
    // Replaces whatever decor the value had with copies of the blanks around it, so these do not
    // depend on the caller's text.
    v.decor() = Decor(std::string(text.substr(0, start)), std::string(text.substr(end)));
    return v;
  } catch (detail::Failure&) {
    return std::nullopt;
  }
}

}  // namespace tomledit
