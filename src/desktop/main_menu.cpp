#include "desktop/main_menu.hpp"

#include <algorithm>
#include <string>

#include <imgui_internal.h>

#include "desktop/about_facts.hpp"
#include "desktop/theme.hpp"
#include "desktop/widgets.hpp"

namespace tuckfold::ui {

const Shortcut kShortcuts[] = {
    {"Ctrl+O", "Open a container"},
    {"Ctrl+N", "Make a container of a file"},
    {"Ctrl+S", "Save the changes"},
    {"Ctrl+Z", "Undo the last change"},
    {"Ctrl+Shift+Z, Ctrl+Y", "Redo the change undone"},
    {"Ctrl+W, Ctrl+Q", "Close the window"},
    {"F10", "Open the menu"},
    {"Ctrl+?", "Show the keyboard shortcuts"},
    {"Tab, Shift+Tab", "Go to the next or the previous control"},
    {"Arrow keys", "Go to the control in that direction"},
    {"Enter, Space", "Use the focused control"},
    {"Escape", "Close the menu or the panel; leave a field"},
};
const int kShortcutCount = static_cast<int>(sizeof kShortcuts / sizeof kShortcuts[0]);

namespace {

constexpr const char* kMenuHover = "Main menu (F10)";
constexpr const char* kShortcutsTitle = "Keyboard Shortcuts";
constexpr const char* kAboutTitle = "About Tuckfold";
constexpr const char* kShortcutsPopup = "Keyboard Shortcuts##panel";
constexpr const char* kAboutPopup = "About Tuckfold##panel";
constexpr float kKeysColumn = 190;  // points: the keys, then what they do
constexpr float kAboutWidth = 420;  // points: the description wraps inside it

// The menu is opened from the top bar and drawn over the window: one
// identity for both, whatever window is current.
ImGuiID menu_id() { return ImHashStr("tuckfold main menu"); }

// Three bars, the menu's usual sign.
void draw_menu_sign(const ImVec2& min, const ImVec2& max, ImU32 colour) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float side = std::min(max.x - min.x, max.y - min.y);
  const float width = side * 0.5f;
  const float stroke = std::max(1.0f, side / 12);
  const ImVec2 centre((min.x + max.x) / 2, (min.y + max.y) / 2);
  for (int bar = -1; bar <= 1; ++bar) {
    const float y = centre.y + bar * side * 0.2f;
    draw->AddLine(ImVec2(centre.x - width / 2, y), ImVec2(centre.x + width / 2, y), colour, stroke);
  }
}

void open_menu() { ImGui::OpenPopupEx(menu_id(), ImGuiPopupFlags_None); }

// Where the menu button was laid out in this frame, for the menu to open
// under it; the button is there only while a document is open.
struct ButtonPlace {
  ImVec2 bottom_left{};
  int frame = -1;
};
ButtonPlace& button_place() {
  static ButtonPlace place;
  return place;
}

enum class Panel { None, Shortcuts, About };

// The menu's entries; which panel one of them asked for.
Panel menu_entries() {
  Panel chosen = Panel::None;
  TraceGroup group(GroupKind::Dialog, "Main menu");
  if (button(kShortcutsTitle)) chosen = Panel::Shortcuts;
  hint_for_last_item("Ctrl+?");
  if (ImGui::IsWindowAppearing()) take_keyboard_focus();
  if (button(kAboutTitle)) chosen = Panel::About;
  return chosen;
}

// Opens a panel over the window, centred, `width` points wide or as wide as
// it needs; false while it is not open.
bool begin_panel(const char* popup, float width) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(width > 0 ? pt(width) : 0, 0));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_AlwaysAutoResize;
  return ImGui::BeginPopupModal(popup, nullptr, width > 0 ? kFlags & ~ImGuiWindowFlags_AlwaysAutoResize : kFlags);
}

// "Close" ends every panel, and so does Escape; it has the focus first.
void close_row() {
  ImGui::Dummy(ImVec2(0, pt(8)));
  const bool closed = button("Close");
  if (ImGui::IsWindowAppearing()) take_keyboard_focus();
  if (closed || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) ImGui::CloseCurrentPopup();
}

void shortcuts_panel() {
  if (!begin_panel(kShortcutsPopup, 0)) return;
  {
    TraceGroup group(GroupKind::Dialog, kShortcutsTitle);
    heading(kShortcutsTitle);
    ImGui::Dummy(ImVec2(0, pt(4)));
    const float column = ImGui::GetCursorPosX() + pt(kKeysColumn);
    for (const Shortcut& shortcut : kShortcuts) {
      strong_label(shortcut.keys);
      ImGui::SameLine(column);
      label(shortcut.does);
    }
    close_row();
  }
  ImGui::EndPopup();
}

void about_panel() {
  if (!begin_panel(kAboutPopup, kAboutWidth)) return;
  {
    TraceGroup group(GroupKind::Dialog, kAboutTitle);
    heading(about::kName);
    weak_label(std::string("Version ") + about::kVersion);
    ImGui::Dummy(ImVec2(0, pt(4)));
    {
      WrapAtEdge wrap;
      label(about::kSummary);
      ImGui::Dummy(ImVec2(0, pt(4)));
      label(std::string("Licence: ") + about::kLicence);
      label(about::kCopyright);
      weak_label(std::string("AppStream id: ") + about::kAppStreamId);
    }
    close_row();
  }
  ImGui::EndPopup();
}

}  // namespace

void menu_button() {
  if (icon_button("##menu", "\u2630", kMenuHover, draw_menu_sign, "Main menu")) open_menu();
  button_place() = {ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), ImGui::GetFrameCount()};
}

void show_main_menu(const FrameInput& input, bool blocked) {
  if (!blocked && input.menu_key && !ImGui::IsPopupOpen(menu_id(), ImGuiPopupFlags_None)) open_menu();
  Panel chosen = Panel::None;
  if (!blocked && input.shortcuts_key) chosen = Panel::Shortcuts;
  const ButtonPlace& place = button_place();
  if (place.frame == ImGui::GetFrameCount()) {
    ImGui::SetNextWindowPos(place.bottom_left, ImGuiCond_Appearing);
  } else {
    // Without the button, from the window's top left corner.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + padding.x, viewport->WorkPos.y + padding.y),
                            ImGuiCond_Appearing);
  }
  constexpr ImGuiWindowFlags kMenuFlags =
      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginPopupEx(menu_id(), kMenuFlags)) {
    const Panel entry = menu_entries();
    if (entry != Panel::None) {
      chosen = entry;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  if (chosen == Panel::Shortcuts) ImGui::OpenPopup(kShortcutsPopup);
  if (chosen == Panel::About) ImGui::OpenPopup(kAboutPopup);
  shortcuts_panel();
  about_panel();
}

}  // namespace tuckfold::ui
