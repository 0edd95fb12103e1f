// What the user changed in the open document, step by step, for undo and
// redo. A state is the metadata's rendering and the chosen replacement: the
// TOML library renders a document back to exactly the text it was parsed
// from, so a rendering restores a document exactly, comments and
// formatting included. Only the current state is held whole; each step
// keeps the one stretch of text it changed, so a long history of small
// edits to a large document costs little.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace tuckfold {

struct EditedState {
  std::string metadata;
  std::optional<std::string> replacement;
  bool operator==(const EditedState&) const = default;
};

class EditHistory {
 public:
  // The most steps kept, and the most bytes their changes may hold; the
  // oldest steps go first.
  static constexpr std::size_t kMostSteps = 10000;
  static constexpr std::size_t kMostBytes = 32u << 20;

  // Forgets every step: `now` is where the history starts.
  void reset(EditedState now);
  // Whether a start was set: a history never reset has none to step from.
  bool started() const { return started_; }
  // Records `now` as one step when it differs from the current state, and
  // forgets what was undone. True when a step was recorded.
  bool record(const EditedState& now);

  // After a save: `now` is the current state, and a replacement, once
  // written into the file, is no longer something undo can take back, so
  // the steps forget theirs (a step that changed nothing else goes).
  void saved(EditedState now);

  bool can_undo() const { return !done_.empty(); }
  bool can_redo() const { return !undone_.empty(); }
  // Steps back or forward; the state to show, or none when there is no step.
  std::optional<EditedState> undo();
  std::optional<EditedState> redo();

  const EditedState& current() const { return current_; }
  // What the steps hold, for measuring.
  std::size_t step_bytes() const { return bytes_; }
  std::size_t steps() const { return done_.size() + undone_.size(); }

 private:
  // The change of one step: at `at`, `before` became `after`.
  struct Step {
    std::size_t at = 0;
    std::string before, after;
    std::optional<std::string> replacement_before, replacement_after;
    std::size_t bytes() const;
  };
  static Step difference(const EditedState& from, const EditedState& to);
  void trim();

  EditedState current_;
  std::deque<Step> done_, undone_;
  std::size_t bytes_ = 0;
  bool started_ = false;
};

}  // namespace tuckfold
