// Hostile metadata nested as deep as the metadata limit allows, or carrying
// terminal control characters, through the library and the real `tkfd`: a
// framed refusal every time, never a crash, nothing left behind; and metadata
// nested exactly to the depth limit is an ordinary conformant container.
#include <gtest/gtest.h>

#include "support.hpp"
#include "tkfd/metadata.hpp"
#include "zip_builder.hpp"

using namespace test;

namespace {

constexpr std::size_t kMetadataLimit = 262144;
const std::string kHead = "tuckfold_version = \"1.0\"\npayload.file = \"p.bin\"\n";
// Stops before the line number, because the position differs from case to case.
const std::string kNotToml = "\"tuckfold.metadata.toml\" is not a valid TOML document (SPEC 2.2): TOML parse error at line ";
const std::string kTooDeep = "too deeply nested: more than 128 levels of tables, arrays and dotted keys\n";

std::string repeat(std::string_view unit, std::size_t times) {
  std::string s;
  for (std::size_t k = 0; k < times; ++k) s += unit;
  return s;
}

// Metadata whose last line nests `body(levels)` as deep as fits in the limit.
struct Hostile {
  const char* name;
  std::string text;
  std::string reason;  // the frame's last line
};

// Whole levels only: the division rounds down, so the text never exceeds the limit. For arrays,
// 262144 less 48 for the head, 4 for `x = ` and 1 for the newline leaves 262091 bytes, which makes
// 131045 pairs of brackets with one byte to spare. `open` and `close` must not both be empty, or
// the division is by zero.
std::string fill(std::string_view open, std::string_view middle, std::string_view close, std::string_view prefix,
                 std::string_view suffix) {
  std::size_t room = kMetadataLimit - kHead.size() - prefix.size() - middle.size() - suffix.size();
  std::size_t levels = room / (open.size() + close.size());
  return kHead + std::string(prefix) + repeat(open, levels) + std::string(middle) + repeat(close, levels) +
         std::string(suffix);
}

const std::vector<Hostile>& hostile() {
  // Built once and shared by the tests, as most of these texts fill the whole limit. A dotted key
  // and a header have nothing to close, so `close` is empty and each level costs only the two
  // bytes of `a.`.
  static const std::vector<Hostile> cases = {
      {"arrays", fill("[", "", "]", "x = ", "\n"), kTooDeep},
      {"inline tables", fill("{a=", "1", "}", "x = ", "\n"), kTooDeep},
      {"mixed", fill("[{a=", "1", "}]", "x = ", "\n"), kTooDeep},
      {"dotted key", fill("a.", "a = 1", "", "", "\n"), kTooDeep},
      {"deep header", fill("a.", "a", "", "[", "]\n"), kTooDeep},
      {"control characters", kHead + "note = \"\x1b]0;owned\x07\x1b[2J\"\n",
       "control characters must be escaped in strings\n"},
  };
  return cases;
}

TEST(HostileMetadata, LibraryRefusesWithAFrame) {
  for (const Hostile& h : hostile()) {
    SCOPED_TRACE(h.name);
    // Keeps the case meaningful: text over the limit could be refused for its size and never reach
    // the nesting check.
    ASSERT_LE(h.text.size(), kMetadataLimit);
    auto parsed = tkfd::parse_metadata(h.text);
    ASSERT_FALSE(parsed.ok());
    const std::string message = parsed.error().message();
    EXPECT_EQ(message.rfind(kNotToml, 0), 0u);
    // Only the start and the end of the message are compared, since the line, column and excerpt
    // between them vary with the case.
    EXPECT_EQ(message.substr(message.size() - h.reason.size()), h.reason);
  }
}

TEST(HostileMetadata, TkfdRefusesWithoutCrashingOrLeavingFiles) {
  for (const Hostile& h : hostile()) {
    SCOPED_TRACE(h.name);
    TempDir dir;
    const std::string path = dir / "c.tkfd";
    // The hostile text is placed in the archive directly, because `save` is itself expected to
    // refuse it.
    write_file(path, build_zip({file_member("tuckfold.metadata.toml", h.text), file_member("p.bin", "x")}));
    write_file(dir / "new.bin", "new");
    write_file(dir / "hostile.toml", h.text);
    write_file(dir / "good.tkfd", simple_container("p.bin", "x"));
    const std::string tkfd = sh(TKFD_CLI_PATH);
    const std::string refusal = kNotToml;
    struct Run {
      std::string args;
      // Left empty where only the exit status and the absence of control bytes matter, as for
      // `extract`.
      std::string output_start;
    };
    // The runs share one directory, which works because each is expected to fail without changing
    // a file. Hostile metadata comes in both ways: inside a container, and as a separate file
    // given to `save`.
    const std::vector<Run> runs = {
        {" check " + sh(path), "not conformant: " + refusal},
        {" metadata " + sh(path), refusal},
        {" save " + sh(path) + " --payload " + sh(dir / "new.bin"), "Not saved: " + refusal},
        {" save " + sh(dir / "good.tkfd") + " --metadata " + sh(dir / "hostile.toml"), "Not saved: " + refusal},
        {" extract " + sh(path) + " " + sh(dir / "out.bin"), ""},
    };
    for (const Run& r : runs) {
      SCOPED_TRACE(r.args);
      std::string out;
      // Exactly 1 is expected, so a run that dies some other way fails here even if it printed the
      // right words.
      EXPECT_EQ(run(tkfd + r.args, &out), 1);
      EXPECT_EQ(out.rfind(r.output_start, 0), 0u) << out.substr(0, 200);
      if (!r.output_start.empty()) {
        // `reason` already ends in a newline and the command prints one more, hence the extra 1 in
        // the offset.
        EXPECT_EQ(out.substr(out.size() - h.reason.size() - 1), h.reason + "\n");
      }
      // What reaches the terminal carries no escape sequence from the file.
      EXPECT_EQ(out.find('\x1b'), std::string::npos);
      EXPECT_EQ(out.find('\x07'), std::string::npos);
    }
    // No `out.bin` from the failed extraction and no leftover from either failed save.
    EXPECT_EQ(list_dir(dir.path()), "c.tkfd good.tkfd hostile.toml new.bin");
    // Building the same container again must give the same bytes, which lets the comparison show
    // that the failed save did not touch it.
    EXPECT_EQ(read_file(dir / "good.tkfd"), simple_container("p.bin", "x"));
  }
}

TEST(HostileMetadata, ControlCharactersAreShownEscapedUnderTheirCarets) {
  auto parsed = tkfd::parse_metadata(kHead + "note = \"\x1b[2J\"\n");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message(), kNotToml +
                                          "3, column 9\n"
                                          "  |\n"
                                          "3 | note = \"\\u{001B}[2J\"\n"
                                          "  |         ^^^^^^^^\n"
                                          "control characters must be escaped in strings\n");
}

// Metadata nested to the depth limit, every kind at once, is conformant and
// is read, rewritten and saved like any other.
TEST(HostileMetadata, NestingToTheLimitIsAnOrdinaryContainer) {
  const std::size_t depth = tomledit::kMaxDepth;
  // The counts differ because the forms nest differently: `a` followed by `depth` times `.a` has
  // one segment more than there are tables, the last being the key, while every segment of the `h`
  // header is a table and so it has exactly `depth`. The header must stay last, since keys after
  // it would belong to its table.
  const std::string deep = kHead + "x = " + repeat("[", depth) + repeat("]", depth) + "\ny = " +
                           repeat("{a = ", depth) + "1" + repeat("}", depth) + "\n" + "a" + repeat(".a", depth) +
                           " = 1\n[" + "h" + repeat(".h", depth - 1) + "]\nk = 1\n";
  auto parsed = tkfd::parse_metadata(deep);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  auto renamed = tkfd::with_payload_file(parsed->document, "q.bin");
  ASSERT_TRUE(renamed.ok()) << renamed.error().message();
  // The 5 is the length of `p.bin`: everything before and after the old name must come back byte
  // for byte.
  EXPECT_EQ(*renamed, kHead.substr(0, kHead.find("p.bin")) + "q.bin" + deep.substr(kHead.find("p.bin") + 5));

  TempDir dir;
  const std::string path = dir / "c.tkfd";
  write_file(path, build_zip({file_member("tuckfold.metadata.toml", deep), file_member("p.bin", "x")}));
  write_file(dir / "new.bin", "new");
  const std::string tkfd = sh(TKFD_CLI_PATH);
  std::string out;
  EXPECT_EQ(run(tkfd + " check " + sh(path), &out), 0);
  EXPECT_EQ(out, "conformant\n");
  EXPECT_EQ(run(tkfd + " metadata " + sh(path), &out), 0);
  EXPECT_EQ(out, deep);
  EXPECT_EQ(run(tkfd + " save " + sh(path) + " --payload " + sh(dir / "new.bin"), &out), 0);
  EXPECT_EQ(out, "Saved.\n");
  EXPECT_EQ(run(tkfd + " metadata " + sh(path), &out), 0);
  // Saving a new payload also renames it in the metadata, to the file name without its directory.
  // The expected text is made from the document parsed at the start, which still names `p.bin`.
  EXPECT_EQ(out, *tkfd::with_payload_file(parsed->document, "new.bin"));
}

}  // namespace
