#include "desktop/visual_field.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "desktop/drawn_text.hpp"
#include "desktop/glyphs.hpp"
#include "desktop/graphemes.hpp"
#include "desktop/shaped_text.hpp"
#include "desktop/widgets.hpp"
#include "lib/visual_text.hpp"

namespace tuckfold::ui {

namespace {

// The text the buffer holds, its stand-ins mapped back.
std::string widened(const std::string& buffer) {
  return WideCharacters::needs_stand_ins(buffer) ? wide_characters().widen(buffer) : buffer;
}

// ImGui counts a field's text in characters (each stand-in one, each byte
// that is not UTF-8 one); the shaper in bytes of the widened text.
std::size_t offset_of(std::string_view text, int index) {
  std::size_t at = 0;
  for (int i = 0; i < index && at < text.size(); ++i) {
    unsigned int c = 0;
    const int length = ImTextCharFromUtf8(&c, text.data() + at, text.data() + text.size());
    at += static_cast<std::size_t>(std::max(1, length));
  }
  return std::min(at, text.size());
}

int index_of(std::string_view text, std::size_t offset) {
  int index = 0;
  for (std::size_t at = 0; at < offset && at < text.size(); ++index) {
    unsigned int c = 0;
    const int length = ImTextCharFromUtf8(&c, text.data() + at, text.data() + text.size());
    at += static_cast<std::size_t>(std::max(1, length));
  }
  return index;
}

// The line of a shaped text that holds the byte `offset`.
struct LineAt {
  std::size_t number = 0;
  std::size_t start = 0;
  std::string_view text;
};
LineAt line_at(const ShapedText& shape, std::string_view text, std::size_t offset) {
  LineAt line;
  for (std::size_t k = 0; k < shape.line_starts.size(); ++k) {
    if (shape.line_starts[k] <= offset) line.number = k;
  }
  line.start = shape.line_starts[line.number];
  const std::size_t end = line.number + 1 < shape.line_starts.size() ? shape.line_starts[line.number + 1] - 1
                                                                     : std::min(text.size(), line.start + 16 * 1024);
  line.text = text.substr(line.start, end - line.start);
  return line;
}

// A right-to-left line is drawn against the field's right edge.
float line_left(const ShapedLine& line, float width) {
  return line.right_to_left && width > line.width ? width - line.width : 0.0f;
}

// The cluster boundary of a line whose caret is nearest to `x`.
std::size_t boundary_nearest(const ShapedLine& line, std::string_view text, float x) {
  std::size_t best = 0;
  float distance = 1e30f;
  for (std::size_t b : grapheme_starts(text)) {
    const float d = std::abs(caret_x(line, text, b) - x);
    if (d < distance) {
      distance = d;
      best = b;
    }
  }
  return best;
}

}  // namespace

VisualField::VisualField(const char* id, const std::string& buffer) : buffer_(buffer), id_(ImGui::GetID(id)) {
  active_ = ImGui::GetActiveID() == id_;
  const std::string text = widened(buffer_);
  if (text_shaper()) {
    if (!shaped(text)) return;
    shaped_ = true;
    text_colour_ = ImGui::GetColorU32(ImGuiCol_Text);
    selection_colour_ = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    if (active_) move_by_cluster();
    // ImGui's own drawing of the text, caret and selection is hidden.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(0, 0, 0, 0));
    return;
  }
  if (active_ || !needs_visual_order(text)) return;
  shown_ = wide_characters().narrow_for_drawing(visual_order(text));
  note_text(shown_);
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
}

void VisualField::move_by_cluster() {
  ImGuiInputTextState* state = ImGui::GetInputTextState(id_);
  ImGuiIO& io = ImGui::GetIO();
  // With Ctrl the keys move by words, ImGui's own: a word ends at a
  // cluster's end anyway.
  if (!state || io.KeyCtrl || io.KeyAlt || io.KeySuper) return;
  const std::string text = widened(buffer_);
  const ShapedText* shape = shaped(text);
  if (!shape) return;
  const int cursor = state->Stb.cursor;
  const std::size_t at = offset_of(text, cursor);
  const LineAt line = line_at(*shape, text, at);
  const std::size_t here = at - line.start;
  const std::vector<std::size_t> starts = grapheme_starts(line.text);
  const bool selection = state->Stb.select_start != state->Stb.select_end;
  auto take = [&](int slot, ImGuiKey key) {
    const int index = ImGui::GetKeyIndex(key);
    taken_[slot] = TakenKey{index, io.KeysDownDuration[index]};
    io.KeysDownDuration[index] = -1.0f;
  };
  auto select = [&](std::size_t from, std::size_t to) {
    state->Stb.select_start = index_of(text, line.start + from);
    state->Stb.select_end = index_of(text, line.start + to);
    state->Stb.cursor = state->Stb.select_end;
  };
  // Backspace and Delete remove a whole cluster: ImGui deletes the
  // selection they are given. At a line's start or end they join lines,
  // as ImGui does.
  if (!selection && !io.KeyShift && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace)) && here > 0) {
    const auto before = std::lower_bound(starts.begin(), starts.end(), here) - 1;
    select(*before, here);
    return;
  }
  if (!selection && !io.KeyShift && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete)) &&
      here < line.text.size()) {
    const auto after = std::upper_bound(starts.begin(), starts.end(), here);
    if (after != starts.end()) select(here, *after);
    return;
  }
  // Left and Right go to the cluster boundary next to the caret on screen,
  // which in right-to-left text is the other way from the stored order;
  // with Shift they extend the selection there. A selection without Shift
  // is ImGui's to collapse.
  //
  // utf8proc's clusters end after a virama, so an Indic conjunct (क्ष) is
  // two clusters drawn as one glyph: the caret stops inside it, part of the
  // way across, and Backspace takes back the half-letters one at a time, in
  // the order they were typed.
  const bool left = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow));
  const bool right = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow));
  if ((selection && !io.KeyShift) || left == right) return;
  const ShapedLine& shaped_line = shape->lines[line.number];
  const float x = caret_x(shaped_line, line.text, here);
  std::size_t best = here;
  float best_x = left ? -1e30f : 1e30f;
  for (std::size_t b : starts) {
    const float bx = caret_x(shaped_line, line.text, b);
    const bool beyond = left ? bx < x - 0.5f : bx > x + 0.5f;
    if (beyond && (left ? bx > best_x : bx < best_x)) {
      best = b;
      best_x = bx;
    }
  }
  take(0, left ? ImGuiKey_LeftArrow : ImGuiKey_RightArrow);
  const int moved = index_of(text, line.start + best);
  if (io.KeyShift) {
    // The end that stays is the one the caret is not at.
    const int anchor = !selection                              ? cursor
                       : state->Stb.cursor == state->Stb.select_end ? state->Stb.select_start
                                                                    : state->Stb.select_end;
    state->Stb.select_start = anchor;
    state->Stb.cursor = state->Stb.select_end = moved;
  } else {
    state->Stb.cursor = state->Stb.select_start = state->Stb.select_end = moved;
  }
  state->Stb.has_preferred_x = 0;
  state->CursorAnimReset();
}

void VisualField::draw_shaped_over() {
  const ImGuiContext& g = *GImGui;
  const ImRect frame = g.LastItemData.Rect;
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const std::string text = widened(buffer_);
  const ShapedText* shape = shaped(text);
  if (!shape) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float width = frame.GetWidth() - 2 * padding.x;
  ImVec2 at(frame.Min.x + padding.x, frame.Min.y + padding.y);
  const ImVec4 clip(frame.Min.x + padding.x, frame.Min.y, frame.Max.x - padding.x, frame.Max.y);
  ImGuiInputTextState* state = ImGui::IsItemActive() ? ImGui::GetInputTextState(id_) : nullptr;
  if (!state) {
    draw_shaped(list, at, *shape, text_colour_, &clip, width);
    return;
  }
  const float line_height = ImGui::GetFontSize();
  // A click or a drag places the caret where it is seen, not where ImGui's
  // hidden left-to-right drawing has it.
  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsItemHovered() && io.MouseDown[0] && !io.MouseDoubleClicked[0]) {
    const float dy = io.MousePos.y - at.y;
    const std::size_t number = std::min(shape->lines.size() - 1,
                                        static_cast<std::size_t>(std::max(0.0f, dy / line_height)));
    const LineAt line = line_at(*shape, text, shape->line_starts[number]);
    const ShapedLine& shaped_line = shape->lines[number];
    const float x = io.MousePos.x - at.x - line_left(shaped_line, width);
    const int index = index_of(text, line.start + boundary_nearest(shaped_line, line.text, x));
    if (io.MouseClicked[0]) state->Stb.select_start = index;
    state->Stb.cursor = state->Stb.select_end = index;
  }
  const std::size_t caret = offset_of(text, state->Stb.cursor);
  const LineAt line = line_at(*shape, text, caret);
  const ShapedLine& caret_line = shape->lines[line.number];
  const float caret_at = line_left(caret_line, width) + caret_x(caret_line, line.text, caret - line.start);
  // Scrolled only as far as keeps the caret in the field.
  if (caret_at > width) at.x -= caret_at - width + 1;
  list->PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), true);
  const std::size_t from = offset_of(text, std::min(state->Stb.select_start, state->Stb.select_end));
  const std::size_t to = offset_of(text, std::max(state->Stb.select_start, state->Stb.select_end));
  if (from < to) {
    for (std::size_t k = 0; k < shape->lines.size(); ++k) {
      const ShapedLine& l = shape->lines[k];
      const std::size_t start = shape->line_starts[k];
      const float left = at.x + line_left(l, width);
      const float top = at.y + line_height * static_cast<float>(k);
      for (const ShapedGlyph& glyph : l.glyphs) {
        const std::size_t offset = start + glyph.cluster;
        if (offset < from || offset >= to) continue;
        list->AddRectFilled(ImVec2(left + glyph.x, top), ImVec2(left + glyph.x + glyph.advance, top + line_height),
                            selection_colour_);
      }
    }
  }
  list->PopClipRect();
  draw_shaped(list, at, *shape, text_colour_, &clip, width);
  const bool blink_on = !io.ConfigInputTextCursorBlink || state->CursorAnim <= 0.0f ||
                        std::fmod(state->CursorAnim, 1.20f) <= 0.80f;
  if (blink_on) {
    const float x = std::round(at.x + caret_at) + 0.5f;
    const float y = at.y + line_height * static_cast<float>(line.number);
    list->PushClipRect(ImVec2(clip.x - 1, clip.y), ImVec2(clip.z + 1, clip.w), true);
    list->AddLine(ImVec2(x, y), ImVec2(x, y + line_height - 0.5f), text_colour_);
    list->PopClipRect();
  }
}

VisualField::~VisualField() {
  ImGuiIO& io = ImGui::GetIO();
  for (const TakenKey& key : taken_) {
    if (key.index >= 0) io.KeysDownDuration[key.index] = key.duration;
  }
  if (shaped_) {
    ImGui::PopStyleColor(2);
    draw_shaped_over();
    return;
  }
  if (shown_.empty()) return;
  ImGui::PopStyleColor();
  // Clicked this frame: the field is being edited from the next frame on,
  // in logical order.
  if (ImGui::IsItemActive()) return;
  const ImGuiContext& g = *GImGui;
  const ImRect frame = g.LastItemData.Rect;
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const ImVec4 clip(frame.Min.x + padding.x, frame.Min.y, frame.Max.x - padding.x, frame.Max.y);
  ImGui::GetWindowDrawList()->AddText(g.Font, g.FontSize, ImVec2(frame.Min.x + padding.x, frame.Min.y + padding.y),
                                      ImGui::GetColorU32(ImGuiCol_Text), shown_.data(), end_of(shown_), 0, &clip);
  set_shown_for_last_item(shown_);
}

}  // namespace tuckfold::ui
