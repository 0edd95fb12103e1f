#include "desktop/editor_state.hpp"

#include <charconv>
#include <memory>

#include <imgui_internal.h>

#include "tkfd/metadata.hpp"

namespace tuckfold::editor {

namespace {

// Marks the start of a segment in the identity hash, so that an empty key
// name still makes an identity of its own.
constexpr char kSegmentMark = '\x1f';

// The table that `path` (as KeyPath gives its segments) leads to, or null
// when the document no longer has it. A table of an array of tables is the
// step "[n]" after the array's key.
tomledit::TableLike* table_at(tomledit::Document& document, const std::vector<std::string>& path) {
  tomledit::TableLike* table = &document.root();
  for (std::size_t i = 0; i < path.size() && table; ++i) {
    tomledit::Item* item = table->get(path[i]);
    if (!item) return nullptr;
    if (tomledit::ArrayOfTables* tables = item->as_array_of_tables()) {
      if (++i == path.size()) return nullptr;
      const std::string& step = path[i];
      std::size_t index = 0;
      if (step.size() < 3 || step.front() != '[' || step.back() != ']') return nullptr;
      const auto [end, error] = std::from_chars(step.data() + 1, step.data() + step.size() - 1, index);
      if (error != std::errc{} || end != step.data() + step.size() - 1) return nullptr;
      table = tables->get(index);
    } else if (tomledit::Table* sub = item->as_table()) {
      table = sub;
    } else if (tomledit::Value* value = item->as_value()) {
      table = value->as_inline_table();
    } else {
      return nullptr;
    }
  }
  return table;
}

}  // namespace

void KeyPath::push(std::string_view segment) {
  marks_.push_back(dotted_.size());
  if (marks_.size() > 1) dotted_ += '.';
  dotted_ += segment;
  // ImGui's own string hashing treats "###" as "start the identity over",
  // which would let keys like a###x and b###x share widgets; the raw bytes
  // are hashed instead.
  const ImGuiID seed = GImGui->CurrentWindow->IDStack.back();
  const ImGuiID marked = ImHashData(&kSegmentMark, 1, seed);
  ImGui::PushOverrideID(ImHashData(segment.data(), segment.size(), marked));
}

void KeyPath::pop() {
  ImGui::PopID();
  dotted_.resize(marks_.back());
  marks_.pop_back();
}

bool KeyPath::is_protected() const {
  auto guards = [this](std::string_view required) {
    return dotted_ == required ||
           (required.size() > dotted_.size() && required.starts_with(dotted_) && required[dotted_.size()] == '.');
  };
  return !marks_.empty() && (guards(tkfd::kVersionKey) || guards(tkfd::kPayloadFileKey));
}

std::vector<std::string> KeyPath::segments() const {
  std::vector<std::string> out;
  out.reserve(marks_.size());
  for (std::size_t i = 0; i < marks_.size(); ++i) {
    const std::size_t begin = marks_[i] + (i > 0 ? 1 : 0);  // past the joining "."
    const std::size_t end = i + 1 < marks_.size() ? marks_[i + 1] : dotted_.size();
    out.push_back(dotted_.substr(begin, end - begin));
  }
  return out;
}

EditorState& editor_state(AppState& state) {
  if (!state.window_memory) state.window_memory = std::make_unique<EditorState>();
  // The window is the only maker of this memory.
  return static_cast<EditorState&>(*state.window_memory);
}

FocusChange follow_focus(EditorState& editor, ImGuiID id, bool active, bool changed, const std::string& text) {
  FocusedField& f = editor.focused;
  if (active) {
    if (f.id != id) {
      f = FocusedField{};
      f.id = id;
    }
    f.seen = true;
    if (changed) {
      f.has_text = true;
      f.text = text;
    }
    return {};
  }
  // Changed while it has no focus: set whole from the accessibility bus,
  // which is typing and leaving the field at once.
  if (f.id != id) return changed ? FocusChange{false, text} : FocusChange{};
  FocusChange change;
  change.lost = true;
  // Enter, or Escape putting the old text back, changes the text in the very
  // frame the field lets go.
  if (changed) change.typed = text;
  else if (f.has_text) change.typed = std::move(f.text);
  f = FocusedField{};
  return change;
}

void begin_focus_frame(EditorState& editor) { editor.focused.seen = false; }

void end_focus_frame(EditorState& editor, tomledit::Document& document) {
  FocusedField& f = editor.focused;
  if (f.id == 0 || f.seen) return;
  if (f.has_text && f.table_path) {
    tomledit::TableLike* table = table_at(document, *f.table_path);
    tomledit::Item* item = table && f.is_value ? table->get(f.key) : nullptr;
    tomledit::Value* value = item ? item->as_value() : nullptr;
    if (value && value->as_string()) value->set_string_keeping_form(std::move(f.text));
    // rename_key refuses an empty, unchanged or taken name, as the field does.
    else if (table && !f.is_value) tomledit::rename_key(*table, f.key, f.text);
  }
  f = FocusedField{};
}

void end_typing(const EditorState& editor) {
  if (editor.focused.id != 0 && ImGui::GetActiveID() == editor.focused.id) ImGui::ClearActiveID();
}

}  // namespace tuckfold::editor
