// The bridge on a real accessibility bus (launcher and registry from
// at-spi2-core), read by libatspi through pyatspi as a screen reader reads
// it, against a tree built here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "accessibility_bus.hpp"
#include "platform/atspi_bridge.hpp"
#include "platform/atspi_bus_address.hpp"
#include "support.hpp"

namespace {

using namespace tuckfold;
using access::Node;
using access::Role;
using access::State;

const std::string kClient = ATSPI_CLIENT;

Node node(const std::string& key, Role role, const std::string& name, access::StateSet states,
          access::Rect extents = {0, 0, 10, 10}) {
  Node n;
  n.id = access::id_from(key);
  n.role = role;
  n.name = name;
  n.states = states;
  n.extents = extents;
  return n;
}

const access::StateSet kShown = {State::Enabled, State::Showing, State::Visible};
const access::StateSet kButton = {State::Enabled, State::Showing, State::Visible, State::Focusable};

struct Window {
  std::string status = "Opened the container";
  bool save_enabled = false;
  bool field_focused = false;
  bool extra_row = false;
  std::string field_text = "Caf\u00e9 notes";
  int caret = 4;
};

std::shared_ptr<const access::Tree> window_tree(const Window& w) {
  auto tree = std::make_shared<access::Tree>();
  tree->window_x = 100;
  tree->window_y = 50;
  const size_t frame = tree->add(node("frame", Role::Frame, "Tuckfold", {State::Enabled, State::Showing, State::Visible, State::Active}, {0, 0, 900, 640}), {});
  const size_t bar = tree->add(node("bar", Role::ToolBar, "", kShown, {0, 0, 900, 40}), frame);
  Node open = node("open", Role::PushButton, "Open", kButton, {8, 8, 60, 24});
  open.description = "Open a container (Ctrl+O)";
  open.clickable = true;
  tree->add(open, bar);
  Node save = node("save", Role::PushButton, "Save", kButton, {76, 8, 60, 24});
  save.states.set(State::Enabled, w.save_enabled);
  save.clickable = true;
  tree->add(save, bar);
  Node status = node("status", Role::StatusBar, w.status, kShown, {150, 8, 300, 24});
  status.live = access::Live::Polite;
  const size_t line = tree->add(status, bar);
  tree->add(node("news", Role::Notification, w.status, kShown, {150, 8, 300, 24}), line);
  const size_t table = tree->add(node("table", Role::Tree, "metadata", kShown, {0, 60, 900, 300}), frame);
  const size_t row = tree->add(node("row", Role::TableRow, "title", kShown, {0, 60, 900, 30}), table);
  Node field = node("field", Role::TextEntry, "title", kButton, {100, 60, 300, 30});
  field.states.set(State::Editable);
  field.states.set(State::SingleLine);
  field.states.set(State::Focused, w.field_focused);
  field.text = w.field_text;
  field.caret = w.caret;
  tree->add(field, row);
  Node count = node("count", Role::SpinButton, "count", kButton, {420, 60, 100, 30});
  count.value = access::ValueRange{0, 100, 3, 1};
  count.text = "3";
  count.states.set(State::Editable);
  tree->add(count, row);
  if (w.extra_row) tree->add(node("row2", Role::TableRow, "author", kShown, {0, 90, 900, 30}), table);
  return tree;
}

class BridgeOnTheBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_accessibility_bus() || !test::exists("/usr/bin/python3")) GTEST_SKIP() << "needs at-spi2-core";
    bus_ = std::make_unique<test::AccessibilityBus>();
    ASSERT_TRUE(bus_->ready());
    // The bridge finds the accessibility bus the way the window does.
    bus_->use();
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    ::unsetenv("NO_AT_BRIDGE");
    bridge_ = std::make_unique<platform::AtspiBridge>([this] { ++wakes_; });
    bridge_->publish(window_tree(window_));
    ASSERT_TRUE(test::wait_until([&] { return bridge_->embedded(); }, 60));
  }
  void TearDown() override { bridge_.reset(); }

  // Runs the client to its end: its output, and its exit status.
  std::string client(const std::vector<std::string>& args, int* status = nullptr) {
    const std::string log = dir_ / ("client" + std::to_string(++runs_) + ".log");
    std::vector<std::string> argv = {"/usr/bin/python3", kClient};
    argv.insert(argv.end(), args.begin(), args.end());
    const int code = test::finish(test::start_with_environment(argv, bus_->environment(), log));
    if (status) *status = code;
    return test::read_file(log);
  }

  // Starts a watcher, makes the change once it listens, and returns what it saw.
  std::string watch(const std::string& event, const std::string& text, const Window& after) {
    const std::string log = dir_ / ("watch" + std::to_string(++runs_) + ".log");
    const pid_t pid = test::start_with_environment({"/usr/bin/python3", kClient, "watch", "Tuckfold", event, text},
                                                   bus_->environment(), log);
    EXPECT_TRUE(test::wait_until([&] { return test::read_file(log).find("ready") != std::string::npos; }, 60));
    window_ = after;
    bridge_->publish(window_tree(window_));
    EXPECT_EQ(test::finish(pid), 0) << test::read_file(log);
    return test::read_file(log);
  }

  std::vector<access::Request> requests() {
    std::vector<access::Request> all;
    test::wait_until([&] {
      for (auto& r : bridge_->take_requests()) all.push_back(std::move(r));
      return !all.empty();
    }, 60);
    return all;
  }

  test::TempDir dir_;
  std::unique_ptr<test::AccessibilityBus> bus_;
  std::unique_ptr<platform::AtspiBridge> bridge_;
  std::atomic<int> wakes_{0};
  int runs_ = 0;
  Window window_;
};

TEST_F(BridgeOnTheBus, AScreenReaderSeesTheTreeWithRolesNamesStatesAndInterfaces) {
  int status = -1;
  const std::string tree = client({"tree", "Tuckfold"}, &status);
  ASSERT_EQ(status, 0) << tree;
  EXPECT_EQ(tree,
            "application | Tuckfold | \n"
            "  frame | Tuckfold | active,enabled,sensitive,showing,visible\n"
            "    tool-bar |  | enabled,sensitive,showing,visible\n"
            "      push-button | Open | description=Open a container (Ctrl+O) | "
            "enabled,focusable,sensitive,showing,visible | actions=click\n"
            "      push-button | Save | focusable,showing,visible | actions=click\n"
            "      status-bar | Opened the container | enabled,sensitive,showing,visible\n"
            "        notification | Opened the container | enabled,sensitive,showing,visible\n"
            "    tree | metadata | enabled,sensitive,showing,visible\n"
            "      table-row | title | enabled,sensitive,showing,visible\n"
            "        entry | title | editable,enabled,focusable,sensitive,showing,single-line,visible | "
            "text=Caf\u00e9 notes\n"
            "        spin-button | count | editable,enabled,focusable,sensitive,showing,visible | text=3 | "
            "value=0..100:3\n");
}

// Offsets count characters, not bytes; rectangles are on the screen.
TEST_F(BridgeOnTheBus, ATextFieldReadsByCharactersAndWords) {
  EXPECT_EQ(client({"read", "Tuckfold", "title"}), "10 4 | Caf\u00e9 0-4 | \u00e9 | 200,110,300,30\n");
}

// Each request arrives once, for the node asked, and wakes the window.
TEST_F(BridgeOnTheBus, ActionsTextValuesAndFocusComeBackAsRequests) {
  EXPECT_EQ(client({"do", "Tuckfold", "Open"}), "done\n");
  auto got = requests();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<access::Click>(got[0]));
  EXPECT_EQ(std::get<access::Click>(got[0]).id, access::id_from("open"));
  EXPECT_GT(wakes_.load(), 0);

  // A disabled button refuses, and nothing is queued.
  EXPECT_EQ(client({"do", "Tuckfold", "Save"}), "refused\n");

  EXPECT_EQ(client({"set-text", "Tuckfold", "title", "Ol\u00e1 mundo"}), "done\n");
  got = requests();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<access::SetText>(got[0]));
  EXPECT_EQ(std::get<access::SetText>(got[0]).id, access::id_from("field"));
  EXPECT_EQ(std::get<access::SetText>(got[0]).text, "Ol\u00e1 mundo");

  // Values outside the range are held to it.
  EXPECT_EQ(client({"set-value", "Tuckfold", "count", "250"}), "done\n");
  got = requests();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<access::SetValue>(got[0]));
  EXPECT_EQ(std::get<access::SetValue>(got[0]).value, 100);

  EXPECT_EQ(client({"focus", "Tuckfold", "title"}), "done\n");
  got = requests();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<access::GrabFocus>(got[0]));
  EXPECT_EQ(std::get<access::GrabFocus>(got[0]).id, access::id_from("field"));
}

TEST_F(BridgeOnTheBus, ChangesArriveAsEvents) {
  Window w = window_;
  w.field_focused = true;
  EXPECT_NE(watch("object:state-changed:focused", "title", w).find("object:state-changed:focused | 1 | entry | title"),
            std::string::npos);

  w.save_enabled = true;
  EXPECT_NE(watch("object:state-changed:enabled", "Save", w).find("object:state-changed:enabled | 1 | push-button | Save"),
            std::string::npos);

  // The status line is announced as it changes, like a live region, and its
  // news shown as a notification, which readers without announcements speak.
  w.status = "Saved the container";
  EXPECT_NE(watch("object:announcement", "Saved the container", w).find("Saved the container"), std::string::npos);
  w.status = "Saved again";
  EXPECT_NE(watch("object:state-changed:showing", "Saved again", w)
                .find("object:state-changed:showing | 1 | notification | Saved again"),
            std::string::npos);

  // A typed character is told as itself, where it went, and the caret after it.
  w.field_text = "Caf\u00e9 nootes";
  w.caret = 7;
  EXPECT_NE(watch("object:text-changed:insert", "title", w).find("object:text-changed:insert | 7 | entry | title | o"),
            std::string::npos);
  w.field_text = "Caf\u00e9s nootes";
  w.caret = 5;
  EXPECT_NE(watch("object:text-caret-moved", "title", w).find("object:text-caret-moved | 5 | entry | title"),
            std::string::npos);
  w.field_text = "Caf nootes";
  EXPECT_NE(watch("object:text-changed:delete", "title", w).find("object:text-changed:delete | 3 | entry | title | \u00e9s"),
            std::string::npos);

  w.extra_row = true;
  EXPECT_NE(watch("object:children-changed:add", "metadata", w).find("children-changed:add | 1 | tree | metadata"),
            std::string::npos);
}

// The tree is for a listener: the bridge follows the desktop's status, and
// wakes the window when it changes so that a frame is drawn for it.
TEST_F(BridgeOnTheBus, TheDesktopsStatusSaysWhetherAReaderListens) {
  EXPECT_TRUE(bridge_->listened_to());
  struct Step {
    const char* property;
    bool on;
    bool listened_to;
  };
  const Step steps[] = {
      {"ScreenReaderEnabled", false, true},  // IsEnabled alone, as toolkits read it
      {"IsEnabled", false, false},
      {"ScreenReaderEnabled", true, true},   // a screen reader starting: the launcher turns IsEnabled on too
      {"IsEnabled", false, true},            // ScreenReaderEnabled alone
      {"ScreenReaderEnabled", false, false},
  };
  bool was = true;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.property) + (step.on ? " on" : " off"));
    const int wakes = wakes_;
    ASSERT_TRUE(bus_->set_status(step.property, step.on));
    EXPECT_TRUE(test::wait_until([&] { return bridge_->listened_to() == step.listened_to; }, 60));
    if (step.listened_to != was) {
      EXPECT_TRUE(test::wait_until([&] { return wakes_ > wakes; }, 60));
    }
    was = step.listened_to;
  }
}

// Any process may set a field's text: more than a field may hold is refused
// with a bus error, and nothing reaches the window.
TEST_F(BridgeOnTheBus, TextLongerThanAFieldHoldsIsRefused) {
  struct Case {
    const char* command;
    size_t bytes;
    const char* said;
  };
  const Case cases[] = {
      // libatspi gives the error's message, not its name
      {"set-long-text", access::kMostTextBytes + 1, "longer than a field may hold"},
      {"insert-long-text", access::kMostTextBytes + 1, "longer than a field may hold"},
      {"set-long-text", test::kHugeTextBytes, ""},  // the window's refusal, or the bus's own
      {"set-long-text", access::kMostTextBytes, "done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.bytes));
    const std::string said = client({c.command, "Tuckfold", "title", std::to_string(c.bytes)});
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    if (std::string_view(c.said) != "done") {
      EXPECT_EQ(said.find("done"), std::string::npos) << said;
    }
  }
  const auto got = requests();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<access::SetText>(got[0]));
  EXPECT_EQ(std::get<access::SetText>(got[0]).text.size(), access::kMostTextBytes);
}

TEST(AccessibilityBusAddress, NoneWithoutASessionBusOrWhenTurnedOff) {
  test::TempDir dir;
  ::unsetenv("AT_SPI_BUS_ADDRESS");
  ::unsetenv("NO_AT_BRIDGE");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus")).c_str(), 1);
  EXPECT_EQ(platform::accessibility_bus_address(), std::nullopt);
  {
    // Nothing is printed and nothing is embedded: the bridge simply ends.
    platform::AtspiBridge bridge([] {});
    bridge.publish(window_tree({}));
    EXPECT_FALSE(bridge.embedded());
  }
  if (!test::have_accessibility_bus()) return;
  test::AccessibilityBus bus;
  ASSERT_TRUE(bus.ready());
  bus.use();
  EXPECT_EQ(platform::accessibility_bus_address(), bus.accessibility_address());
  ::setenv("NO_AT_BRIDGE", "1", 1);
  EXPECT_EQ(platform::accessibility_bus_address(), std::nullopt);
  ::unsetenv("NO_AT_BRIDGE");
}

}  // namespace
