// Keyboard focus, the window's menu and its first size, headless: Tab and
// Shift+Tab visit every control in reading order and wrap; F10 and Ctrl+?
// open the menu and the list of shortcuts; the window fits its display.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "desktop/main_menu.hpp"
#include "desktop/window_fit.hpp"
#include "document_window.hpp"

namespace {

using namespace tuckfold;
using ui::ItemKind;

const char* kind_name(ItemKind kind) {
  switch (kind) {
    case ItemKind::Button: return "button";
    case ItemKind::IconButton: return "icon";
    case ItemKind::TextField: return "field";
    case ItemKind::NumberField: return "number";
    case ItemKind::CheckBox: return "check";
    case ItemKind::ComboBox: return "combo";
    case ItemKind::Header: return "header";
    default: return "other";
  }
}

// The control with keyboard focus in the last frame, as "kind name": a
// control is called by its name where it has one, else by its text.
std::string focused(const ui::FrameTrace& trace) {
  for (const ui::TracedItem& item : trace.items) {
    if (item.focused) return std::string(kind_name(item.kind)) + " " + (item.name.empty() ? item.text : item.name);
  }
  return "(none)";
}

class FocusOrder : public test::DocumentWindow {
 protected:
  std::vector<std::string> tab(int times, bool backwards = false) {
    std::vector<std::string> seen;
    for (int i = 0; i < times; ++i) seen.push_back(focused(harness_.press(ImGuiKey_Tab, body(), false, backwards)));
    return seen;
  }
};

TEST_F(FocusOrder, TabVisitsEveryControlInReadingOrderAndWraps) {
  open_container("notes.tkfd",
                 "tuckfold_version = \"1.0\"\ntitle = \"Old\"\npages = 12\ndraft = true\n\n"
                 "[payload]\nfile = \"p.bin\"\n");
  // A freshly opened container has "Open" focused.
  EXPECT_EQ(focused(settle()), "button Open");
  // "Save" is disabled, and so are Undo, Redo and the "Add" of an empty add
  // row: Tab passes them by.
  const std::vector<std::string> order = {
      "button Extract\u2026",
      "button Replace\u2026",
      "field Name of title",
      "field title",
      "icon Remove title",
      "field Name of pages",
      "number pages",
      "icon Remove pages",
      "field Name of draft",
      "check draft",
      "icon Remove draft",
      "header payload",
      "field New key in payload",
      "combo Kind of the new key",
      "field New key at the top level",
      "combo Kind of the new key",
      "button Open a tuckfold\u2026",
      "icon Main menu",
      "button Open",
  };
  EXPECT_EQ(tab(static_cast<int>(order.size())), order);
  // Shift+Tab goes back the same way, wrapping at the first control.
  std::vector<std::string> back(order.rbegin() + 1, order.rend());
  back.push_back("button Open");
  EXPECT_EQ(tab(static_cast<int>(back.size()), /*backwards=*/true), back);
}

TEST_F(FocusOrder, AnEnabledSaveAndUndoAreInTheOrder) {
  open_container("notes.tkfd", "tuckfold_version = \"1.0\"\ntitle = \"Old\"\n\n[payload]\nfile = \"p.bin\"\n");
  settle();
  harness_.click(ItemKind::TextField, "Old", body());
  harness_.type("er", body());
  harness_.press(ImGuiKey_Enter, body());
  settle();
  ASSERT_TRUE(item(ItemKind::Button, "Save").enabled);
  std::vector<std::string> seen;
  for (int i = 0; i < 20 && (seen.empty() || seen.back() != "button Open a tuckfold\u2026"); ++i)
    seen.push_back(focused(harness_.press(ImGuiKey_Tab, body())));
  ASSERT_EQ(seen.back(), "button Open a tuckfold\u2026");
  // Redo has nothing to redo yet.
  EXPECT_EQ(tab(4), (std::vector<std::string>{"button Save", "icon \u21B6", "icon Main menu", "button Open"}));
}

TEST_F(FocusOrder, ArrowKeysStillMoveBetweenControls) {
  open_container("notes.tkfd", "tuckfold_version = \"1.0\"\n\n[payload]\nfile = \"p.bin\"\n");
  EXPECT_EQ(focused(settle()), "button Open");
  EXPECT_EQ(focused(harness_.press(ImGuiKey_RightArrow, body())), "button Extract\u2026");
  EXPECT_EQ(focused(harness_.press(ImGuiKey_LeftArrow, body())), "button Open");
}

TEST_F(FocusOrder, TheWelcomeViewsButtonsAreInTheOrder) {
  // Nothing has focus yet: Tab starts at the first control.
  settle();
  EXPECT_EQ(tab(3), (std::vector<std::string>{"button Open a tuckfold\u2026", "button Make a tuckfold\u2026",
                                              "button Open a tuckfold\u2026"}));
}

TEST_F(FocusOrder, TheMenuOpensTheShortcutsAndAbout) {
  open_container("notes.tkfd", "tuckfold_version = \"1.0\"\n\n[payload]\nfile = \"p.bin\"\n");
  settle();
  // F10 opens the menu with its first entry focused; Enter takes it.
  FrameInput f10;
  f10.menu_key = true;
  harness_.frame(body(f10));
  EXPECT_EQ(focused(settle()), "button Keyboard Shortcuts");
  harness_.press(ImGuiKey_Enter, body());
  settle();
  // Every shortcut is listed, with what it does.
  for (int i = 0; i < ui::kShortcutCount; ++i) {
    EXPECT_NE(harness_.find(ItemKind::Label, ui::kShortcuts[i].keys), nullptr) << ui::kShortcuts[i].keys;
    EXPECT_NE(harness_.find(ItemKind::Label, ui::kShortcuts[i].does), nullptr) << ui::kShortcuts[i].does;
  }
  EXPECT_NE(harness_.find(ItemKind::Label, "Ctrl+?"), nullptr);
  EXPECT_EQ(focused(harness_.last()), "button Close");
  harness_.press(ImGuiKey_Escape, body());
  settle();
  EXPECT_EQ(harness_.find(ItemKind::Button, "Close"), nullptr) << "Escape closes the panel";

  // Ctrl+? opens the list at once; About through the menu's button.
  FrameInput question;
  question.shortcuts_key = true;
  harness_.frame(body(question));
  settle();
  EXPECT_NE(harness_.find(ItemKind::Label, "F10"), nullptr);
  harness_.click(ItemKind::Button, "Close", body());
  settle();
  harness_.click(ItemKind::IconButton, "\u2630", body());
  settle();
  harness_.click(ItemKind::Button, "About Tuckfold", body());
  settle();
  EXPECT_NE(harness_.find(ItemKind::Heading, "Tuckfold"), nullptr);
  EXPECT_NE(harness_.find_prefix(ItemKind::Label, "Version "), nullptr);
  EXPECT_NE(harness_.find(ItemKind::Label, "Check, edit and unpack tuckfold containers"), nullptr);
  EXPECT_NE(harness_.find_prefix(ItemKind::Label, "Licence: "), nullptr);
  EXPECT_NE(harness_.find(ItemKind::Label, "AppStream id: org.tuckfold.Tuckfold"), nullptr);
}

}  // namespace

namespace {

TEST(WindowFit, FirstRememberedAndPlacedInsideTheUsableArea) {
  using tuckfold::WindowSize;
  using tuckfold::ui::fit_window;
  using tuckfold::ui::ScreenArea;
  struct Case {
    const char* what;
    ScreenArea usable;
    float scale;
    std::optional<WindowSize> remembered;
    ScreenArea place;
    bool maximised;
  };
  const Case cases[] = {
      {"the first size on a large display", {0, 0, 1920, 1080}, 1, std::nullopt, {510, 220, 900, 640}, false},
      {"clamped to most of a small one", {0, 0, 800, 600}, 1, std::nullopt, {40, 30, 720, 540}, false},
      {"a panel at the top", {0, 32, 1024, 736}, 1, std::nullopt, {62, 80, 900, 640}, false},
      {"at twice the scale", {0, 0, 2560, 1440}, 2, std::nullopt, {380, 80, 1800, 1280}, false},
      {"a second display to the right", {1920, 0, 1280, 1024}, 1, std::nullopt, {2110, 192, 900, 640}, false},
      {"remembered", {0, 0, 1920, 1080}, 1, WindowSize{1200, 800, false}, {360, 140, 1200, 800}, false},
      {"remembered maximised", {0, 0, 1920, 1080}, 1, WindowSize{1000, 700, true}, {460, 190, 1000, 700}, true},
      {"remembered, fitting only whole", {0, 0, 800, 600}, 1, WindowSize{800, 600, false}, {0, 0, 800, 600}, false},
      {"remembered too large for this display", {0, 0, 800, 600}, 1, WindowSize{1200, 800, true}, {40, 30, 720, 540},
       false},
      {"remembered in points", {0, 0, 2560, 1440}, 2, WindowSize{1000, 700, false}, {280, 20, 2000, 1400}, false},
      {"an unknown display", {0, 0, 0, 0}, 1, std::nullopt, {0, 0, 900, 640}, false},
  };
  for (const Case& c : cases) {
    const auto fit = fit_window(c.usable, c.scale, c.remembered);
    EXPECT_EQ(fit.place, c.place) << c.what << ": " << fit.place.x << "," << fit.place.y << " " << fit.place.width
                                  << "x" << fit.place.height;
    EXPECT_EQ(fit.maximised, c.maximised) << c.what;
  }
  EXPECT_EQ(tuckfold::ui::size_to_remember(1801, 1280, 2, true), (WindowSize{901, 640, true}));
}

}  // namespace
