// A key name typed into the metadata editor is never lost: every way of
// leaving the field renames the key (Escape takes the typing back), and what
// the editor keeps between frames belongs to the document it was typed for.
#include <imgui.h>

#include "document_window.hpp"

namespace {

using namespace tuckfold;
using ui::ItemKind;

// [book] holds the key under test, first, then enough keys to scroll it away.
std::string book_metadata() {
  std::string text = "tuckfold_version = \"1.0\"\n\n[payload]\nfile = \"p.bin\"\n\n[book]\n# who wrote it\nauthor = \"A\"\n";
  for (int i = 0; i < 60; ++i) text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  return text;
}

class KeyField : public test::DocumentWindow {
 protected:
  // Clicks into the key field of `name` and types `typed` over it.
  void type_over(std::string_view name, std::string_view typed) {
    harness_.click(item(ItemKind::TextField, name), body());
    harness_.press(ImGuiKey_A, body(), /*ctrl=*/true);
    harness_.type(typed, body());
  }
};

TEST_F(KeyField, EveryWayOfLeavingTheFieldRenamesExceptEscape) {
  struct Way {
    const char* name;
    std::function<void()> leave;
    bool renames;
  };
  const std::vector<Way> ways = {
      {"Enter", [this] { harness_.press(ImGuiKey_Enter, body()); }, true},
      {"Tab", [this] { harness_.press(ImGuiKey_Tab, body()); }, true},
      {"click elsewhere", [this] { harness_.click(item(ItemKind::Label, "conformant"), body()); }, true},
      {"scrolled out",
       [this] {
         // The wheel over the editor, below the row being typed in.
         const ui::TracedItem row = item(ItemKind::NumberField, "2");
         ImGui::GetIO().MousePos = ImVec2(row.min.x + 2, row.min.y + 2);
         ImGui::GetIO().MouseWheel = -20;
         harness_.frame(body());
         ImGui::GetIO().MouseWheel = 0;
       },
       true},
      {"Escape", [this] { harness_.press(ImGuiKey_Escape, body()); }, false},
      {"Ctrl+S",
       [this] {
         FrameInput save;
         save.save_shortcut = true;
         harness_.frame(body(save));
         ASSERT_TRUE(frames_until([this] { return !state_.saving(); })) << "the save never ended";
       },
       true},
      // Last: a header's open state is the toolkit's own and outlives the document.
      {"header collapsed", [this] { harness_.click(ItemKind::Header, "book", body()); }, true},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string path = open_container("c.tkfd", book_metadata());
    type_over("author", "writer");
    ASSERT_NE(harness_.find(ItemKind::TextField, "writer"), nullptr);
    way.leave();
    settle();
    const bool renamed = metadata().find("# who wrote it\nwriter = \"A\"\nk0 = 0\n") != std::string::npos;
    EXPECT_EQ(renamed, way.renames) << metadata();
    EXPECT_EQ(metadata().find("author") == std::string::npos, way.renames);
    // The field, wherever it is in view, shows the key's name now.
    const bool shows_typed = harness_.find(ItemKind::TextField, "writer") != nullptr;
    const bool shows_old = harness_.find(ItemKind::TextField, "author") != nullptr;
    EXPECT_FALSE(way.renames ? shows_old : shows_typed);
  }
}

// Ctrl+S saves the typed name along with everything else, and the status
// says so only when the file holds it.
TEST_F(KeyField, CtrlSWhileTypingSavesTheNewName) {
  const std::string path = open_container("c.tkfd", book_metadata());
  type_over("author", "writer");
  FrameInput save;
  save.save_shortcut = true;
  harness_.frame(body(save));
  ASSERT_TRUE(frames_until([&] { return !state_.saving(); }));
  ASSERT_TRUE(state_.status.has_value());
  EXPECT_EQ(state_.status->text, "Saved.");
  const Document reopened = open_document(path);
  ASSERT_TRUE(reopened.metadata.has_value());
  EXPECT_NE(tkfd::render_metadata(*reopened.metadata).find("writer = \"A\""), std::string::npos);
  EXPECT_NE(harness_.find(ItemKind::TextField, "writer"), nullptr);
  EXPECT_FALSE(state_.dirty());
}

// What the editor keeps (a name half typed into an add row) stays with its
// document through a save, which reads the same container back, and is gone
// when another container is opened, even one with the same keys.
TEST_F(KeyField, EditorMemoryBelongsToItsDocument) {
  const std::string metadata = "tuckfold_version = \"1.0\"\ntitle = \"T\"\n\n[payload]\nfile = \"p.bin\"\n";
  open_container("first.tkfd", metadata);
  auto add_name = [this] { return harness_.find_prefix(ItemKind::TextField, "half"); };
  // The first add row drawn is the one of [payload].
  harness_.click(item(ItemKind::TextField, ""), body());
  harness_.type("half", body());
  settle();
  ASSERT_NE(add_name(), nullptr);

  // A value edit and a save: the half-typed name is still there after it.
  ASSERT_TRUE(tkfd::set_string(*state_.document->metadata, "title", "U").ok());
  FrameInput save;
  save.save_shortcut = true;
  harness_.frame(body(save));
  ASSERT_TRUE(frames_until([&] { return !state_.saving(); }));
  ASSERT_EQ(state_.status->text, "Saved.");
  EXPECT_NE(add_name(), nullptr) << "kept through the save";

  open_container("second.tkfd", metadata);
  EXPECT_EQ(add_name(), nullptr) << "another container starts afresh";
}

}  // namespace
