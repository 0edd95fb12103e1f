// The real tuckfold-desktop under Xvfb: its window's identity, that it
// draws the characters of a name, and how it ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "lib/document.hpp"
#include "support.hpp"
#include "zip_builder.hpp"

namespace {

const std::string kBinary = TUCKFOLD_DESKTOP_PATH;

// The windows of this test program remember their size in a state folder of
// its own, never in one another test reads.
[[maybe_unused]] const bool kOwnStateFolder = [] {
  static const test::TempDir state;
  return ::setenv("XDG_STATE_HOME", state.path().c_str(), 1) == 0;
}();
const std::string kScript = std::string(E2E_DIR) + "/show_window.sh";

struct Shown {
  std::string xprop, xwininfo, title, stderr_text, status, failure, screenshot;
};

// Shows the window for `args` on a fresh Xvfb screen of `screen` pixels,
// then ends it by `how`. The window remembers its size in a state folder of
// its own.
Shown show(const test::TempDir& dir, const std::string& name, const std::string& how,
           const std::vector<std::string>& args, const std::string& screen = "1024x768") {
  const std::string out = dir / name;
  test::run("mkdir -p " + test::sh(out));
  std::string command = "env XDG_STATE_HOME=" + test::sh(out + "/state") + " " + test::on_fresh_screen(screen) + test::sh(kScript) + " " + test::sh(kBinary) + " " + test::sh(out) + " " + how;
  for (const std::string& a : args) command += " " + test::sh(a);
  std::string output;
  test::run(command, &output);
  auto read = [&](const char* file) { return test::exists(out + "/" + file) ? test::read_file(out + "/" + file) : ""; };
  return {read("xprop"), read("xwininfo"), read("title"), read("stderr"), read("status"), read("failure") + output,
          out + "/screen.png"};
}

// How many pixels differ between two screenshots.
long differing_pixels(const std::string& a, const std::string& b) {
  std::string output;
  test::run("compare -metric AE " + test::sh(a) + " " + test::sh(b) + " null: 2>&1", &output);
  return std::atol(output.c_str());
}

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have("Xvfb") || !test::have("import") || !test::have("xprop")) GTEST_SKIP() << "needs Xvfb tools";
  }
  test::TempDir dir_;
};

TEST_F(RealWindow, ShowsTheContainerFromTheCommandLineAndEndsOnClose) {
  const std::string path = dir_ / "caf\u00e9\u2026.tkfd";
  test::write_file(path, test::simple_container());
  const Shown shown = show(dir_, "named", "close", {path, "ignored second argument"});
  ASSERT_EQ(shown.failure, "");
  EXPECT_NE(shown.xprop.find("WM_CLASS(STRING) = \"tuckfold-desktop\", \"tuckfold-desktop\""), std::string::npos)
      << shown.xprop;
  // The title names the container; the welcome view's is the program's name.
  EXPECT_EQ(shown.title, "caf\u00e9\u2026.tkfd \u2014 Tuckfold\n");
  EXPECT_NE(shown.xwininfo.find("Width: 900"), std::string::npos) << shown.xwininfo;
  EXPECT_NE(shown.xwininfo.find("Height: 640"), std::string::npos) << shown.xwininfo;
  EXPECT_EQ(shown.status, "0\n");
  EXPECT_EQ(shown.stderr_text, "");

  // The same window for a name whose accented letter and ellipsis are what a
  // font without those glyphs would draw: the pictures must differ.
  const std::string missing = dir_ / "caf\uFFFD\uFFFD.tkfd";
  test::write_file(missing, test::simple_container());
  const Shown fallback = show(dir_, "fallback", "term", {missing});
  ASSERT_EQ(fallback.failure, "");
  EXPECT_GT(differing_pixels(shown.screenshot, fallback.screenshot), 20);
}

// The window's place and size as xwininfo reports them.
struct Place {
  int x = -1, y = -1, width = -1, height = -1;
};
Place place_of(const std::string& xwininfo) {
  const auto number = [&](const std::string& label) {
    const size_t at = xwininfo.find(label);
    return at == std::string::npos ? -1 : std::atoi(xwininfo.c_str() + at + label.size());
  };
  return {number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"), number("Height:")};
}

// On a screen smaller than its first size the window is made to fit, whole.
TEST_F(RealWindow, FitsInsideASmallScreen) {
  const Shown shown = show(dir_, "small", "close", {}, "800x600");
  ASSERT_EQ(shown.failure, "");
  const Place place = place_of(shown.xwininfo);
  EXPECT_GE(place.x, 0) << shown.xwininfo;
  EXPECT_GE(place.y, 0) << shown.xwininfo;
  EXPECT_GT(place.width, 0) << shown.xwininfo;
  EXPECT_LE(place.x + place.width, 800) << shown.xwininfo;
  EXPECT_LE(place.y + place.height, 600) << shown.xwininfo;
  EXPECT_EQ(shown.status, "0\n");
  // Closed, it remembers its size in points.
  EXPECT_EQ(test::read_file(dir_ / "small/state/tuckfold-desktop/window-size"),
            std::to_string(place.width) + " " + std::to_string(place.height));
}

// Text shaped in the real window, with the faces setup installs. Each value
// is shown alone, in the same file, so that only its field differs from the
// window with the value empty.
class ShapedRealWindow : public RealWindow {
 protected:
  struct Field {
    std::string failure, screenshot;
    int width = 0;               // of the value's ink
    std::string region;          // WxH+X+Y of it
    std::vector<long> focused;   // width of what differs from unfocused, shot by shot
    long typed = 0;              // pixels changed by typing a letter
  };
  void SetUp() override {
    RealWindow::SetUp();
    if (IsSkipped()) return;
    if (!test::have("xdotool") || !test::have("compare")) GTEST_SKIP() << "needs xdotool and ImageMagick";
    empty_ = show_value("empty", "", false).screenshot;
  }
  Field show_value(const std::string& name, const std::string& value, bool click) {
    const std::string doc = dir_ / "v.tkfd";
    test::write_file(doc, test::build_zip({test::file_member("tuckfold.metadata.toml",
                                                             test::metadata_text("p.txt") + "\n[extra]\nv = \"" +
                                                                 value + "\"\n"),
                                           test::file_member("p.txt", "payload\n")}));
    const std::string out = dir_ / name;
    test::run("mkdir -p " + test::sh(out));
    std::string output;
    test::run("timeout 300 " + test::on_fresh_screen("1000x700") + test::sh(std::string(E2E_DIR) + "/shaped_field.sh") +
                  " " + test::sh(kBinary) + " " + test::sh(out) + " " + test::sh(doc) + " " +
                  test::sh(empty_) + " " + (click ? "yes" : "no"),
              &output);
    auto read = [&](const char* file) { return test::exists(out + "/" + file) ? test::read_file(out + "/" + file) : ""; };
    Field field;
    field.failure = read("failure") + output;
    EXPECT_EQ(read("status"), "0\n") << name;
    EXPECT_EQ(read("stderr"), "") << name;
    field.screenshot = out + "/screen.png";
    field.region = read("ink");
    field.width = std::atoi(field.region.c_str());
    std::istringstream counts(read("focused"));
    for (long n; counts >> n;) field.focused.push_back(n);
    field.typed = std::atol(read("typed").c_str());
    return field;
  }
  // Pixels of the value's ink in warm colours (red, gold): a flag, not
  // letters in the text's grey on the field's blue.
  static long warm_pixels(const Field& field) {
    std::string output;
    test::run("convert " + test::sh(field.screenshot) + " -crop " + test::sh(field.region) +
                  " +repage -fx '(r>0.6&&b<0.35)?1:0' -format '%[fx:mean*w*h]' info:",
              &output);
    return std::lround(std::atof(output.c_str()));
  }
  std::string empty_;
};

TEST_F(ShapedRealWindow, ScriptsAndEmojiAreDrawnShapedFocusedOrNot) {
  // Arabic and the family look the same focused as not, but for the caret,
  // a line; typing then shows the field had the keyboard.
  for (const std::string& value : {std::string("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"),
                                   std::string("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466")}) {
    SCOPED_TRACE(value);
    const Field field = show_value("focus", value, true);
    ASSERT_EQ(field.failure, "");
    ASSERT_GT(field.width, 0) << "the value is drawn";
    ASSERT_FALSE(field.focused.empty());
    EXPECT_LE(*std::max_element(field.focused.begin(), field.focused.end()), 2) << "the same pixels but the caret";
    EXPECT_GT(field.typed, 0) << "focused";
  }

  // The family is one glyph: as wide as a single emoji, not four.
  const Field family = show_value("family", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", false);
  const Field one = show_value("one", "\U0001F44B", false);
  ASSERT_GT(one.width, 0);
  EXPECT_GE(family.width, one.width * 2 / 3);
  EXPECT_LE(family.width, one.width * 3 / 2);

  // A flag, not the letters D and E.
  const Field flag = show_value("flag", "\U0001F1E9\U0001F1EA", false);
  const Field letters = show_value("letters", "DE", false);
  EXPECT_GT(warm_pixels(flag), 10);
  EXPECT_EQ(warm_pixels(letters), 0);

  // Hangul in its own glyphs, not the replacement character.
  const Field hangul = show_value("hangul", "\uD55C\uAD6D\uC5B4", false);
  const Field replaced = show_value("replaced", "\uFFFD\uFFFD\uFFFD", false);
  EXPECT_GT(differing_pixels(hangul.screenshot, replaced.screenshot), 50);
}

TEST_F(RealWindow, EndsWithStatusZeroOnSigterm) {
  const Shown shown = show(dir_, "welcome", "term", {});
  ASSERT_EQ(shown.failure, "");
  EXPECT_EQ(shown.title, "Tuckfold\n");
  EXPECT_EQ(shown.status, "0\n");
}

// "Open" has keyboard focus on a freshly opened container: Enter extracts the
// payload and hands it to the desktop's launcher, here a stand-in that keeps
// a copy of what it was given.
TEST_F(RealWindow, EnterOpensThePayloadWithTheLauncher) {
  if (!test::have("xdotool")) GTEST_SKIP() << "needs xdotool";
  const std::string path = dir_ / "c.tkfd";
  test::write_file(path, test::simple_container("notes.txt", "the payload's bytes\n"));
  test::run("mkdir -p " + test::sh(dir_ / "bin"));
  const std::string launcher = dir_ / "bin/xdg-open";
  test::write_file(launcher, "#!/bin/sh\ncp \"$1\" " + test::sh(dir_ / "launched") + "\n");
  ::chmod(launcher.c_str(), 0755);
  const std::string driver = dir_ / "drive.sh";
  test::write_file(driver,
                   "program=$1; file=$2; bin=$3; record=$4\n"
                   "PATH=\"$bin:$PATH\" \"$program\" \"$file\" & pid=$!\n"
                   "wid=$(timeout 30 xdotool search --sync --onlyvisible --class tuckfold-desktop | head -1)\n"
                   "sleep 1\n"
                   "xdotool key --window \"$wid\" Return\n"
                   "for i in $(seq 600); do [ -s \"$record\" ] && break; sleep 0.1; done\n"
                   "kill $pid; wait $pid\n");
  std::string output;
  test::run("timeout 180 " + test::on_fresh_screen("1000x700") + "sh " + test::sh(driver) + " " + test::sh(kBinary) +
                " " + test::sh(path) + " " + test::sh(dir_ / "bin") + " " + test::sh(dir_ / "launched"),
            &output);
  ASSERT_TRUE(test::exists(dir_ / "launched")) << output;
  EXPECT_EQ(test::read_file(dir_ / "launched"), "the payload's bytes\n");
}

// The pointer moved onto "Open a tuckfold…" (by XTEST, as xdotool does)
// shows its hint below it, also while "Open" has keyboard focus; moved away,
// the hint goes. Screenshots of the strip under the top bar's buttons.
TEST_F(RealWindow, APointerMovedOntoAButtonShowsItsHint) {
  if (!test::have("xdotool") || !test::have("compare")) GTEST_SKIP() << "needs xdotool and ImageMagick";
  const std::string path = dir_ / "c.tkfd";
  test::write_file(path, test::simple_container());
  const std::string driver = dir_ / "drive.sh";
  test::write_file(driver,
                   "program=$1; file=$2; out=$3\n"
                   "XDG_DATA_HOME=/nonexistent XDG_DATA_DIRS=/nonexistent \"$program\" \"$file\" & pid=$!\n"
                   "wid=$(timeout 60 xdotool search --sync --onlyvisible --class tuckfold-desktop | head -1)\n"
                   "eval $(xdotool getwindowgeometry --shell \"$wid\")\n"
                   "shot() { import -window root -crop \"360x40+$((X + 20))+$((Y + 44))\" +repage \"$out/$1.png\"; }\n"
                   "differ() { [ \"$(compare -metric AE \"$out/$1.png\" \"$out/$2.png\" null: 2>&1)\" != 0 ]; }\n"
                   // Settled: two screenshots a moment apart agree.
                   "shot before\n"
                   "for i in $(seq 300); do sleep 0.2; shot again; differ before again || break; mv \"$out/again.png\" \"$out/before.png\"; done\n"
                   "xdotool mousemove $((X + 60)) $((Y + 26))\n"
                   "for i in $(seq 300); do sleep 0.2; shot hovered; differ before hovered && break; done\n"
                   "xdotool mousemove $((X + 700)) $((Y + 600))\n"
                   "for i in $(seq 300); do sleep 0.2; shot left; differ before left || break; done\n"
                   "kill $pid; wait $pid\n");
  std::string output;
  test::run("timeout 240 " + test::on_fresh_screen("1024x768") + "sh " + test::sh(driver) + " " + test::sh(kBinary) +
                " " + test::sh(path) + " " + test::sh(dir_.path()),
            &output);
  ASSERT_TRUE(test::exists(dir_ / "left.png")) << output;
  EXPECT_GT(differing_pixels(dir_ / "before.png", dir_ / "hovered.png"), 200) << "no hint under the pointer";
  EXPECT_EQ(differing_pixels(dir_ / "before.png", dir_ / "left.png"), 0) << "the hint stays after the pointer left";
}

// The window closed while "Extract…" writes a large payload: the program
// stops the extraction and removes its half-written file before it ends.
// The file chooser is a stand-in zenity that answers with the destination.
TEST_F(RealWindow, ClosedDuringExtractLeavesNoStagedFile) {
  if (!test::have("xdotool")) GTEST_SKIP() << "needs xdotool";
  const std::string path = dir_ / "big.tkfd";
  // Zeros inflate fast, but seldom this many before the window is closed:
  // the driver closes it as soon as the staged file holds part of them.
  constexpr uint32_t kSize = 3u << 30;
  test::write_file(path, test::build_zip({test::file_member("tuckfold.metadata.toml",
                                                             test::metadata_text("zeros.bin")),
                                          test::deflated_zeros_member("zeros.bin", kSize)}));
  test::run("mkdir -p " + test::sh(dir_ / "bin") + " " + test::sh(dir_ / "dest"));
  const std::string chooser = dir_ / "bin/zenity";
  test::write_file(chooser, "#!/bin/sh\necho " + test::sh(dir_ / "dest/out.bin") + "\n");
  ::chmod(chooser.c_str(), 0755);
  const std::string driver = dir_ / "drive.sh";
  test::write_file(driver,
                   "program=$1; file=$2; bin=$3; dest=$4; close=$5\n"
                   "PATH=\"$bin:$PATH\" \"$program\" \"$file\" & pid=$!\n"
                   "wid=$(timeout 60 xdotool search --sync --onlyvisible --class tuckfold-desktop | head -1)\n"
                   "sleep 1\n"
                   // From the focused "Open" to "Extract…" beside it.
                   "xdotool key --window \"$wid\" Right\n"
                   "sleep 0.5\n"
                   "xdotool key --window \"$wid\" Return\n"
                   "staged=\n"
                   "for i in $(seq 600); do\n"
                   // Named, or unnamed and held open by the program.
                   "  for f in \"$dest\"/.tmp*; do [ -s \"$f\" ] && staged=yes; done\n"
                   "  for f in /proc/$pid/fd/*; do case $(readlink \"$f\") in \"$dest\"/'#'*' (deleted)') "
                   "[ -s \"$f\" ] && staged=yes;; esac; done\n"
                   "  [ -n \"$staged\" ] && break; sleep 0.1\n"
                   "done\n"
                   "echo \"staged $staged\"\n"
                   "/usr/bin/python3 \"$close\" \"$wid\"\n"
                   "wait $pid; echo \"status $?\"\n");
  std::string output;
  test::run("timeout 120 " + test::on_fresh_screen("1000x700") + "sh " + test::sh(driver) + " " + test::sh(kBinary) +
                " " + test::sh(path) + " " + test::sh(dir_ / "bin") + " " + test::sh(dir_ / "dest") + " " +
                test::sh(std::string(E2E_DIR) + "/close_window.py"),
            &output);
  EXPECT_NE(output.find("staged yes\n"), std::string::npos) << output;
  EXPECT_NE(output.find("status 0\n"), std::string::npos) << output;
  // Never a half-written file: none at all, or (on a machine fast enough to
  // finish before the close arrives) the whole payload in place.
  const std::string left = test::list_dir(dir_ / "dest");
  if (left == "out.bin") {
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "dest/out.bin").c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), kSize) << "the extraction finished before the close";
  } else {
    EXPECT_EQ(left, "");
  }
}

// The real program under Xvfb: a value typed into the editor is saved, and
// the saved container reads back with exactly that change.
TEST(EndToEnd, ValueEditedInTheWindowIsSaved) {
  for (const char* tool : {"Xvfb", "xdotool"}) {
    if (!test::have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string program = kBinary;

  test::TempDir dir;
  const std::string path = dir / "c.tkfd";
  const std::string before = "tuckfold_version = \"1.0\"\ntitle = \"old\" # the title\n\n[payload]\nfile = \"hello.txt\"\n";
  test::write_file(path, test::build_zip({test::file_member("tuckfold.metadata.toml", before),
                                          test::file_member("hello.txt", "hello\n")}));
  // Window-relative places of the title's value field and of "Save" in the
  // 900 x 640 window at scale 1, where the pointer really is (the window
  // reads it from its own motion events); the save replaces the file, so
  // its inode changes when it is done.
  const std::string driver = dir / "drive.sh";
  test::write_file(driver,
                   "program=$1; file=$2\n"
                   // No desktop file types, so no "Opens with" line moves the editor down.
                   "XDG_DATA_HOME=/nonexistent XDG_DATA_DIRS=/nonexistent \"$program\" \"$file\" & pid=$!\n"
                   "inode=$(stat -c %i \"$file\")\n"
                   "wid=$(timeout 30 xdotool search --sync --onlyvisible --class tuckfold-desktop | head -1)\n"
                   "sleep 1\n"
                   "xdotool mousemove --window \"$wid\" 358 254 click 1\n"
                   "sleep 0.3\n"
                   // ImGui sees the keys that are down when a frame starts,
                   // so a chord is held over a few frames.
                   "xdotool keydown --window \"$wid\" ctrl a; sleep 0.3; xdotool keyup --window \"$wid\" a ctrl\n"
                   "xdotool type --window \"$wid\" 'new title'\n"
                   "xdotool key --window \"$wid\" Return\n"
                   "sleep 0.3\n"
                   "xdotool mousemove --window \"$wid\" 133 26 click 1\n"
                   "for i in $(seq 600); do [ \"$(stat -c %i \"$file\")\" != \"$inode\" ] && break; sleep 0.1; done\n"
                   "kill $pid; wait $pid\n");
  std::string output;
  test::run("timeout 180 " + test::on_fresh_screen("1024x768") + "sh " + test::sh(driver) + " " + test::sh(program) +
                " " + test::sh(path),
            &output);
  const tuckfold::Document saved = tuckfold::open_document(path);
  ASSERT_TRUE(saved.baseline.has_value()) << output;
  EXPECT_EQ(*saved.baseline,
            "tuckfold_version = \"1.0\"\ntitle = \"new title\" # the title\n\n[payload]\nfile = \"hello.txt\"\n")
      << output;
  EXPECT_EQ(tuckfold::check_line(saved.check), "conformant");
}

// Exactly one line on standard error, naming what was tried: no library
// speaks first, and a set DISPLAY is not asked for again.
TEST(NoDisplay, SaysOneErrorLineAndExitsOne) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=",
       "Error: no display server to show the window on (set DISPLAY or WAYLAND_DISPLAY)\n"},
      {"env -u XDG_RUNTIME_DIR -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:97",
       "Error: no display server answers at DISPLAY=:97\n"},
      {"env -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER DISPLAY=:97 WAYLAND_DISPLAY=wayland-97",
       "Error: no display server answers at WAYLAND_DISPLAY=wayland-97 or DISPLAY=:97\n"},
  };
  for (const auto& [environment, expected] : cases) {
    SCOPED_TRACE(environment);
    std::string output;
    // Only what the program says on standard error is kept.
    const int status = test::run("(" + environment + " " + test::sh(kBinary) + " 2>&1 >/dev/null)", &output);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, expected);
  }
}

}  // namespace
