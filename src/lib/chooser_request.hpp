// What a file dialog asks the desktop's file chooser, and the three ways the
// chooser can answer. Built from plain values, so the chooser (on its worker
// thread, in the platform layer) sees nothing of the application's state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tuckfold {

// What the chosen path is for.
// NewPayload and NewContainer are the two steps of making a container: the
// file to pack, then where the container goes.
enum class DialogKind : uint8_t { OpenContainer, ExtractTarget, ReplacementPayload, NewPayload, NewContainer };

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // shell globs
};

struct ChooserRequest {
  DialogKind kind = DialogKind::OpenContainer;
  bool save = false;  // choose a path that may not exist yet
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::string> folder;         // where the chooser starts
  std::optional<std::string> proposed_name;  // the file name offered for saving
  // The window the chooser is kept above, as the desktop portal names one:
  // "x11:" and the X window's number in hexadecimal, or "wayland:" and a
  // handle the window exported; empty for none.
  std::string parent_window;
};

// No chooser could be shown (no portal on the bus, no zenity on PATH).
struct ChooserUnavailable {};
// The user closed the chooser without choosing.
struct ChooserCancelled {};
struct ChosenPath {
  std::string path;
};
using ChooserAnswer = std::variant<ChooserUnavailable, ChooserCancelled, ChosenPath>;

// Runs a file chooser and waits for the user.
using FileChooser = std::function<ChooserAnswer(const ChooserRequest&)>;

// What a dialog of `kind` asks: its title, filters and, for the dialogs
// that save, `proposed_name`; the chooser starts in `folder`.
ChooserRequest chooser_request(DialogKind kind, std::optional<std::string> proposed_name,
                               std::optional<std::string> folder);

}  // namespace tuckfold
