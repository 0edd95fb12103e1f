// The few widgets the window is built from, over Dear ImGui. Each one can
// also be recorded into a FrameTrace, so that tests can see what a frame
// showed (texts, enabled states, colours, where to click) without pixels.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace tuckfold::ui {

enum class ItemKind { Heading, Label, Button, Separator, ProgressBar, Tooltip, Input, Other };

struct TracedItem {
  ItemKind kind = ItemKind::Other;
  std::string text;
  // The characters as drawn, where they differ from `text`: right-to-left
  // text in visual order, Arabic joined.
  std::string shown;
  bool enabled = true;
  bool italic = false;
  bool strong = false;
  std::optional<ImVec4> colour;  // only where the window chose one
  ImVec2 min, max;               // screen rectangle
  ImGuiID id = 0;
  bool focused = false;  // keyboard navigation is on this widget
};

struct FrameTrace {
  std::vector<TracedItem> items;
};

// While a trace is set, every widget below records itself into it.
void set_trace(FrameTrace* trace);
// Records the last item ImGui submitted with the given description.
void trace_last_item(TracedItem item);
// What the last item drew in place of its text, for its record.
void set_shown_for_last_item(std::string shown);

// Call before ImGui::NewFrame: Enter activates the focused button as Space
// does (ImGui alone maps Enter only to text input), except while text is
// being typed.
void activate_with_enter();

// Logical points to pixels at the display's scale.
float pt(float points);
void set_scale(float scale);

// A button that cannot be clicked while `enabled` is false. Returns whether
// it was clicked (or activated from the keyboard).
bool button(std::string_view label, bool enabled = true);
// Gives the last item keyboard focus, drawn as focused, so that Enter or
// Space activates it.
void take_keyboard_focus();
// Hover text for the last item, also when it is disabled.
void tooltip_for_last_item(std::string_view text);

void heading(std::string_view text);
void label(std::string_view text);
void strong_label(std::string_view text);
// A strong label too long for the rest of its line shows its start and end
// around an ellipsis (see cut_middle_to_fit), and the whole text on hover.
void strong_label_cut_to_fit(std::string_view text);
void weak_label(std::string_view text, bool italic = false);
void coloured_label(std::string_view text, const ImVec4& colour, bool italic = false);
void italic_label(std::string_view text);
void separator();
void progress_bar(float fraction);

// Text from outside, where ImGui would read "##" or "%" specially, shown as is.
inline const char* end_of(std::string_view text) { return text.data() + text.size(); }

}  // namespace tuckfold::ui
