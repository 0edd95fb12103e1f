// The payload's lines as the panel shows them and `tkfd info` prints them:
// which lines, in which order, in which tone; and the extraction's outcome.
#include "lib/payload_lines.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tuckfold;

// The three warnings are spelled out here instead of taken from the library, so a change of
// wording there fails the test.
constexpr const char* kHidden =
    "The payload's name holds invisible or unusual spacing characters; its real name is shown escaped.";
constexpr const char* kExecutable = "The payload is an executable file; the extracted copy will not be executable.";
constexpr const char* kOrigin = "This container arrived from elsewhere, and the payload will carry that.";

TEST(PayloadLines, EachLineInItsPlaceAndTone) {
  struct Case {
    const char* what;
    // Initialised by position below: name, application that opens it, reason it cannot be opened,
    // size in bytes, executable or not.
    PayloadDescription payload;
    bool origin_marked;
    // A line given without a tone has the default one; errors and warnings are named.
    std::vector<PayloadLine> lines;
  };
  // The sizes cover the wording at its edges: 0 and 1023 are "bytes", 1 is "byte", and 1024 is the
  // first to show a rounded unit with the exact count after it.
  const Case cases[] = {
      {"the size alone", {"a.txt", std::nullopt, std::nullopt, 0, false}, false, {{"0 bytes"}}},
      {"an application",
       {"a.txt", "Text Editor", std::nullopt, 1024, false},
       false,
       {{"1.0 KiB (1024 bytes)"}, {"Opens with Text Editor"}}},
      {"a payload this build cannot read",
       {"a.txt", std::nullopt, "it is encrypted", 1, false},
       false,
       {{"1 byte"}, {"Cannot be opened here: it is encrypted", Tone::Error}}},
      {"everything, warnings last and in order",
       {"run\u200B.sh", "Terminal", "it is encrypted", 1023, true},
       true,
       {{"1023 bytes"},
        {"Opens with Terminal"},
        {"Cannot be opened here: it is encrypted", Tone::Error},
        {kHidden, Tone::Warning},
        {kExecutable, Tone::Warning},
        {kOrigin, Tone::Warning}}},
      {"the origin note alone",
       {"a.txt", std::nullopt, std::nullopt, 5, false},
       true,
       {{"5 bytes"}, {kOrigin, Tone::Warning}}},
  };
  for (const Case& c : cases) EXPECT_EQ(payload_lines(c.payload, c.origin_marked), c.lines) << c.what;
}

// No line appears before a job has ended. Stopping is reported in the default tone, as the user's
// own choice, and only a failure has the error tone.
TEST(PayloadLines, OutcomeOfTheLastExtraction) {
  EXPECT_EQ(outcome_line({job::Idle{}}), std::nullopt);
  // The receiver moves into the running state, while the sender stays in scope to the end of the
  // test, so the job looks like one still at work.
  auto [sender, receiver] = OneShot<ExtractionJob>::make();
  auto control = std::make_shared<ExtractionControl>();
  EXPECT_EQ(outcome_line({job::Running{std::move(receiver), control, progress_of(control, 1)}}), std::nullopt);
  EXPECT_EQ(outcome_line({job::Stopped{}}), (PayloadLine{"Stopped. Nothing was left behind."}));
  EXPECT_EQ(outcome_line({job::Failed{"the disk is full"}}), (PayloadLine{"the disk is full", Tone::Error}));
  EXPECT_EQ(outcome_line({job::Extracted{"/tmp/out.txt"}}), (PayloadLine{"Extracted to /tmp/out.txt"}));
  // A destination is a name from the container: shown escaped.
  EXPECT_EQ(outcome_line({job::Extracted{"/tmp/back\\slash\u202Etxt.exe"}}),
            (PayloadLine{"Extracted to /tmp/back\\\\slash\\u{202E}txt.exe"}));
}

}  // namespace
