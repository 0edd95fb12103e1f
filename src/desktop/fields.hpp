// The editable controls: text fields, number fields, check boxes and
// collapsing headers. Each does the whole of a control's duties: it is laid
// out, takes what the accessibility bus set for it, records itself in the
// frame's trace, and changes nothing while it is disabled, so that a
// read-only view can lay out the same controls over the real document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

namespace tuckfold::ui {

// A single-line text field over `text`, `width` wide, identified by `id`
// (a "##" label: nothing of it is shown); `hint` shows while it is empty.
// `name` says what the field is where its text does not (a value: its key).
// Returns whether the text changed in this frame.
bool text_field(const char* id, const char* hint, std::string& text, float width, bool read_only = false,
                std::string_view name = {});

// A text field of several lines over `text`, `width` wide and as tall as
// its lines, up to `most_lines`, beyond which it scrolls. Enter starts a new
// line; Ctrl+Enter or leaving the field ends the edit, and Escape puts back
// the text it had. Returns whether the text changed in this frame.
bool multi_line_field(const char* id, std::string& text, float width, int most_lines, bool read_only = false,
                      std::string_view name = {});
// The text field `id` being typed in: its selection, or its caret when the
// two are one, in characters from the start; none while it is not active.
struct Selection {
  int from = 0, to = 0;
};
std::optional<Selection> selection_of(ImGuiID id);
// Puts the caret of the text field `id` after `characters` characters the
// next time the field is laid out, and makes it the one typed in.
void type_in_at(ImGuiID id, int characters);

// A field for a whole number, dragged or typed, `width` wide.
bool integer_field(const char* id, std::int64_t& number, float width, std::string_view name);
// A field for a floating-point number, dragged or typed, `width` wide. A
// drag moves in steps of a tenth, written as short as they read.
bool float_field(const char* id, double& number, float width, std::string_view name);

bool check_box(const char* id, bool& ticked, std::string_view name);

// A collapsing header over `label`, drawn as is, initially open. Returns
// whether it is open.
bool collapsing_header(ImGuiID id, const std::string& label);
// Whether the header `id` is open, without laying it out.
bool header_is_open(ImGuiID id);

}  // namespace tuckfold::ui
