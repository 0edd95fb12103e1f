// The characters the font atlas holds beyond Latin: admitted after the frame
// that drew them, evicted when no longer drawn and room is needed, bounded.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/drawn_text.hpp"
#include "desktop/fields.hpp"
#include "desktop/glyphs.hpp"
#include "frame_harness.hpp"

namespace {

using namespace tuckfold;

const std::vector<ImWchar>& held_characters() { return tuckfold::ui::extra_characters(); }

std::string utf8(std::vector<unsigned> characters) {
  std::string out;
  for (unsigned c : characters) {
    char bytes[5] = {};
    ImTextCharToUtf8(bytes, c);
    out += bytes;
  }
  return out;
}

class GlyphCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::set_held_character_limit(3);
    ui::reset_held_characters();
  }
  void TearDown() override {
    ui::set_held_character_limit(ui::kHeldCharacterLimit);
    ui::reset_held_characters();
  }
  // One frame drawing `text`; returns whether the atlas must be rebuilt.
  bool frame(const std::string& text) {
    ui::note_text(text);
    return ui::update_held_characters();
  }
  static std::vector<ImWchar> held() { return ui::extra_characters(); }
};

TEST_F(GlyphCache, AdmitsEvictsAndStaysBounded) {
  const unsigned a = 0x4E00, b = 0x4E01, c = 0x4E02, d = 0x4E03, e = 0x4E04;
  EXPECT_FALSE(frame("plain caf\u00E9 \u2026")) << "the base ranges hold Latin text";
  EXPECT_TRUE(frame(utf8({a, b})));
  EXPECT_EQ(held(), (std::vector<ImWchar>{ImWchar(a), ImWchar(b)}));
  EXPECT_FALSE(frame(utf8({a, b}))) << "nothing new: no rebuild";

  // b was drawn later than a: a leaves first, when room is needed.
  EXPECT_FALSE(frame(utf8({b})));
  EXPECT_TRUE(frame(utf8({c, d})));
  EXPECT_EQ(held(), (std::vector<ImWchar>{ImWchar(b), ImWchar(c), ImWchar(d)}));

  // More in one frame than the limit: the first met are held, the rest drawn
  // as U+FFFD, and the same frame again asks for no rebuild.
  EXPECT_TRUE(frame(utf8({e, a, b, c})));
  // d, not drawn, left for e; a found no room.
  EXPECT_EQ(held(), (std::vector<ImWchar>{ImWchar(b), ImWchar(c), ImWchar(e)}));
  EXPECT_FALSE(frame(utf8({e, a, b, c})));
  EXPECT_FALSE(frame(utf8({e, a, b, c})));

  // Characters above U+FFFF are drawn with U+FFFD, which the base holds.
  EXPECT_FALSE(frame("\U0001F600"));
}

// Shaped glyphs, held by key as characters are: admitted after the frame,
// those drawn longest ago leaving for new ones, never more than the limit.
TEST_F(GlyphCache, ShapedGlyphsAreHeldAndBoundedAsCharactersAre) {
  ui::set_held_glyph_limit(3);
  auto frame_of = [](std::vector<std::uint64_t> keys) {
    for (std::uint64_t k : keys) ui::note_glyph(k);
    return ui::update_held_characters();
  };
  using Keys = std::vector<std::uint64_t>;
  EXPECT_TRUE(frame_of({1, 2}));
  EXPECT_EQ(ui::held_glyphs(), (Keys{1, 2}));
  EXPECT_FALSE(frame_of({1, 2})) << "nothing new: no rebuild";
  EXPECT_FALSE(frame_of({2}));
  EXPECT_TRUE(frame_of({3, 4}));
  EXPECT_EQ(ui::held_glyphs(), (Keys{2, 3, 4})) << "1, drawn longest ago, left";
  EXPECT_TRUE(frame_of({5, 1, 2, 3}));
  EXPECT_EQ(ui::held_glyphs(), (Keys{2, 3, 5})) << "4 left for 5; 1 found no room";
  EXPECT_FALSE(frame_of({5, 1, 2, 3}));
  ui::set_held_glyph_limit(ui::kHeldGlyphLimit);
}

// A field shows the start of its text: a value of thousands of distinct
// characters asks the atlas for what the field can show, not for all.
TEST_F(GlyphCache, FieldAsksOnlyForWhatItShows) {
  ui::set_held_character_limit(ui::kHeldCharacterLimit);
  std::vector<unsigned> characters;
  for (unsigned c = 0x4E00; c < 0x4E00 + 38000 / 2; ++c) characters.push_back(c);
  for (unsigned c = 0xAC00; c < 0xAC00 + 38000 / 2; ++c) characters.push_back(c);
  std::string value = utf8(characters);
  test::FrameHarness harness;
  harness.frame([&] {
    ImGui::Begin("field");
    ui::text_field("##value", nullptr, value, 300);
    ImGui::End();
  });
  EXPECT_TRUE(ui::update_held_characters());
  EXPECT_GT(held().size(), 10u);
  EXPECT_LT(held().size(), 300u);
  EXPECT_EQ(held().front(), ImWchar(0x4E00));
}

// A name with an emoji is drawn with the emoji's stand-in, which the atlas
// is then asked to hold (and draws with the emoji's own glyph).
TEST(StandIns, LabelDrawsAStandInTheAtlasHolds) {
  ui::reset_held_characters();
  test::FrameHarness harness;
  const std::string name = "report \U0001F600.txt";
  harness.frame([&] {
    ImGui::Begin("label");
    ui::strong_label(name);
    ImGui::End();
  });
  const ui::TracedItem* label = harness.find(ui::ItemKind::Label, name);
  ASSERT_NE(label, nullptr);
  ASSERT_EQ(label->shown.size(), name.size() - 1) << "four bytes become three";
  unsigned int stand_in = 0;
  ImTextCharFromUtf8(&stand_in, label->shown.data() + 7, label->shown.data() + label->shown.size());
  EXPECT_EQ(ui::wide_characters().stands_for(stand_in), U'\U0001F600');
  EXPECT_TRUE(ui::update_held_characters());
  EXPECT_NE(std::find(held_characters().begin(), held_characters().end(), ImWchar(stand_in)), held_characters().end());
  ui::reset_held_characters();
}

}  // namespace
