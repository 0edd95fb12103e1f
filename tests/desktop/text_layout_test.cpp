// Nothing a person needs to read is cut off: long sentences wrap inside the
// window, long names are cut in the middle with their ends kept, a small
// window scrolls to everything, and notes and hints never cover or push
// what the user is reading or typing.
#include <imgui.h>

#include <algorithm>

#include "document_window.hpp"

namespace {

using namespace tuckfold;
using ui::ItemKind;
using ui::TracedItem;

constexpr const char* kMetadata = "tuckfold_version = \"1.0\"\ntitle = \"T\"\nauthor = \"A\"\n\n[payload]\nfile = \"p.bin\"\n";
constexpr float kPanelMargin = 6;  // the payload frame's inner margin, in points
// ImGui rounds a text's measured width up to the next pixel.
constexpr float kRounding = 1;

// A sentence of `words` words that ends as the system's citations do.
std::string long_sentence(const std::string& start, int words) {
  std::string text = start;
  for (int i = 0; i < words; ++i) text += " word" + std::to_string(i);
  return text + " (SPEC 2.1)";
}

class TextLayout : public test::DocumentWindow {
 protected:
  void resize(float width, float height) { ImGui::GetIO().DisplaySize = ImVec2(width, height); }
  float width() const { return ImGui::GetIO().DisplaySize.x; }

  // The items of the last frame outside the metadata editor, which scrolls
  // sideways on purpose.
  std::vector<TracedItem> outside_editor() const {
    std::vector<TracedItem> out;
    int depth = 0;
    for (const TracedItem& item : harness_.last().items) {
      const bool editor = item.group == ui::GroupKind::Editor;
      if (item.kind == ItemKind::GroupStart && editor) ++depth;
      if (depth == 0 && item.kind != ItemKind::GroupStart && item.kind != ItemKind::GroupEnd) out.push_back(item);
      if (item.kind == ItemKind::GroupEnd && editor) --depth;
    }
    return out;
  }
  // Where the document view's content ends on the right.
  float view_right() const {
    for (const TracedItem& item : harness_.last().items) {
      if (item.kind == ItemKind::GroupEnd && item.group == ui::GroupKind::DocumentView) return item.max.x;
    }
    ADD_FAILURE() << "no document view";
    return 0;
  }
  // The items inside the payload panel.
  std::vector<TracedItem> in_panel() const {
    std::vector<TracedItem> out;
    bool inside = false;
    for (const TracedItem& item : harness_.last().items) {
      if (item.group == ui::GroupKind::PayloadPanel) inside = item.kind == ItemKind::GroupStart;
      else if (inside) out.push_back(item);
    }
    return out;
  }
};

// Each long text, at the default size and at a small one: a sentence is one
// label holding the whole text over several lines, a name is cut in the
// middle with its end in view and is whole on hover, and nothing outside
// the editor crosses the window's right edge or the payload frame's.
TEST_F(TextLayout, LongTextsWrapOrAreCutInTheMiddle) {
  const std::string name = std::string(150, 'n') + "-the-end.tkfd";
  const std::string status = "Not saved: " + long_sentence("the file", 40);
  const std::string failure = "the launcher did not execute successfully:" + long_sentence("", 40);
  const std::string unreadable = long_sentence("no such thing", 40);
  enum class Shown { Wrapped, CutInTheMiddle };
  struct Text {
    const char* what;
    ItemKind kind;
    std::string whole;  // the text of the label, or of its hover when cut
    Shown shown;
    std::string end;  // what a cut text still ends with
    bool in_panel = false;
  };
  const std::vector<Text> texts = {
      {"status line", ItemKind::Label, status, Shown::Wrapped, ""},
      {"failed outcome", ItemKind::Label, failure, Shown::Wrapped, "", true},
      {"check line", ItemKind::Label, "cannot be read: " + unreadable, Shown::Wrapped, ""},
      {"heading", ItemKind::Heading, name, Shown::CutInTheMiddle, "-the-end.tkfd"},
      {"path", ItemKind::Label, dir_ / name, Shown::CutInTheMiddle, "-the-end.tkfd"},
  };
  for (const ImVec2 size : {ImVec2(900, 640), ImVec2(420, 320)}) {
    SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
    resize(size.x, size.y);
    open_container(name, kMetadata);
    state_.status = StatusLine{status, true};
    state_.extraction = ExtractionJob{job::Failed{failure}};
    settle();
    // The check line is the document's own: set once the rest is in place.
    state_.document->check = Unreadable{unreadable};
    settle();
    for (const Text& text : texts) {
      SCOPED_TRACE(text.what);
      const TracedItem* found = nullptr;
      for (const TracedItem& item : harness_.last().items) {
        if (item.kind != text.kind) continue;
        if (item.text == text.whole || item.hover == text.whole) found = &item;
        if (found) break;
      }
      ASSERT_NE(found, nullptr);
      const TracedItem shown = *found;
      const float right = text.in_panel ? view_right() - ui::pt(kPanelMargin) : view_right();
      EXPECT_LE(shown.max.x, right + kRounding);
      if (text.shown == Shown::Wrapped) {
        EXPECT_EQ(shown.text, text.whole) << "one label holds the whole sentence";
        EXPECT_GT(shown.max.y - shown.min.y, 1.5f * ImGui::GetFontSize()) << "over several lines";
      } else {
        EXPECT_NE(shown.text.find("\u2026"), std::string::npos) << shown.text;
        EXPECT_TRUE(shown.text.ends_with(text.end)) << shown.text;
        EXPECT_LT(shown.max.y - shown.min.y, 2.0f * ImGui::GetFontSize()) << "one line";
        harness_.hover(shown, body());
        EXPECT_NE(harness_.find(ItemKind::Tooltip, text.whole), nullptr) << "whole on hover";
        ImGui::GetIO().MousePos = ImVec2(-1, -1);
      }
    }
    settle();
    EXPECT_LE(view_right(), width());
    for (const TracedItem& item : outside_editor()) {
      // A separator is a line across the whole window, not something to read.
      if (item.kind == ItemKind::Separator) continue;
      EXPECT_LE(item.max.x, view_right() + kRounding) << item.text;
    }
    for (const TracedItem& item : in_panel()) {
      EXPECT_LE(item.max.x, view_right() - ui::pt(kPanelMargin) + kRounding) << item.text;
    }
  }
}

// At 420 x 320 points the document view scrolls as a whole: the panel's
// warnings are on screen at first, and the editor's rows down to its last
// add row can be scrolled into view.
TEST_F(TextLayout, SmallWindowScrollsToEverything) {
  resize(420, 320);
  open_container("c.tkfd", kMetadata, /*mode=*/0100755);
  state_.document->origin_marked = true;
  settle();
  auto on_screen = [](const TracedItem* item) {
    return item && item->min.y >= 0 && item->max.y <= ImGui::GetIO().DisplaySize.y;
  };
  EXPECT_TRUE(on_screen(harness_.find_prefix(ItemKind::Label, "The payload is an executable file")));
  const TracedItem heading = item(ItemKind::Heading, "c.tkfd");
  bool reached = false;
  for (int turn = 0; turn < 40 && !reached; ++turn) {
    ImGui::GetIO().MousePos = ImVec2(heading.min.x + 2, std::max(heading.min.y, 60.0f));
    ImGui::GetIO().MouseWheel = -1;
    harness_.frame(body());
    ImGui::GetIO().MouseWheel = 0;
    settle();
    std::vector<const TracedItem*> add_buttons;
    for (const TracedItem& item : harness_.last().items) {
      if (item.kind == ItemKind::Button && item.text == "Add") add_buttons.push_back(&item);
    }
    // Both add rows, [payload]'s and the top level's (the last row), in view.
    reached = add_buttons.size() == 2 && on_screen(add_buttons[0]) && on_screen(add_buttons[1]);
  }
  EXPECT_TRUE(reached) << "the editor's last row never came into view";
  EXPECT_NE(harness_.find(ItemKind::TextField, "title"), nullptr);
}

// Typing a name that is taken says so under the field: the value editor
// beside it stays where it was.
TEST_F(TextLayout, NameTakenDoesNotMoveTheValueEditor) {
  open_container("c.tkfd", kMetadata);
  const float value_x = item(ItemKind::TextField, "T").min.x;
  harness_.click(item(ItemKind::TextField, "title"), body());
  harness_.press(ImGuiKey_A, body(), /*ctrl=*/true);
  harness_.type("author", body());
  settle();
  const TracedItem taken = item(ItemKind::Label, "name taken");
  const TracedItem field = item(ItemKind::TextField, "author");
  EXPECT_GE(taken.min.y, field.max.y) << "under the field";
  EXPECT_EQ(item(ItemKind::TextField, "T").min.x, value_x);
}

// After a click on "Save" its hint stays away, so the status the click
// brought is not covered; a disabled Save has no hint at all; the hint
// comes back once the pointer has left and returned to an enabled Save.
TEST_F(TextLayout, SaveHintNeverCoversTheStatus) {
  constexpr const char* kHint = "Save the changes (Ctrl+S)";
  open_container("c.tkfd", kMetadata);
  ASSERT_TRUE(tkfd::set_string(*state_.document->metadata, "title", "U").ok());
  settle();
  const TracedItem save = item(ItemKind::Button, "Save");
  harness_.hover(save, body());
  EXPECT_NE(harness_.find(ItemKind::Tooltip, kHint), nullptr) << "an enabled Save explains itself";

  harness_.click(save, body());
  ASSERT_TRUE(frames_until([this] { return !state_.saving(); }));
  harness_.hover(save, body());
  EXPECT_NE(harness_.find(ItemKind::Label, "Saved."), nullptr);
  EXPECT_TRUE(harness_.texts(ItemKind::Tooltip).empty()) << "nothing over the status";
  EXPECT_FALSE(item(ItemKind::Button, "Save").enabled);
  // Hovered afresh, a disabled Save shows nothing; a screen reader still has
  // its description.
  ImGui::GetIO().MousePos = ImVec2(-1, -1);
  settle();
  harness_.hover(save, body());
  EXPECT_TRUE(harness_.texts(ItemKind::Tooltip).empty()) << "a disabled Save has no hint";
  EXPECT_EQ(item(ItemKind::Button, "Save").hover, kHint);

  ASSERT_TRUE(tkfd::set_string(*state_.document->metadata, "title", "V").ok());
  harness_.hover(save, body());
  EXPECT_TRUE(harness_.texts(ItemKind::Tooltip).empty()) << "not while the pointer stays from the click";
  ImGui::GetIO().MousePos = ImVec2(-1, -1);
  settle();
  harness_.hover(save, body());
  EXPECT_NE(harness_.find(ItemKind::Tooltip, kHint), nullptr);
}

}  // namespace
