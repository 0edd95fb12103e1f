// Undo and redo over whole document states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/edit_history.hpp"

namespace {

using tuckfold::EditedState;
using tuckfold::EditHistory;

// A walk through states that change the start, the middle, the end, all of
// the text, nothing of it, and the replacement alone: undo gives each back
// exactly, in reverse, and redo goes forward again.
TEST(EditHistory, UndoAndRedoGiveEveryStateBackExactly) {
  const std::vector<EditedState> states = {
      {"title = \"a\"\n# kept\nsize = 1\n", std::nullopt},
      {"title = \"ab\"\n# kept\nsize = 1\n", std::nullopt},        // inside
      {"title = \"ab\"\n# kept\nsize = 1\nnew = 0\n", std::nullopt}, // at the end
      {"# first\ntitle = \"ab\"\n# kept\nsize = 1\nnew = 0\n", std::nullopt},  // at the start
      {"# first\ntitle = \"ab\"\n# kept\nsize = 1\nnew = 0\n", "/tmp/p.bin"},  // replacement only
      {"", "/tmp/p.bin"},                                            // all removed
      {"x = 1\nx = 1\n", std::nullopt},                              // repeated text
  };
  EditHistory history;
  history.reset(states[0]);
  for (std::size_t i = 1; i < states.size(); ++i) EXPECT_TRUE(history.record(states[i]));
  EXPECT_FALSE(history.record(states.back())) << "no change, no step";
  for (std::size_t i = states.size() - 1; i > 0; --i) {
    const auto back = history.undo();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, states[i - 1]) << "undo to state " << i - 1;
  }
  EXPECT_FALSE(history.can_undo());
  EXPECT_EQ(history.undo(), std::nullopt);
  for (std::size_t i = 1; i < states.size(); ++i) {
    const auto forward = history.redo();
    ASSERT_TRUE(forward.has_value());
    EXPECT_EQ(*forward, states[i]) << "redo to state " << i;
  }
  EXPECT_FALSE(history.can_redo());
}

TEST(EditHistory, ANewChangeAfterUndoForgetsWhatWasUndone) {
  EditHistory history;
  history.reset({"a = 1\n", std::nullopt});
  history.record({"a = 2\n", std::nullopt});
  history.record({"a = 3\n", std::nullopt});
  history.undo();
  ASSERT_TRUE(history.can_redo());
  EXPECT_TRUE(history.record({"a = 4\n", std::nullopt}));
  EXPECT_FALSE(history.can_redo());
  EXPECT_EQ(history.undo()->metadata, "a = 2\n");
}

// Small edits to a large document keep only what they changed.
TEST(EditHistory, StepsHoldOnlyWhatChanged) {
  std::string text(256 * 1024, 'x');
  EditHistory history;
  history.reset({text, std::nullopt});
  for (int i = 0; i < 1000; ++i) {
    text[static_cast<std::size_t>(i) * 200] = 'y';
    history.record({text, std::nullopt});
  }
  EXPECT_EQ(history.steps(), 1000u);
  EXPECT_LT(history.step_bytes(), 1000 * 256u) << "not a copy of the document per step";
}

}  // namespace
