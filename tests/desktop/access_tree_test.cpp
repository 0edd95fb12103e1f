// The accessibility tree built from a frame's trace, without a bus.
#include <gtest/gtest.h>

#include <cstdint>

#include "desktop/access_tree_builder.hpp"
#include "desktop/fields.hpp"
#include "desktop/widgets.hpp"
#include "frame_harness.hpp"

namespace {

using namespace tuckfold;

// Numbers reach the tree as the controls hold them, not as text read back:
// a value written "0.1" must not become 0.1000000000000000055 or 0 on the way.
TEST(AccessTree, NumbersCrossAsNumbers) {
  test::FrameHarness harness;
  double ratio = 0.1;
  std::int64_t count = -7;
  const auto body = [&] {
    ImGui::Begin("numbers");
    ui::float_field("##ratio", ratio, 120, "ratio");
    ui::integer_field("##count", count, 120, "count");
    ui::progress_bar(0.42f);
    ImGui::End();
  };
  const access::Tree tree = ui::build_access_tree(harness.settle(body), {0, 0, 900, 640});
  struct Expected {
    access::Role role;
    const char* name;
    double value;
  };
  const Expected expected[] = {
      {access::Role::SpinButton, "ratio", 0.1},
      {access::Role::SpinButton, "count", -7},
      {access::Role::ProgressBar, "42%", 42},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const access::Node* found = nullptr;
    for (const access::Node& node : tree.nodes) {
      if (node.role == e.role && node.name == e.name) found = &node;
    }
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->value.has_value());
    EXPECT_EQ(found->value->current, e.value);
  }
}

// A field holding more than a listener is shown gives its start, cut
// between characters, and a name as long is cut the same way.
TEST(AccessTree, LongTextIsCutBetweenCharacters) {
  test::FrameHarness harness;
  // Two-byte characters after one byte: the limit falls inside a character.
  std::string text = "a";
  while (text.size() <= access::kMostTextBytes + 8) text += "\u00e9";
  const auto body = [&] {
    ImGui::Begin("long");
    ui::text_field("##long", nullptr, text, 300, false, text);
    ImGui::End();
  };
  const access::Tree tree = ui::build_access_tree(harness.settle(body), {0, 0, 900, 640});
  const access::Node* field = nullptr;
  for (const access::Node& node : tree.nodes) {
    if (node.role == access::Role::TextEntry) field = &node;
  }
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(field->text.has_value());
  EXPECT_EQ(field->text->size(), access::kMostTextBytes - 1);
  EXPECT_EQ(*field->text, text.substr(0, access::kMostTextBytes - 1));
  EXPECT_EQ(field->name, *field->text);
  EXPECT_EQ(field->caret, access::character_count(*field->text));
}

}  // namespace
