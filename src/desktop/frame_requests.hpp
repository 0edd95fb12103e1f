// What the user asked for while a frame was laid out: the panels record it,
// and the frame step carries it out after the layout, so that no panel acts
// on the application's state in the middle of drawing it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tuckfold {

// What a click in the payload panel asked for.
enum class PanelAction : uint8_t { NoAction, OpenWithDesktop, Extract, Replace, UndoReplacement, CancelJob };

struct FrameRequests {
  bool open = false;
  bool make = false;
  bool save = false;
  bool undo = false;
  bool redo = false;
  bool close = false;
  bool cancel = false;  // a running job's "Cancel"
  std::optional<std::string> removed_key;  // the editor removed it in this frame
  std::optional<std::string> open_recent;  // a recent container chosen in the welcome view
  PanelAction action = PanelAction::NoAction;
};

// The hover texts of the buttons that have shortcuts.
inline constexpr const char* kOpenHover = "Open a container (Ctrl+O)";
inline constexpr const char* kMakeHover = "Make a container of a file (Ctrl+N)";
inline constexpr const char* kSaveHover = "Save the changes (Ctrl+S)";
inline constexpr const char* kUndoHover = "Undo the last change (Ctrl+Z)";
inline constexpr const char* kRedoHover = "Redo the change undone (Ctrl+Shift+Z)";

}  // namespace tuckfold
