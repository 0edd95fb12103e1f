// Keyboard focus and the window's menu, headless: Tab and Shift+Tab visit
// every control in reading order and wrap; F10 and Ctrl+? open the menu and
// the list of shortcuts.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "desktop/main_menu.hpp"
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
