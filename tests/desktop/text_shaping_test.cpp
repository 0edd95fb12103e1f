// Text in every script drawn as its fonts design it, with the window's
// faces: the glyphs a field draws, the same focused as not, the caret and
// Backspace over whole clusters, and the exact text back after typing.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/fields.hpp"
#include "desktop/fonts.hpp"
#include "desktop/glyphs.hpp"
#include "desktop/graphemes.hpp"
#include "desktop/shaped_text.hpp"
#include "frame_harness.hpp"
#include "tomledit/utf8.hpp"

namespace {

using namespace tuckfold;
using ui::ItemKind;
using ui::TracedItem;

struct Row {
  const char* what;
  std::string text;
  int glyphs;              // as drawn; -1: as many as HarfBuzz gives, at least one a cluster
  std::string last;        // the last cluster, which Backspace removes whole
  int boxes = 0;           // characters no installed face has, drawn as boxes
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"Arabic", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", -1, "\u0645"},
      {"Hebrew", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", 9, "\u05DD"},
      {"Devanagari conjuncts", "\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F", -1, "\u092F"},
      {"Thai", "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22", 7, "\u0E22"},
      {"ZWJ family", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 1,
       "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"},
      {"rainbow flag", "\U0001F3F3\uFE0F\u200D\U0001F308", 1, "\U0001F3F3\uFE0F\u200D\U0001F308"},
      {"two flags", "\U0001F1E9\U0001F1EA\U0001F1EF\U0001F1F5", 2, "\U0001F1EF\U0001F1F5"},
      {"skin tone", "\U0001F44B\U0001F3FD", 1, "\U0001F44B\U0001F3FD"},
      {"combining acute", "e\u0301", -1, "e\u0301"},
      {"Hangul", "\uD55C\uAD6D\uC5B4", 3, "\uC5B4"},
      {"CJK Extension B", "\U00020000", 1, "\U00020000", 1},
  };
  return table;
}

class TextShaping : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui::discover_fonts(); }
  void SetUp() override {
    ui::reset_held_characters();
    ui::build_font_atlas(1.0f);
    if (!ui::text_shaper()) GTEST_SKIP() << "needs the installed faces";
    ImGui::GetIO().ConfigInputTextCursorBlink = true;
  }
  void TearDown() override {
    ui::set_text_shaper(nullptr);
    ui::set_atlas_glyphs(nullptr);
    ui::reset_held_characters();
  }

  // Frames until every glyph drawn is in the atlas, as the window's loop
  // rebuilds it between frames.
  void settle() {
    for (int i = 0; i < 6; ++i) {
      harness_.frame(body_);
      if (ui::update_held_characters()) ui::build_font_atlas(1.0f);
    }
    harness_.frame(body_);
  }
  // The vertices drawn inside the field, as positions, texture coordinates
  // and colours.
  std::vector<ImDrawVert> field_pixels() {
    const TracedItem& field = harness_.item(ItemKind::TextField, value_);
    std::vector<ImDrawVert> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
        if (v.pos.x >= field.min.x && v.pos.x <= field.max.x && v.pos.y >= field.min.y && v.pos.y <= field.max.y) {
          out.push_back(v);
        }
      }
    }
    return out;
  }
  void hide_caret() {
    if (ImGuiInputTextState* state = &GImGui->InputTextState) state->CursorAnim = 0.9f;
  }

  std::string value_;
  test::FrameHarness harness_;
  test::FrameHarness::Body body_ = [this] {
    ImGui::Begin("fields");
    ui::text_field("##value", nullptr, value_, 400);
    ImGui::End();
  };
};

TEST_F(TextShaping, EachTextDrawsAsShapedTheSameFocusedAndEditsByCluster) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    value_ = row.text;
    settle();
    // In the font the field draws with, current between frames too.
    const ui::ShapedText* shape = ui::shaped(row.text);
    ASSERT_NE(shape, nullptr) << "drawn shaped";
    ASSERT_EQ(shape->lines.size(), 1u);
    const ui::ShapedLine line = shape->lines[0];
    int boxes = 0;
    for (const ui::ShapedGlyph& g : line.glyphs) boxes += g.box ? 1 : 0;
    EXPECT_EQ(boxes, row.boxes) << "a face has every character but those boxed";
    if (row.glyphs >= 0) {
      EXPECT_EQ(static_cast<int>(line.glyphs.size()), row.glyphs);
    }
    std::size_t inked = 0;  // glyphs with pixels: all but spaces and boxes
    for (const ui::ShapedGlyph& g : line.glyphs) inked += !g.box && row.text[g.cluster] != ' ' ? 1 : 0;

    // Every shaped glyph is drawn, from the atlas.
    ui::reset_drawn_glyph_count();
    harness_.frame(body_);
    EXPECT_EQ(ui::drawn_glyph_count(), line.glyphs.size());
    const std::vector<ImDrawVert> unfocused = field_pixels();
    EXPECT_GE(unfocused.size(), 4 * inked + 4) << "the frame and a quad for each glyph";

    // Focused, with the caret in its hidden phase of the blink: the same.
    harness_.click(harness_.item(ItemKind::TextField, value_), body_);
    ImGui::GetIO().MousePos = ImVec2(-1, -1);
    harness_.frame(body_);
    ASSERT_NE(ImGui::GetActiveID(), 0u);
    hide_caret();
    harness_.frame(body_);
    const std::vector<ImDrawVert> focused = field_pixels();
    ASSERT_EQ(focused.size(), unfocused.size());
    for (std::size_t i = 0; i < focused.size(); ++i) {
      EXPECT_EQ(focused[i].pos.x, unfocused[i].pos.x) << i;
      EXPECT_EQ(focused[i].pos.y, unfocused[i].pos.y) << i;
      EXPECT_EQ(focused[i].uv.x, unfocused[i].uv.x) << i;
      EXPECT_EQ(focused[i].col, unfocused[i].col) << i;
    }

    // Backspace at the end removes the last cluster whole.
    harness_.press(ImGuiKey_End, body_);
    harness_.press(ImGuiKey_Backspace, body_);
    EXPECT_EQ(value_, row.text.substr(0, row.text.size() - row.last.size()));

    // Typed back, the text is exactly what it was.
    harness_.type(row.last, body_);
    harness_.press(ImGuiKey_Enter, body_);
    EXPECT_EQ(value_, row.text);
    ImGui::ClearActiveID();
  }
}

// Every text of the table drawn as a control's letters and inside a wrapped
// message: a button and a combo box draw the glyphs HarfBuzz gives for it,
// and a message of it three times and a word, at the text's own width,
// wraps between the copies, each drawn on its line as it is alone.
TEST_F(TextShaping, EachTextDrawsShapedOnControlsAndInWrappedMessages) {
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    const std::string message = row.text + " " + row.text + " " + row.text + " ok";
    float wrap = 0;
    int current = 0;
    const char* const choices[] = {row.text.c_str(), "plain"};
    const test::FrameHarness::Body controls = [&] {
      ImGui::Begin("controls");
      ui::button(row.text);
      ui::combo("##kind", choices, current, 300, "Kind");
      ImGui::End();
    };
    const test::FrameHarness::Body wrapped = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("message");
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
      ui::label(message);
      ImGui::PopTextWrapPos();
      ImGui::End();
    };
    value_ = row.text;
    settle();  // the field's frames bring the text's glyphs into the atlas
    const ui::ShapedText* alone = ui::shaped(row.text);
    ASSERT_NE(alone, nullptr);
    const std::size_t glyphs = alone->lines[0].glyphs.size();
    const float width = alone->width;

    // The button, sized for its shaped letters; the combo box's current
    // choice, and again in its open list.
    harness_.settle(controls);
    ui::reset_drawn_glyph_count();
    harness_.frame(controls);
    EXPECT_EQ(ui::drawn_glyph_count(), 2 * glyphs) << "on the button and in the box";
    const TracedItem& button = harness_.item(ItemKind::Button, row.text);
    EXPECT_FLOAT_EQ(button.max.x - button.min.x, width + 2 * padding.x);
    harness_.click(harness_.item(ItemKind::ComboBox, row.text), controls);
    ui::reset_drawn_glyph_count();
    harness_.frame(controls);
    EXPECT_EQ(ui::drawn_glyph_count(), 3 * glyphs) << "and in the open list";
    EXPECT_TRUE(harness_.find(ItemKind::Choice, row.text));
    harness_.press(ImGuiKey_Escape, controls);

    // A message too narrow for more than the text on a line.
    wrap = width + 2;
    harness_.settle(wrapped);
    const ui::ShapedText* lines = ui::shaped_wrapped(message, wrap);
    ASSERT_NE(lines, nullptr);
    ASSERT_GE(lines->lines.size(), 4u) << "each copy on a line, the word after them";
    std::size_t total = 0;
    for (std::size_t l = 0; l < lines->lines.size(); ++l) {
      const ui::ShapedLine& line = lines->lines[l];
      total += line.glyphs.size();
      if (line.glyphs.size() > 1) {
        EXPECT_LE(line.width, wrap) << "line " << l;
      }
      if (l < 3) {
        EXPECT_EQ(lines->line_starts[l], l * (row.text.size() + 1)) << "line " << l;
        EXPECT_EQ(line.glyphs.size(), glyphs) << "line " << l << " shaped as the text alone";
        EXPECT_FLOAT_EQ(line.width, width) << "line " << l;
        EXPECT_EQ(line.right_to_left, alone->lines[0].right_to_left) << "line " << l;
      }
    }
    ui::reset_drawn_glyph_count();
    harness_.frame(wrapped);
    EXPECT_EQ(ui::drawn_glyph_count(), total);
    const TracedItem& label = harness_.item(ItemKind::Label, message);
    EXPECT_FLOAT_EQ(label.max.y - label.min.y, ImGui::GetFontSize() * static_cast<float>(lines->lines.size()));
  }
}

// A wrapped message of 200 KiB with no space in it is shaped from its
// first 16 KiB only, however narrow the width, and draws only what shows.
TEST_F(TextShaping, ALongWrappedMessageStaysBounded) {
  std::string message;
  while (message.size() < 200 * 1024) message += "\u0645\u0631\u062D\u0628\u0627\U0001F44B\U0001F3FD";
  const test::FrameHarness::Body body = [&] {
    ImGui::Begin("message");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 40);
    ui::label(message);
    ImGui::PopTextWrapPos();
    ImGui::End();
  };
  harness_.settle(body);
  const ui::ShapedText* lines = ui::shaped_wrapped(message, 40);
  ASSERT_NE(lines, nullptr);
  EXPECT_GT(lines->lines.size(), 100u);
  EXPECT_LE(lines->line_starts.back(), 16u * 1024);
  ui::reset_drawn_glyph_count();
  harness_.frame(body);
  EXPECT_LT(ui::drawn_glyph_count(), 1000u) << "lines below the window are not drawn";
}

// A value of 38,000 distinct Hangul syllables and CJK characters asks the
// atlas only for the glyphs the field shows.
TEST_F(TextShaping, ALongValueHoldsOnlyTheGlyphsItShows) {
  value_.clear();
  for (char32_t c = 0xAC00; c < 0xAC00 + 19000; ++c) tomledit::append_utf8(value_, c);
  for (char32_t c = 0x4E00; c < 0x4E00 + 19000; ++c) tomledit::append_utf8(value_, c);
  settle();
  EXPECT_GT(ui::held_glyphs().size(), 10u);
  EXPECT_LT(ui::held_glyphs().size(), 100u);
  EXPECT_LT(ui::extra_characters().size(), 300u);
}

// A paragraph that starts right to left sits against the field's right
// edge, and Left and Right move the caret the way they point on screen.
TEST_F(TextShaping, RightToLeftIsRightAlignedAndArrowsMoveVisually) {
  const std::string word = "\u05E9\u05DC\u05D5\u05DD";  // four letters, one a cluster
  value_ = word + " abc";
  settle();
  const TracedItem field = harness_.item(ItemKind::TextField, value_);
  harness_.click(field, body_);
  harness_.press(ImGuiKey_Home, body_);
  ImGuiInputTextState* state = &GImGui->InputTextState;
  ASSERT_EQ(state->Stb.cursor, 0);
  // At the start of the stored text, the caret is at the right end of the
  // Hebrew word; Left goes into it, toward its visual left, which is later
  // in the stored order.
  harness_.press(ImGuiKey_LeftArrow, body_);
  EXPECT_EQ(state->Stb.cursor, 1);
  harness_.press(ImGuiKey_LeftArrow, body_);
  EXPECT_EQ(state->Stb.cursor, 2);
  harness_.press(ImGuiKey_RightArrow, body_);
  EXPECT_EQ(state->Stb.cursor, 1);
  harness_.press(ImGuiKey_Enter, body_);

  ui::reset_drawn_glyph_count();
  harness_.frame(body_);
  float right = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.pos.y > field.min.y && v.pos.y < field.max.y && v.pos.x < field.max.x - 1) right = std::max(right, v.pos.x);
    }
  }
  const float padding = ImGui::GetStyle().FramePadding.x;
  EXPECT_GT(right, field.max.x - padding - ImGui::GetFontSize()) << "drawn against the right edge";
}

// Shift with Left selects whole clusters: an emoji with its skin tone
// goes into the selection at once, and Backspace then removes it.
TEST_F(TextShaping, ShiftArrowsSelectWholeClusters) {
  value_ = "a\U0001F44B\U0001F3FDb";
  settle();
  harness_.click(harness_.item(ItemKind::TextField, value_), body_);
  harness_.press(ImGuiKey_End, body_);
  harness_.press(ImGuiKey_LeftArrow, body_, /*ctrl=*/false, /*shift=*/true);
  harness_.press(ImGuiKey_LeftArrow, body_, /*ctrl=*/false, /*shift=*/true);
  harness_.press(ImGuiKey_Backspace, body_);
  harness_.press(ImGuiKey_Enter, body_);
  EXPECT_EQ(value_, "a");
}

}  // namespace
