// The few widgets the window is built from, over Dear ImGui. Each one can
// also be recorded into a FrameTrace: what a frame showed (texts, states,
// colours, where to click, how controls group), for tests to read without
// pixels and for the accessibility tree.
#pragma once

#include <cfloat>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace tuckfold::ui {

// Each kind of control its own kind: tests find controls by it, and the
// accessibility tree gives each its role from it.
enum class ItemKind : uint8_t {
  Heading,
  Label,
  Button,
  IconButton,   // drawn, not lettered: named by its hover text
  TextField,
  NumberField,
  CheckBox,
  ComboBox,
  Choice,       // an entry of an open combo box's list
  Header,       // a collapsing header
  ProgressBar,
  Tooltip,
  Separator,
  GroupStart,   // the controls up to the matching GroupEnd belong together
  GroupEnd,
};

// What a group of controls is.
enum class GroupKind : uint8_t { None, TopBar, WelcomeView, DocumentView, PayloadPanel, Editor, Table, Row, AddRow, Dialog };

struct TracedItem {
  ItemKind kind = ItemKind::Label;
  std::string text{};   // what it shows: a label, a button's label, a field's contents
  // The characters as drawn, where they differ from `text`: right-to-left
  // text in visual order, Arabic joined.
  std::string shown{};
  std::string name{};   // what it is called, where that is not its text: a value field by its key
  std::optional<double> number{};  // a number field's value, a bar's percentage
  std::string hover{};  // its hover text, whether shown in this frame or not
  bool enabled = true;
  bool read_only = false;  // a field that shows its text but cannot change it
  bool multi_line = false;  // a field whose text may hold line breaks
  bool checked = false;    // a ticked check box
  bool expanded = false;   // an open header
  bool live = false;       // a line whose every change is news: the status, an outcome
  bool italic = false;
  bool strong = false;
  GroupKind group = GroupKind::None;  // for GroupStart and GroupEnd
  std::optional<ImVec4> colour{};     // only where the window chose one
  // Filled in by trace() from the item ImGui submitted last.
  ImVec2 min{}, max{};  // screen rectangle
  ImGuiID id = 0;   // kept when the caller gives one
  bool focused = false;  // keyboard navigation is on this widget
};

struct FrameTrace {
  std::vector<TracedItem> items;
};

// Whether this frame is recorded (see begin_frame): every widget below
// then records itself into its trace.
bool tracing();
// Records the item ImGui submitted last, described by `item`. A control
// inside a disabled block is recorded as disabled.
void trace(TracedItem item);

// Marks the controls laid out during its lifetime as one group.
class TraceGroup {
 public:
  explicit TraceGroup(GroupKind kind, std::string_view name = {});
  ~TraceGroup();
  TraceGroup(const TraceGroup&) = delete;
  TraceGroup& operator=(const TraceGroup&) = delete;

 private:
  GroupKind kind_;
  ImVec2 start_;
  ImGuiID id_ = 0;
};
// What the last item drew in place of its text, for its record.
void set_shown_for_last_item(std::string shown);

// Part of the frame's prologue: Enter activates the focused button as Space
// does (ImGui alone maps Enter only to text input), except while text is
// being typed.
void activate_with_enter();

// ImGui of this version tabs only between controls that take typed input.
// A control laid out while a TabStop lives is in the Tab order too; each
// wrapper below makes its control one.
class TabStop {
 public:
  TabStop();
  ~TabStop();
  TabStop(const TabStop&) = delete;
  TabStop& operator=(const TabStop&) = delete;
};
// Part of the frame's prologue, after ImGui's NewFrame: Tab moves on from the
// focused control rather than back to the first, and a control reached by
// Tab is drawn focused, so that Enter or Space works it.
void tab_from_focused_control();
// Part of the frame's epilogue: Tab from a control no longer laid out, or
// from the last one, goes to the first.
void wrap_tabbing();

// Logical points to pixels at the display's scale.
float pt(float points);
void set_scale(float scale);

// A button that cannot be clicked while `enabled` is false. Returns whether
// it was clicked (or activated from the keyboard). `name` says what it does
// where its label alone does not ("Add" on every add row: "Add to about").
bool button(std::string_view label, bool enabled = true, std::string_view name = {});
// A square button one frame high that `draw` paints into (its rectangle and
// the text colour), named by `hover`, which shows on hovering it, or by
// `name` where the same hover text stands on many rows.
using IconPainter = void (*)(const ImVec2& min, const ImVec2& max, ImU32 colour);
bool icon_button(const char* id, std::string_view icon, std::string_view hover, IconPainter draw,
                 std::string_view name = {});
// A combo box `width` wide offering `choices`; `current` is the index chosen.
// It is called `name`; its current choice is its text. Returns whether the
// user chose another.
bool combo(const char* id, std::span<const char* const> choices, int& current, float width,
           std::string_view name = {});
// Gives the last item keyboard focus, drawn as focused, so that Enter or
// Space activates it.
void take_keyboard_focus();
// Hover text for the last item, also when it is disabled.
void tooltip_for_last_item(std::string_view text);
// A hint for the last item (what it does, its shortcut): shown on hovering
// it while it is enabled, and not again after a click until the pointer has
// left it, so that it does not cover what the click brought.
void hint_for_last_item(std::string_view text);

void heading(std::string_view text);
void label(std::string_view text);
void strong_label(std::string_view text);
// A strong label too long for the rest of its line shows its start and end
// around an ellipsis (see cut_middle_to_fit), and the whole text on hover.
void strong_label_cut_to_fit(std::string_view text);
// The same for a heading and a plain label.
void heading_cut_to_fit(std::string_view text);
void label_cut_to_fit(std::string_view text);
void weak_label(std::string_view text, bool italic = false);
void coloured_label(std::string_view text, const ImVec4& colour, bool italic = false);
void italic_label(std::string_view text);
// A weak italic label cut at its end, with an ellipsis, to `width`; the
// whole text shows when the cut label is hovered.
void weak_label_cut_at_end(const std::string& text, float width);
// A message whose first line is a sentence and whose further lines quote
// something column by column (a parser's excerpt with a caret under the
// fault): the sentence wraps at the edge, the excerpt is drawn unwrapped in
// the monospace face. Recorded as one label holding the whole text.
void message_with_excerpt(std::string_view text);
// A line whose every change is news to the user (the status, an outcome), in
// `colour` or else the plain text colour.
void live_label(std::string_view text, std::optional<ImVec4> colour = {});
void separator();

// Sentences laid out during its lifetime wrap at the right edge of the
// region they are in, instead of running past it.
class WrapAtEdge {
 public:
  WrapAtEdge() { ImGui::PushTextWrapPos(0.0f); }
  ~WrapAtEdge() { ImGui::PopTextWrapPos(); }
  WrapAtEdge(const WrapAtEdge&) = delete;
  WrapAtEdge& operator=(const WrapAtEdge&) = delete;
};
// `width` in pixels; the rest of the line when not given.
void progress_bar(float fraction, float width = -FLT_MIN);

// A control's letters in the current font and text colour, shaped where
// they need it (see shaped_text.hpp) and drawn by ImGui otherwise: their
// width, and drawing them with their top left at `at`, inside `clip`.
float label_width(std::string_view text);
void draw_label(ImDrawList* list, ImVec2 at, std::string_view text, const ImVec4* clip = nullptr);

// Text from outside, where ImGui would read "##" or "%" specially, shown as is.
inline const char* end_of(std::string_view text) { return text.data() + text.size(); }

}  // namespace tuckfold::ui
