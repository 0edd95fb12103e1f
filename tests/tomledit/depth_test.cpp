// Nesting is bounded by kMaxDepth, whatever builds it: text nested exactly
// that deep parses, renders back and copies; one level more is refused with a
// frame pointing at the first level too many; and text nested as deep as the
// metadata limit (262,144 bytes) allows is refused the same way, by the
// library and by toml-decode, without running out of stack.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support.hpp"

using namespace tomledit;

namespace {

const std::string kTooDeep = "too deeply nested: more than 128 levels of tables, arrays and dotted keys";
constexpr std::size_t kMetadataLimit = 262144;

std::string repeat(std::string_view unit, std::size_t times) {
  std::string s;
  s.reserve(unit.size() * times);
  for (std::size_t k = 0; k < times; ++k) s += unit;
  return s;
}

// "a.a.a" with `parts` parts.
std::string dotted(std::size_t parts) { return "a" + repeat(".a", parts - 1); }

struct DepthCase {
  const char* name;
  // A document whose deepest table, inline table or array sits at `levels`.
  std::string (*make)(std::size_t levels);
  // Where the refusal of make(kMaxDepth + 1) points.
  std::size_t line, column;
};

const DepthCase kCases[] = {
    {"arrays", [](std::size_t n) { return "x = " + repeat("[", n) + repeat("]", n) + "\n"; }, 1, 4 + kMaxDepth + 1},
    {"inline tables", [](std::size_t n) { return "x = " + repeat("{a = ", n) + "1" + repeat("}", n) + "\n"; }, 1,
     4 + 5 * kMaxDepth + 1},
    {"arrays of inline tables",
     [](std::size_t n) {
       std::string open = repeat("[{a = ", n / 2), close = repeat("}]", n / 2);
       if (n % 2) open += "[", close = "]" + close;
       return "x = " + open + "1" + close + "\n";
     },
     1, 4 + 6 * (kMaxDepth / 2) + 1},
    {"dotted key", [](std::size_t n) { return dotted(n + 1) + " = 1\n"; }, 1, 2 * (kMaxDepth + 1) + 1},
    {"dotted key in an inline table",
     [](std::size_t n) { return "x = { " + dotted(n) + " = 1 }\n"; }, 1, 6 + 2 * kMaxDepth + 1},
    {"table header", [](std::size_t n) { return "[" + dotted(n) + "]\n"; }, 1, 1 + 2 * kMaxDepth + 1},
    {"array of tables header", [](std::size_t n) { return "[[" + dotted(n) + "]]\n"; }, 1, 2 + 2 * kMaxDepth + 1},
    {"dotted key below a header",
     [](std::size_t n) { return "[" + dotted(n / 2) + "]\n" + dotted(n - n / 2 + 1) + " = 1\n"; }, 2,
     2 * (kMaxDepth - kMaxDepth / 2 + 1) + 1},
    {"arrays below a dotted key below a header",
     [](std::size_t n) { return "[" + dotted(n / 2) + "]\nk." + dotted(n - n / 2 - 2) + " = [[]]\n"; }, 2,
     2 * (kMaxDepth + 1 - kMaxDepth / 2 - 2) + 6},
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

// Level of the deepest table, inline table or array below `t`.
std::size_t depth_below(const TableLike& t);
std::size_t depth_of(const Value& v) {
  if (const Array* a = v.as_array()) {
    std::size_t d = 0;
    for (const Value& e : a->values()) d = std::max(d, depth_of(e));
    return d + 1;
  }
  if (const InlineTable* t = v.as_inline_table()) return depth_below(*t) + 1;
  return 0;
}
std::size_t depth_below(const TableLike& t) {
  std::size_t d = 0;
  for (const Entry& e : t.entries()) {
    if (const Value* v = e.item.as_value()) d = std::max(d, depth_of(*v));
    else if (const Table* sub = e.item.as_table()) d = std::max(d, depth_below(*sub) + 1);
    else if (const ArrayOfTables* a = e.item.as_array_of_tables())
      for (const Table& elem : a->tables()) d = std::max(d, depth_below(elem) + 1);
  }
  return d;
}

const ParseError* refusal(const std::variant<Document, ParseError>& r) { return std::get_if<ParseError>(&r); }

// The deepest document of this kind within the metadata limit.
std::string deepest_within_limit(const DepthCase& c) {
  std::size_t per_thousand = c.make(2000).size() - c.make(1000).size();
  std::string text = c.make((kMetadataLimit - 256) * 1000 / per_thousand);
  EXPECT_LE(text.size(), kMetadataLimit);
  EXPECT_GT(text.size(), kMetadataLimit - 1024);
  return text;
}

class Depth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(Depth, AtTheLimitParsesRendersAndCopies) {
  const DepthCase& c = GetParam();
  const std::string text = c.make(kMaxDepth);
  auto r = Document::parse(text);
  ASSERT_EQ(refusal(r), nullptr) << refusal(r)->message();
  const Document& doc = std::get<Document>(r);
  EXPECT_EQ(depth_below(doc.root()), kMaxDepth);
  EXPECT_EQ(doc.render(), text);
  Document copy = doc;
  EXPECT_EQ(copy.render(), text);
}

TEST_P(Depth, OneLevelMoreIsRefusedWhereItStarts) {
  const DepthCase& c = GetParam();
  auto r = Document::parse(c.make(kMaxDepth + 1));
  const ParseError* e = refusal(r);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->reason, kTooDeep);
  EXPECT_EQ(e->line, c.line);
  EXPECT_EQ(e->column, c.column);
  EXPECT_EQ(e->message().rfind("TOML parse error at line " + std::to_string(c.line) + ", column " +
                                   std::to_string(c.column) + "\n",
                               0),
            0u);
}

TEST_P(Depth, AsDeepAsTheMetadataLimitAllowsIsRefusedTheSameWay) {
  const DepthCase& c = GetParam();
  const std::string text = deepest_within_limit(c);
  auto r = Document::parse(text);
  const ParseError* e = refusal(r);
  ASSERT_NE(e, nullptr);
  // Below a header, the header itself is now the first thing too deep.
  EXPECT_EQ(e->reason, kTooDeep);
  EXPECT_EQ(e->message().rfind("TOML parse error at line ", 0), 0u);
  if (text.rfind("x = ", 0) == 0) {
    EXPECT_FALSE(parse_value(text.substr(4)).has_value());
  }
}

// The decoder tool on the same text: exit status 1 with the frame, no signal.
TEST_P(Depth, DecoderRefusesWithoutCrashing) {
  const DepthCase& c = GetParam();
  // Cases may run at once in separate processes: each gets its own file.
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) /
                                     ("tomledit-depth-" + std::to_string(::getpid()) + "-" + c.name + ".toml");
  std::ofstream(file, std::ios::binary) << deepest_within_limit(c);
  std::string cmd = std::string("'") + TOML_DECODE_PATH + "' < '" + file.string() + "' 2>&1 >/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  std::filesystem::remove(file);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(out.rfind("TOML parse error at line ", 0), 0u);
  ASSERT_GT(out.size(), kTooDeep.size());
  EXPECT_EQ(out.substr(out.size() - kTooDeep.size() - 1), kTooDeep + "\n");
}

std::string case_name(const ::testing::TestParamInfo<DepthCase>& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Depth, ::testing::ValuesIn(kCases), case_name);

}  // namespace
