// What the metadata editor keeps between frames, and the key path that names
// each row: the widget identities of a row derive from its path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "lib/app_state.hpp"
#include "tomledit/tomledit.hpp"

namespace tuckfold::editor {

// The path from the document's top level to the row being laid out. Each
// step also opens an ImGui identity scope, so that two keys of the same name
// in different tables never share a widget, a buffer or a focus.
class KeyPath {
 public:
  KeyPath() = default;
  KeyPath(const KeyPath&) = delete;
  KeyPath& operator=(const KeyPath&) = delete;

  void push(std::string_view segment);
  void pop();

  // The segments joined with "."; "" at the top level.
  const std::string& dotted() const { return dotted_; }
  std::size_t depth() const { return marks_.size(); }
  // tuckfold_version, payload.file and the payload table that holds it.
  bool is_protected() const;
  // The segments, each as pushed.
  std::vector<std::string> segments() const;

 private:
  std::string dotted_;
  std::vector<std::size_t> marks_;
};

// One step of a KeyPath for the lifetime of the object.
class PathStep {
 public:
  PathStep(KeyPath& path, std::string_view segment) : path_(path) { path_.push(segment); }
  ~PathStep() { path_.pop(); }
  PathStep(const PathStep&) = delete;
  PathStep& operator=(const PathStep&) = delete;

 private:
  KeyPath& path_;
};

// The text field that has keyboard focus, if it is one of the editor's key or
// date-time fields: its identity and what has been typed into it. Only one
// widget has focus at a time, so one slot serves every row; it is emptied
// when the field loses focus, which brings back the document's own text.
struct FocusedField {
  ImGuiID id = 0;
  bool has_text = false;  // something was typed since the field took focus
  std::string text;
  bool seen = false;  // the field was laid out in this frame
  // For a key field, the key it names: the path of the table that holds it
  // and its name there. A field whose row stops being laid out (scrolled out
  // of view, its header collapsed) has no frame of its own to rename in, so
  // the rename is found again from here.
  std::optional<std::vector<std::string>> table_path;
  std::string key;
  // The field is a string value's, written on leaving it, rather than a
  // key's name.
  bool is_value = false;
};

// An add row's name field and kind picker.
struct AddRowDraft {
  std::string name;
  int kind = 0;  // index into the kinds the row offers
};

// Owned beside the application's state (see WindowMemory), so it lives as
// long as the document it is about and no longer.
struct EditorState : WindowMemory {
  // Until the document is first laid out: it is then shown from its top,
  // wherever the last one was scrolled to.
  bool unseen = true;
  FocusedField focused;
  // What each add row holds, by its identity: kept until "Add" is clicked.
  std::unordered_map<ImGuiID, AddRowDraft> add_rows;
  // Heights of rows as last laid out, so rows out of view can be skipped.
  std::unordered_map<ImGuiID, float> row_heights;
};

// The editor state kept in `state`, made on first use.
EditorState& editor_state(AppState& state);

// How a key or date-time field's focus went in this frame.
struct FocusChange {
  bool lost = false;                 // it had focus and now has not
  std::optional<std::string> typed;  // what it held then, when anything was typed
};

// Call right after a key or date-time field: keeps the focused slot in step
// with the field (`active`: it has focus now; `changed`: `text` changed).
FocusChange follow_focus(EditorState& editor, ImGuiID id, bool active, bool changed, const std::string& text);

// Around the whole editor: a focused field that was not laid out in a frame
// (its row scrolled out of view, collapsed or removed) has lost its focus;
// a name typed into a key field renames its key then, as leaving the field
// any other way does.
void begin_focus_frame(EditorState& editor);
void end_focus_frame(EditorState& editor, tomledit::Document& document);

// Ends typing in the focused field as if focus had moved elsewhere, so that
// what this frame does next (a save) sees the typed name applied.
void end_typing(const EditorState& editor);

}  // namespace tuckfold::editor
