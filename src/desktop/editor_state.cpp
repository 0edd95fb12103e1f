#include "desktop/editor_state.hpp"

#include <memory>

#include <imgui_internal.h>

#include "tkfd/metadata.hpp"

namespace tuckfold::editor {

namespace {

// Marks the start of a segment in the identity hash, so that an empty key
// name still makes an identity of its own.
constexpr char kSegmentMark = '\x1f';

using States = std::unordered_map<ImGuiContext*, std::unique_ptr<EditorState>>;
States& states() {
  static States all;
  return all;
}

void forget_context(ImGuiContext* context, ImGuiContextHook*) { states().erase(context); }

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

EditorState& state() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  std::unique_ptr<EditorState>& slot = states()[context];
  if (!slot) {
    slot = std::make_unique<EditorState>();
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = forget_context;
    ImGui::AddContextHook(context, &hook);
  }
  return *slot;
}

FocusChange follow_focus(ImGuiID id, bool active, bool changed, const std::string& text) {
  FocusedField& f = state().focused;
  if (active) {
    if (f.id != id) f = FocusedField{id, false, {}, false};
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

void begin_focus_frame() { state().focused.seen = false; }

void end_focus_frame() {
  FocusedField& f = state().focused;
  if (f.id != 0 && !f.seen) f = FocusedField{};
}

}  // namespace tuckfold::editor
