// The desktop colour scheme against a stand-in portal on a private bus: the
// start-up read, the follower, and the window's look through the frame step.
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "desktop/app.hpp"
#include "desktop/desktop_services.hpp"
#include "desktop/theme.hpp"
#include "desktop/window_wake.hpp"
#include "frame_harness.hpp"
#include "platform/colour_scheme.hpp"
#include "private_bus.hpp"

namespace {

using namespace std::chrono_literals;
using tuckfold::platform::SchemeChoice;
using Clock = std::chrono::steady_clock;

constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColourScheme = "color-scheme";

// Counts the live threads of this process: Linux keeps one directory per thread under
// /proc/self/task. A test compares the count before and after to see that a thread has ended.
size_t thread_count() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                           std::filesystem::directory_iterator()));
}

// Waits, bounded, for `done`.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 5000ms) {
  // The steady clock keeps the limit right when the system time is changed meanwhile.
  const auto end = Clock::now() + limit;
  while (!done()) {
    // The limit is looked at only after `done` has said no, so `done` runs at least once, and a
    // condition that is met late, but before the next look, still passes.
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A setting whose number and text both say 1, the value for dark, so that only its D-Bus type ("i"
// signed, "s" string) can be the reason it is not taken. `variants` is how many variants wrap it.
test::SettingValue other_type(const std::string& type, int variants) {
  test::SettingValue value;
  value.type = type;
  value.number = 1;
  value.text = "1";
  value.variants = variants;
  return value;
}

// Each test gets a bus of its own, and SetUp points the process at it. Tests that put another bus
// address in the environment rely on the next SetUp to replace it.
class ColourScheme : public ::testing::Test {
 protected:
  void SetUp() override { bus_.use(); }
  test::PrivateBus bus_;
};

TEST_F(ColourScheme, StartUpReadDecodesOnlyUnsignedIntegers) {
  test::StandInPortal portal(bus_.address());
  struct Case {
    const char* what;
    std::optional<test::SettingValue> value;
    SchemeChoice expected;
  };
  // The rows fix three rules: up to three variants are unwrapped and a fourth is not; among
  // unsigned numbers 1 is dark and the others tried are light; another type or an error gives
  // Neither, which is not the same as light.
  const Case cases[] = {
      {"1 in the reply's own variant", test::scheme(1, 1), SchemeChoice::Dark},
      {"1 wrapped twice, as the portal sends it", test::scheme(1, 2), SchemeChoice::Dark},
      {"1 wrapped three times", test::scheme(1, 3), SchemeChoice::Dark},
      {"1 wrapped four times", test::scheme(1, 4), SchemeChoice::Neither},
      {"0, no preference", test::scheme(0, 2), SchemeChoice::Light},
      {"2, light", test::scheme(2, 2), SchemeChoice::Light},
      {"7, unknown", test::scheme(7, 2), SchemeChoice::Light},
      {"a signed integer 1", other_type("i", 2), SchemeChoice::Neither},
      {"a string", other_type("s", 2), SchemeChoice::Neither},
      {"an error reply", std::nullopt, SchemeChoice::Neither},
  };
  for (const Case& c : cases) {
    portal.set_read_value(c.value);
    EXPECT_EQ(tuckfold::platform::read_colour_scheme(), c.expected) << c.what;
  }
}

TEST_F(ColourScheme, StartUpReadWithoutPortalOrBusIsQuick) {
  // One clock covers both reads, so together they must take less than a second.
  const auto started = Clock::now();
  EXPECT_EQ(tuckfold::platform::read_colour_scheme(), SchemeChoice::Neither) << "no portal on the bus";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  EXPECT_EQ(tuckfold::platform::read_colour_scheme(), SchemeChoice::Neither) << "no bus";
  EXPECT_LT(Clock::now() - started, 1s);
}

TEST_F(ColourScheme, StartUpReadGivesUpOnABusThatNeverAnswers) {
  // A socket that takes connections and never says a word.
  test::TempDir dir;
  const std::string path = dir / "silent";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because the path needs a terminating zero within sun_path; the zeroed `address`
  // supplies it after the copy.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Nothing ever calls accept: the kernel completes connections into the backlog by itself, so the
  // client connects and then waits for a greeting that never comes.
  ASSERT_EQ(::listen(listener, 8), 0);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  const auto started = Clock::now();
  EXPECT_EQ(tuckfold::platform::read_colour_scheme(300ms), SchemeChoice::Neither);
  // Well above the 300 ms asked for, to leave room for a busy machine, yet low enough to show that
  // the given limit ended the wait.
  EXPECT_LT(Clock::now() - started, 1500ms);
  ::close(listener);
}

TEST_F(ColourScheme, WithoutABusNoFollowerIsLeftRunning) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  // Taken before the follower starts, so that a return to this number means its thread has gone.
  const size_t before = thread_count();
  std::atomic<int> calls{0};
  tuckfold::platform::start_colour_scheme_follower([&](SchemeChoice) { ++calls; });
  EXPECT_TRUE(eventually([&] { return thread_count() == before; }, 2000ms));
  EXPECT_EQ(calls, 0);
}

TEST_F(ColourScheme, FollowerAppliesOnlyColourSchemeChanges) {
  test::StandInPortal portal(bus_.address());
  std::mutex mutex;
  std::vector<SchemeChoice> seen;
  // The callback runs on the follower's thread while the test reads `seen` on its own, so both
  // sides take `mutex`.
  tuckfold::platform::start_colour_scheme_follower([&](SchemeChoice choice) {
    std::lock_guard lock(mutex);
    seen.push_back(choice);
  });
  const auto count = [&] {
    std::lock_guard lock(mutex);
    return seen.size();
  };
  // The follower subscribes on its own thread; probe until it listens.
  ASSERT_TRUE(eventually([&] {
    // A signal sent before the subscription is lost, not kept, hence a new one at each try.
    portal.emit_setting_changed(kAppearance, kColourScheme, test::scheme(1));
    std::this_thread::sleep_for(20ms);
    return count() > 0;
  }));
  // Several probes may have been sent before the first was counted. This lets the late ones arrive
  // before `seen` is cleared; otherwise their Dark entries would mix with the results below.
  std::this_thread::sleep_for(100ms);
  {
    std::lock_guard lock(mutex);
    seen.clear();
  }

  struct Case {
    std::string name_space, key;
    test::SettingValue value;
  };
  // Four of the nine count: the first and the last three. They alternate between light and dark,
  // so a lost signal or one wrongly taken shows in the sequence. The last is a valid one, so once
  // it has arrived the signals before it have been dealt with.
  const Case signals[] = {
      {kAppearance, kColourScheme, test::scheme(2)},               // light
      {kAppearance, "accent-color", test::scheme(1)},              // another key
      {"org.gnome.desktop.interface", kColourScheme, test::scheme(1)},  // another namespace
      {kAppearance, kColourScheme, other_type("i", 1)},            // signed
      {kAppearance, kColourScheme, other_type("s", 1)},            // text
      {kAppearance, kColourScheme, test::scheme(1, 4)},            // wrapped too deep
      {kAppearance, kColourScheme, test::scheme(1, 3)},            // dark
      {kAppearance, kColourScheme, test::scheme(0, 2)},            // no preference: light
      {kAppearance, kColourScheme, test::scheme(1, 2)},            // dark, the last
  };
  for (const Case& s : signals) portal.emit_setting_changed(s.name_space, s.key, s.value);
  ASSERT_TRUE(eventually([&] { return count() >= 4; }));
  // Time for a surplus call to show up; stopping at the fourth would miss it.
  std::this_thread::sleep_for(100ms);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, (std::vector<SchemeChoice>{SchemeChoice::Light, SchemeChoice::Dark, SchemeChoice::Light,
                                             SchemeChoice::Dark}));
}

// The window as a user sees it: the start-up read sets the first frame's
// look, and a signal changes it with no input at all.
TEST_F(ColourScheme, WindowStartsDarkAndFollowsTheDesktop) {
  test::StandInPortal portal(bus_.address());
  portal.set_read_value(test::scheme(1, 2));
  // The waker is a plain function, so what it counts is too.
  static std::atomic<int> wakes;
  // Being static, the counter keeps its value when the test is repeated in one process.
  wakes = 0;
  tuckfold::ui::set_waker([] { ++wakes; });

  test::FrameHarness harness;
  // Light before start-up, so that only the portal's answer can make it dark.
  tuckfold::ui::request_theme(tuckfold::ui::Theme::Light);
  tuckfold::ui::apply_requested_theme();
  tuckfold::AppState state;
  const tuckfold::Services services = tuckfold::desktop_services();
  tuckfold::start_desktop_followers();
  const auto body = [&] {
    // The theme goes first, so that a requested change shows in the very frame that applies it.
    tuckfold::ui::apply_requested_theme();
    tuckfold::update_frame(state, services);
  };
  // The red part of the background colour, 0 to 1, stands for its brightness.
  const auto window_brightness = [] { return ImGui::GetStyleColorVec4(ImGuiCol_WindowBg).x; };
  harness.settle(body);
  EXPECT_TRUE(tuckfold::ui::dark_mode());
  EXPECT_LT(window_brightness(), 0.3f);

  // Wait until the follower listens: it wakes the window for each signal.
  ASSERT_TRUE(eventually([&] {
    portal.emit_setting_changed(kAppearance, kColourScheme, test::scheme(1));
    std::this_thread::sleep_for(20ms);
    return wakes > 0;
  }));
  harness.settle(body);
  const int before = wakes;
  portal.emit_setting_changed(kAppearance, kColourScheme, test::scheme(2));
  ASSERT_TRUE(eventually([&] { return wakes > before; })) << "the follower wakes the idle window";
  // A single frame must be enough, since the waker is called for a look that is already requested.
  harness.frame(body);
  EXPECT_FALSE(tuckfold::ui::dark_mode());
  EXPECT_GT(window_brightness(), 0.7f);

  const int after_light = wakes;
  portal.emit_setting_changed(kAppearance, kColourScheme, test::scheme(0));
  // The look is light already, and "no preference" keeps it so; the wake alone shows that this
  // signal was handled before the look is checked.
  ASSERT_TRUE(eventually([&] { return wakes > after_light; }));
  harness.frame(body);
  EXPECT_FALSE(tuckfold::ui::dark_mode());
  tuckfold::ui::stop_waking();
}

}  // namespace
