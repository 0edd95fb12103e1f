// The metadata editor through real frames: clicks, drags and typing into
// its widgets, then the document's rendered text compared with the text
// expected, byte for byte.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <set>

#include "desktop/access_tree_builder.hpp"
#include "desktop/metadata_editor.hpp"
#include "desktop/theme.hpp"
#include "frame_harness.hpp"
#include "support.hpp"
#include "zip_builder.hpp"

namespace {

using namespace tuckfold;
using ui::ItemKind;
using ui::TracedItem;

constexpr const char* kTrash = "\U0001F5D1";

bool same_row(const TracedItem& a, const TracedItem& b) { return a.min.y < b.max.y && b.min.y < a.max.y; }

class Editor : public ::testing::Test {
 protected:
  void SetUp() override { ui::request_theme(ui::Theme::Dark); }

  void load(std::string_view text) {
    auto parsed = tkfd::parse_metadata_document(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    document_.metadata = std::move(parsed).value();
    document_.baseline = tkfd::render_metadata(*document_.metadata);
    settle();
  }

  test::FrameHarness::Body body() {
    return [this] {
      ui::apply_requested_theme();
      if (before_editor_) before_editor_();
      before_editor_ = nullptr;
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      show_metadata_editor(document_, editor_state_);
      ImGui::End();
    };
  }
  const ui::FrameTrace& settle() { return harness_.settle(body()); }
  std::string text() const { return tkfd::render_metadata(*document_.metadata); }

  // Every item of `kind` with `text`, in drawing order.
  std::vector<TracedItem> all(ItemKind kind, std::string_view text) const {
    std::vector<TracedItem> out;
    for (const TracedItem& item : harness_.last().items) {
      if (item.kind == kind && item.text == text) out.push_back(item);
    }
    return out;
  }
  TracedItem item(ItemKind kind, std::string_view text) const {
    const TracedItem* found = harness_.find(kind, text);
    EXPECT_NE(found, nullptr) << "no item " << text;
    return found ? *found : TracedItem{};
  }
  // The item of `kind` with `text` on the same row as `anchor`.
  TracedItem beside(const TracedItem& anchor, ItemKind kind, std::string_view text) const {
    for (const TracedItem& item : harness_.last().items) {
      if (item.kind == kind && item.text == text && same_row(item, anchor)) return item;
    }
    ADD_FAILURE() << "no " << text << " beside " << anchor.text;
    return {};
  }
  // The key field of the row whose key is `name` (the first such field).
  TracedItem key_field(std::string_view name) const { return item(ItemKind::TextField, name); }
  // The n-th add row's name field, kind picker and button, in drawing order.
  struct AddRow {
    TracedItem name, picker, add;
  };
  AddRow add_row(std::size_t n) const {
    const auto buttons = all(ItemKind::Button, "Add");
    EXPECT_GT(buttons.size(), n);
    if (buttons.size() <= n) return {};
    AddRow row;
    row.add = buttons[n];
    std::vector<TracedItem> inputs;
    for (const TracedItem& item : harness_.last().items) {
      const bool input = item.kind == ItemKind::TextField || item.kind == ItemKind::ComboBox;
      if (input && same_row(item, row.add) && item.max.x <= row.add.min.x) inputs.push_back(item);
    }
    EXPECT_EQ(inputs.size(), 2u);
    if (inputs.size() == 2) {
      row.name = inputs[0];
      row.picker = inputs[1];
    }
    return row;
  }

  // Clicks into a text field, replaces its text and, unless told otherwise,
  // presses Enter.
  void retype(const TracedItem& field, std::string_view typed, bool enter = true) {
    harness_.click(field, body());
    harness_.press(ImGuiKey_A, body(), /*ctrl=*/true);
    harness_.type(typed, body());
    if (enter) harness_.press(ImGuiKey_Enter, body());
  }
  void drag(const TracedItem& item, float dx) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((item.min.x + item.max.x) / 2, (item.min.y + item.max.y) / 2);
    // Longer than a double click's time since any earlier press.
    harness_.settle(body(), 30);
    io.MouseDown[0] = true;
    harness_.frame(body());
    io.MousePos.x += dx;
    harness_.frame(body());
    io.MouseDown[0] = false;
    settle();
  }
  void add(std::size_t row, std::string_view name, const char* kind) {
    AddRow r = add_row(row);
    retype(r.name, name, /*enter=*/false);
    harness_.click(add_row(row).picker, body());
    settle();  // the list is placed under the picker a frame after it opens
    harness_.click(ItemKind::Choice, kind, body());
    harness_.click(add_row(row).add, body());
    settle();
  }

  test::FrameHarness harness_;
  Document document_;
  editor::EditorState editor_state_;
  std::function<void()> before_editor_;
};

TEST_F(Editor, EachValueTypeIsEditedInPlace) {
  load("name = 'old' # kept\n"
       "size = 0x10 # in bytes\n"
       "ratio = 1.5\n"
       "on = false\n"
       "tags = [\"a\", \"b\"]\n"
       "after = 1\n");
  EXPECT_FALSE(is_edited(document_));
  EXPECT_NE(harness_.find(ItemKind::Label, "[\"a\", \"b\"]"), nullptr) << "arrays are shown as their text";
  EXPECT_EQ(harness_.find(ItemKind::TextField, "[\"a\", \"b\"]"), nullptr) << "and cannot be edited";

  retype(beside(key_field("name"), ItemKind::TextField, "old"), "new \"title\" ");
  // Dragging right by 8 points: 0.25 per point for integers, 0.1 for floats.
  drag(beside(key_field("size"), ItemKind::NumberField, "16"), 8);
  drag(beside(key_field("ratio"), ItemKind::NumberField, "1.5"), 8);
  harness_.click(beside(key_field("on"), ItemKind::CheckBox, "false"), body());
  settle();

  EXPECT_EQ(text(),
            "name = \"new \\\"title\\\" \" # kept\n"
            "size = 18 # in bytes\n"
            "ratio = 2.3\n"
            "on = true\n"
            "tags = [\"a\", \"b\"]\n"
            "after = 1\n");
  EXPECT_TRUE(is_edited(document_));
}

// Text the toolkit's fields would cut (a NUL) is shown read-only instead of
// being damaged.
TEST_F(Editor, TextAFieldCannotKeepIsReadOnly) {
  const std::string before = "nul = \"a\\u0000b\"\nplain = \"x\"\n";
  load(before);
  const TracedItem field = beside(key_field("nul"), ItemKind::TextField, std::string("a\0b", 3));
  retype(field, "changed");
  settle();
  EXPECT_EQ(text(), before);
  harness_.hover(field, body());
  EXPECT_NE(harness_.find(ItemKind::Tooltip, "Read-only here: the text holds characters this editor cannot keep."),
            nullptr);
  retype(beside(key_field("plain"), ItemKind::TextField, "x"), "y \u00e9");
  EXPECT_NE(text().find("plain = \"y \u00e9\"\n"), std::string::npos) << "other fields stay editable";
}

// Characters above U+FFFF are edited like any other, next to private-use
// characters the text holds itself, and come back byte for byte.
TEST_F(Editor, EmojiPrivateUseAndCjkSurviveEditing) {
  const std::string mixed = "\U0001F600\uE000\u6F22\U00020000";
  load("smile = \"" + mixed + "\"\n\"key \U0001F600\" = 1\n");
  const TracedItem field = beside(key_field("smile"), ItemKind::TextField, mixed);
  ASSERT_TRUE(field.enabled);
  harness_.hover(field, body());
  EXPECT_EQ(harness_.find(ItemKind::Tooltip, "Read-only here: the text holds characters this editor cannot keep."),
            nullptr);

  // Typed after the emoji, which moves the cursor by one character.
  harness_.click(field, body());
  harness_.press(ImGuiKey_Home, body());
  harness_.press(ImGuiKey_RightArrow, body());
  harness_.type("+\U0001F680", body());
  harness_.press(ImGuiKey_End, body());
  harness_.type("\uE001!", body());
  harness_.press(ImGuiKey_Enter, body());
  settle();
  const std::string edited = "\U0001F600+\U0001F680\uE000\u6F22\U00020000\uE001!";
  EXPECT_EQ(text(), "smile = \"" + edited + "\"\n\"key \U0001F600\" = 1\n");

  retype(key_field("key \U0001F600"), "\U0001F600\uE000 key");
  settle();
  EXPECT_EQ(text(), "smile = \"" + edited + "\"\n\"\U0001F600\uE000 key\" = 1\n");
}

TEST_F(Editor, NumberWrittenInAnotherFormStaysEditedAfterDraggingBack) {
  load("size = 0x10\n");
  const TracedItem field = beside(key_field("size"), ItemKind::NumberField, "16");
  drag(field, 8);
  drag(beside(key_field("size"), ItemKind::NumberField, "18"), -8);
  EXPECT_EQ(text(), "size = 16\n");
  EXPECT_TRUE(is_edited(document_));
}

TEST_F(Editor, DateTimeRepairAndRefusal) {
  load("when = 2000-01-01T00:00:00Z # start\n");
  const TracedItem field = beside(key_field("when"), ItemKind::TextField, "2000-01-01T00:00:00Z");
  retype(field, "2024-05-01T9:30:00Z", /*enter=*/false);
  EXPECT_EQ(text(), "when = 2024-05-01T09:30:00Z # start\n");
  EXPECT_NE(harness_.find(ItemKind::TextField, "2024-05-01T9:30:00Z"), nullptr) << "the typed text stays while typing";
  EXPECT_EQ(harness_.find(ItemKind::Label, "not a date or time; not saved"), nullptr);

  harness_.press(ImGuiKey_A, body(), /*ctrl=*/true);
  harness_.type("2024-05-01T930", body());
  const TracedItem refusal = item(ItemKind::Label, "not a date or time; not saved");
  ASSERT_TRUE(refusal.colour.has_value());
  EXPECT_FLOAT_EQ(refusal.colour->x, ui::error_colour().x);
  EXPECT_EQ(text(), "when = 2024-05-01T09:30:00Z # start\n");

  // Leaving the field brings back the document's own text.
  harness_.press(ImGuiKey_Enter, body());
  settle();
  EXPECT_EQ(harness_.find(ItemKind::Label, "not a date or time; not saved"), nullptr);
  EXPECT_NE(harness_.find(ItemKind::TextField, "2024-05-01T09:30:00Z"), nullptr);

  // Runs of two digits or none before the colon are not repaired.
  for (const char* typed : {"2024-05-01T930:00Z", "2024-05-01T:30:00Z", "2024-05-01"}) {
    retype(item(ItemKind::TextField, "2024-05-01T09:30:00Z"), typed, /*enter=*/false);
    const bool refused = harness_.find(ItemKind::Label, "not a date or time; not saved") != nullptr;
    EXPECT_EQ(refused, std::string_view(typed) != "2024-05-01") << typed;
    harness_.press(ImGuiKey_Enter, body());
    settle();
  }
  EXPECT_EQ(text(), "when = 2024-05-01 # start\n") << "a local date is a date-time too";
}

TEST_F(Editor, ProtectedKeysCannotBeChanged) {
  load("tuckfold_version = \"1.0\"\n\n[payload]\nfile = \"evil\u202Egpj.exe\"\nnote = 1\n");
  const TracedItem version = item(ItemKind::Label, "tuckfold_version");
  EXPECT_TRUE(version.strong);
  EXPECT_EQ(harness_.find(ItemKind::TextField, "tuckfold_version"), nullptr) << "no key field";
  EXPECT_FALSE(beside(version, ItemKind::TextField, "1.0").enabled);
  EXPECT_NE(harness_.find(ItemKind::Header, "payload"), nullptr) << "the payload header";
  EXPECT_EQ(harness_.find(ItemKind::TextField, "payload"), nullptr) << "the payload table has no own row";
  const TracedItem file = item(ItemKind::Label, "file");
  EXPECT_TRUE(file.strong);
  const TracedItem name = beside(file, ItemKind::TextField, "evil\\u{202E}gpj.exe");
  EXPECT_FALSE(name.enabled);
  // Only note has a remove button; both tables have an add row.
  const auto trash = all(ItemKind::IconButton, kTrash);
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_TRUE(same_row(trash[0], key_field("note")));
  EXPECT_EQ(all(ItemKind::Button, "Add").size(), 2u);

  const std::string before = text();
  retype(name, "other.bin");
  harness_.click(version, body());
  harness_.type("2", body());
  settle();
  EXPECT_EQ(text(), before);

  // A top-level key whose own name is payload.file is protected as well.
  load("\"payload.file\" = \"x\"\n");
  EXPECT_TRUE(item(ItemKind::Label, "payload.file").strong);
  EXPECT_TRUE(all(ItemKind::IconButton, kTrash).empty());
}

TEST_F(Editor, EachRowShowsItsOwnComments) {
  load("# the size\n"
       "size = 12 # in bytes\n"
       "p = { a = 1 } # inline note\n"
       "# about t\n"
       "[t] # not shown\n"
       "x = 1\n"
       "[[bin]]\n"
       "y = 1\n"
       "# second bin\n"
       "[[bin]]\n"
       "y = 2\n"
       "\n"
       "# the end\n"
       "   #   really  \n");
  const TracedItem size = item(ItemKind::Label, "# the size in bytes");
  EXPECT_TRUE(size.italic);
  ASSERT_TRUE(size.colour.has_value());
  EXPECT_FLOAT_EQ(size.colour->w, ui::weak_text_colour().w);
  EXPECT_TRUE(same_row(size, key_field("size")));
  const auto headers = [&] {
    std::vector<std::string> out;
    for (const TracedItem& i : harness_.last().items) {
      if (i.kind == ItemKind::Header) out.push_back(i.text);
    }
    return out;
  }();
  EXPECT_EQ(headers, (std::vector<std::string>{"p    # inline note", "t    # about t", "bin", "[0]",
                                               "[1]    # second bin"}));
  EXPECT_EQ(harness_.texts(ItemKind::Separator).size(), 1u);
  const auto labels = harness_.texts(ItemKind::Label);
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(labels.end() - 2, labels.end()),
            (std::vector<std::string>{"# the end", "# really"}));

  drag(beside(key_field("size"), ItemKind::NumberField, "12"), 4);
  EXPECT_EQ(text().substr(0, 33), "# the size\nsize = 13 # in bytes\np");
}

TEST_F(Editor, LongCommentIsCutAndShownWholeOnHover) {
  const std::string comment(400, 'c');
  load("size = 12 # " + comment + "\n");
  const TracedItem label = item(ItemKind::Label, "# " + comment);
  const TracedItem trash = beside(label, ItemKind::IconButton, kTrash);
  EXPECT_LE(label.max.x, trash.min.x) << "the comment leaves room for the remove button";
  EXPECT_EQ(harness_.find(ItemKind::Tooltip, "# " + comment), nullptr);
  harness_.hover(label, body());
  EXPECT_NE(harness_.find(ItemKind::Tooltip, "# " + comment), nullptr);
}

// Right-to-left names, values and comments read in visual order, Arabic
// joined; a field being edited shows and edits the stored (logical) order.
TEST_F(Editor, RightToLeftTextIsShownInVisualOrder) {
  const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD", arabic = "\u0633\u0644\u0627\u0645";
  load("\"" + hebrew + "\" = \"" + arabic + "\" # \u062A\u0639\u0644\u064A\u0642\n"
       "[\"" + arabic + "\"]\nplain = \"abc\"\n");
  EXPECT_EQ(key_field(hebrew).shown, "\u05DD\u05D5\u05DC\u05E9");
  const TracedItem value = beside(key_field(hebrew), ItemKind::TextField, arabic);
  EXPECT_EQ(value.shown, "\uFEE1\uFEFC\uFEB3");
  const TracedItem comment = item(ItemKind::Label, "# \u062A\u0639\u0644\u064A\u0642");
  EXPECT_EQ(comment.shown, "\uFED6\uFEF4\uFEE0\uFECC\uFE97 #");
  const TracedItem* header = harness_.find(ItemKind::Header, arabic);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->shown, "\uFEE1\uFEFC\uFEB3");
  EXPECT_EQ(key_field("plain").shown, "") << "left-to-right text is drawn as stored";

  harness_.click(value, body());
  EXPECT_EQ(beside(key_field(hebrew), ItemKind::TextField, arabic).shown, "") << "edited in logical order";
  harness_.press(ImGuiKey_End, body());
  harness_.type("\u0627", body());
  harness_.press(ImGuiKey_Enter, body());
  settle();
  EXPECT_EQ(text(), "\"" + hebrew + "\" = \"" + arabic + "\u0627\" # \u062A\u0639\u0644\u064A\u0642\n"
                    "[\"" + arabic + "\"]\nplain = \"abc\"\n");
  EXPECT_EQ(beside(key_field(hebrew), ItemKind::TextField, arabic + "\u0627").shown, "\uFE8E\uFEE3\uFEFC\uFEB3");
}

TEST_F(Editor, RenameRemoveAndAddInATable) {
  load("top = 1\n\n[book]\n# the title\ntitle = \"T\" # shown\nauthor = \"A\"\nyear = 1999\n\n[other]\nk = 1\n");
  retype(key_field("title"), "name");
  settle();
  EXPECT_EQ(text(), "top = 1\n\n[book]\n# the title\nname = \"T\" # shown\nauthor = \"A\"\nyear = 1999\n\n[other]\nk = 1\n");
  EXPECT_NE(harness_.find(ItemKind::TextField, "name"), nullptr);

  const TracedItem trash = beside(key_field("author"), ItemKind::IconButton, kTrash);
  harness_.hover(trash, body());
  EXPECT_NE(harness_.find(ItemKind::Tooltip, "Remove this key"), nullptr);
  harness_.click(trash, body());
  settle();
  EXPECT_EQ(text(), "top = 1\n\n[book]\n# the title\nname = \"T\" # shown\nyear = 1999\n\n[other]\nk = 1\n");

  add(0, "count", "integer");
  EXPECT_EQ(text(), "top = 1\n\n[book]\n# the title\nname = \"T\" # shown\nyear = 1999\ncount = 0\n\n[other]\nk = 1\n");
  AddRow row = add_row(0);
  EXPECT_EQ(row.name.text, "") << "Add empties the name";
  EXPECT_EQ(row.picker.text, "integer") << "the kind stays";
  EXPECT_FALSE(row.add.enabled);

  // The same name again cannot be added.
  retype(row.name, "count", /*enter=*/false);
  row = add_row(0);
  EXPECT_FALSE(row.add.enabled);
  EXPECT_NE(harness_.find(ItemKind::Label, "name taken"), nullptr);

  // Renaming the table itself through its own row keeps its section.
  retype(key_field("book"), "volume");
  settle();
  EXPECT_EQ(text(), "top = 1\n\n[volume]\n# the title\nname = \"T\" # shown\nyear = 1999\ncount = 0\n\n[other]\nk = 1\n");
}

TEST_F(Editor, EveryKindCanBeAddedAndInlineTablesOfferNoTable) {
  load("p = { a = 1 }\n");
  // Add rows in drawing order: the inline table's, then the top level's.
  harness_.click(add_row(0).picker, body());
  std::vector<std::string> offered;
  for (const char* kind : {"text", "integer", "float", "boolean", "date and time", "table"}) {
    if (harness_.find(ItemKind::Choice, kind)) offered.push_back(kind);
  }
  EXPECT_EQ(offered, (std::vector<std::string>{"text", "integer", "float", "boolean", "date and time"}));
  harness_.press(ImGuiKey_Escape, body());
  settle();

  add(0, "b", "boolean");
  EXPECT_EQ(text(), "p = { a = 1, b = false }\n");
  add(1, "s", "text");
  add(1, "i", "integer");
  add(1, "f", "float");
  add(1, "d", "date and time");
  add(1, "t", "table");
  EXPECT_EQ(text(), "p = { a = 1, b = false }\ns = \"\"\ni = 0\nf = 0.0\nd = 1970-01-01T00:00:00Z\n\n[t]\n");
  // The new table has a header, an own row and an add row of its own.
  EXPECT_NE(harness_.find(ItemKind::Header, "t"), nullptr);
  add(1, "inside", "text");
  EXPECT_EQ(text(), "p = { a = 1, b = false }\ns = \"\"\ni = 0\nf = 0.0\nd = 1970-01-01T00:00:00Z\n\n[t]\ninside = \"\"\n");
}

TEST_F(Editor, RenameRemoveAndAddInAnInlineTable) {
  load("p = { a = 1, b = 2 } # note\nq = 3\n");
  retype(key_field("a"), "z");
  settle();
  EXPECT_EQ(text(), "p = { z = 1, b = 2 } # note\nq = 3\n");
  harness_.click(beside(key_field("b"), ItemKind::IconButton, kTrash), body());
  settle();
  EXPECT_EQ(text(), "p = { z = 1 } # note\nq = 3\n");
  add(0, "c", "text");
  EXPECT_EQ(text(), "p = { z = 1, c = \"\" } # note\nq = 3\n");
  retype(key_field("p"), "r");
  settle();
  EXPECT_EQ(text(), "r = { z = 1, c = \"\" } # note\nq = 3\n");
  harness_.click(beside(key_field("r"), ItemKind::IconButton, kTrash), body());
  settle();
  EXPECT_EQ(text(), "q = 3\n");
}

TEST_F(Editor, NameTakenWhileTypingAndTheOldNameComesBack) {
  load("title = 1\nauthor = 2\n");
  retype(key_field("title"), "author", /*enter=*/false);
  EXPECT_NE(harness_.find(ItemKind::Label, "name taken"), nullptr);
  harness_.press(ImGuiKey_Enter, body());
  settle();
  EXPECT_EQ(text(), "title = 1\nauthor = 2\n");
  EXPECT_NE(harness_.find(ItemKind::TextField, "title"), nullptr);
  EXPECT_EQ(harness_.find(ItemKind::Label, "name taken"), nullptr);

  // An emptied field is taken too; clicking elsewhere brings the name back.
  harness_.click(key_field("title"), body());
  harness_.press(ImGuiKey_A, body(), /*ctrl=*/true);
  harness_.press(ImGuiKey_Backspace, body());
  EXPECT_NE(harness_.find(ItemKind::Label, "name taken"), nullptr);
  harness_.click(item(ItemKind::NumberField, "2"), body());
  settle();
  EXPECT_EQ(text(), "title = 1\nauthor = 2\n");
  EXPECT_NE(harness_.find(ItemKind::TextField, "title"), nullptr);
}

// A rename that ends in the same frame as a remove button is activated: the
// later request of the table wins, whichever it is.
TEST_F(Editor, OfTwoRequestsInOneFrameTheLaterIsApplied) {
  struct Case {
    const char* renamed;  // its key field gets a new name and Enter
    const char* removed;  // its remove button is activated in that frame
    const char* after;
  };
  for (const Case& c : {Case{"a", "b", "a = 1\nc = 3\n"}, Case{"b", "a", "a = 1\nz = 2\nc = 3\n"}}) {
    load("a = 1\nb = 2\nc = 3\n");
    const ImGuiID trash = beside(key_field(c.removed), ItemKind::IconButton, kTrash).id;
    retype(key_field(c.renamed), "z", /*enter=*/false);
    before_editor_ = [trash] { ImGui::ActivateItem(trash); };
    harness_.frame(body());
    harness_.press(ImGuiKey_Enter, body());
    settle();
    EXPECT_EQ(text(), c.after) << "renamed " << c.renamed << ", removed " << c.removed;
  }
}

TEST_F(Editor, ArraysOfTables) {
  load("# bins\n[[bin]]\nname = \"a\"\n\n[[bin]]\nname = \"b\"\n");
  const auto names = all(ItemKind::TextField, "name");
  ASSERT_EQ(names.size(), 2u) << "one row per table of the array";
  EXPECT_NE(names[0].id, names[1].id);
  retype(beside(names[1], ItemKind::TextField, "b"), "c");
  settle();
  EXPECT_EQ(text(), "# bins\n[[bin]]\nname = \"a\"\n\n[[bin]]\nname = \"c\"\n");
  // Add rows: the first table's, the second's, the top level's.
  add(0, "x", "integer");
  EXPECT_EQ(text(), "# bins\n[[bin]]\nname = \"a\"\nx = 0\n\n[[bin]]\nname = \"c\"\n");
  retype(key_field("bin"), "exe");
  settle();
  EXPECT_EQ(text(), "# bins\n[[exe]]\nname = \"a\"\nx = 0\n\n[[exe]]\nname = \"c\"\n");
  // The comment above the first [[exe]] header is that table's.
  EXPECT_NE(harness_.find(ItemKind::Header, "exe"), nullptr);
  EXPECT_NE(harness_.find(ItemKind::Header, "[0]    # bins"), nullptr);
  EXPECT_NE(harness_.find(ItemKind::Header, "[1]"), nullptr);
}

TEST_F(Editor, KeysNamedLikeImGuiLabelMarkers) {
  load("\"a##b\" = \"one\"\n\"c###d\" = 1\n\"%s%n\" = true\n[t]\n\"c###d\" = 2\n\"x###d\" = 3\n");
  for (const char* name : {"a##b", "c###d", "%s%n", "x###d"}) EXPECT_NE(harness_.find(ItemKind::TextField, name), nullptr) << name;
  const auto same = all(ItemKind::TextField, "c###d");
  ASSERT_EQ(same.size(), 2u);
  EXPECT_NE(same[0].id, same[1].id) << "same names in different tables are different widgets";
  EXPECT_NE(same[1].id, item(ItemKind::TextField, "x###d").id) << "\"###\" does not restart the identity";
  EXPECT_NE(harness_.find(ItemKind::Header, "t"), nullptr);

  drag(beside(same[1], ItemKind::NumberField, "2"), 4);
  retype(key_field("a##b"), "x##y%d");
  settle();
  EXPECT_EQ(text(), "\"x##y%d\" = \"one\"\n\"c###d\" = 1\n\"%s%n\" = true\n[t]\n\"c###d\" = 3\n\"x###d\" = 3\n");
}

TEST_F(Editor, DeepNestingIsShownAsText) {
  std::string deep = "v = 1";
  for (int i = 0; i < 40; ++i) deep = "k = { " + deep + " }";
  ImGui::GetIO().DisplaySize = ImVec2(900, 4000);  // every row in view
  load(deep + "\n");
  const TracedItem* text_row = harness_.find_prefix(ItemKind::Label, "{ k = { ");
  ASSERT_NE(text_row, nullptr);
  EXPECT_LE(all(ItemKind::TextField, "k").size(), 30u);
}

// The editor lays out a full-size metadata document quickly: rows out of
// sight cost next to nothing.
TEST_F(Editor, LargeDocumentFrameIsCheap) {
  std::string big = "tuckfold_version = \"1.0\"\n";
  for (int t = 0; big.size() < 250 * 1024; ++t) {
    big += "\n# table " + std::to_string(t) + "\n[section" + std::to_string(t) + "]\n";
    for (int k = 0; k < 20; ++k) big += "key" + std::to_string(k) + " = \"value " + std::to_string(k) + "\" # c\n";
  }
  big += "\n[payload]\nfile = \"x\"\n";
  load(big);
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  double best = 1e9, layout = 1e9;
  for (int i = 0; i < 50; ++i) {
    const auto start = Clock::now();
    harness_.frame(body());
    const auto laid_out = Clock::now();
    EXPECT_FALSE(is_edited(document_));
    const auto end = Clock::now();
    best = std::min(best, ms(end - start));
    layout = std::min(layout, ms(laid_out - start));
  }
  std::printf("editor frame over %zu bytes of metadata: %.3f ms, of which the layout %.3f ms\n", big.size(), best,
              layout);
  // Only an optimised build says anything about speed; the bound leaves room
  // for a busy machine.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(best, 20.0);
#endif
}

// A screen reader tells controls apart by name alone: a key's name field
// and its value, every bin and every add row must each say which they are.
TEST_F(Editor, ControlsOnTheBusAreNamedApart) {
  load("title = \"Old\"\ncount = 3\n\n[about]\ntitle = \"Inner\"\nsure = true\n\n[[links]]\nurl = \"a\"\n\n"
       "[[links]]\nurl = \"b\"\n");
  const access::Tree tree = ui::build_access_tree(harness_.last(), {0, 0, 900, 640});
  auto role_named = [&](access::Role role, std::string_view name) {
    std::vector<const access::Node*> found;
    for (const access::Node& n : tree.nodes) {
      if (n.role == role && n.name == name) found.push_back(&n);
    }
    return found;
  };
  struct Row {
    access::Role role;
    const char* name;
    const char* text;  // what it holds; null where it holds no text
    size_t count;
  };
  const Row rows[] = {
      {access::Role::TextEntry, "Name of title", "title", 2},
      {access::Role::TextEntry, "title", "Old", 1},
      {access::Role::TextEntry, "title", "Inner", 1},
      {access::Role::PushButton, "Remove title", nullptr, 1},
      {access::Role::PushButton, "Remove about.title", nullptr, 1},
      {access::Role::TableRow, "New key at the top level", nullptr, 1},
      {access::Role::TextEntry, "New key in about", "", 1},
      {access::Role::PushButton, "Add to about", nullptr, 1},
      {access::Role::PushButton, "Add at the top level", nullptr, 1},
      {access::Role::PushButton, "Add to links.[1]", nullptr, 1},
      {access::Role::ComboBox, "Kind of the new key", "text", 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<const access::Node*> found = role_named(row.role, row.name);
    if (row.text) {
      std::erase_if(found, [&](const access::Node* n) { return n->text.value_or("\x01") != row.text; });
    }
    EXPECT_EQ(found.size(), row.count);
  }
  // No two buttons alike anywhere, no two focusable controls alike in a row.
  std::set<std::string> buttons;
  for (const access::Node& n : tree.nodes) {
    if (n.role == access::Role::PushButton) {
      EXPECT_TRUE(buttons.insert(n.name).second) << n.name;
    }
    if (n.role != access::Role::TableRow) continue;
    std::set<std::string> in_row;
    for (size_t child : n.children) {
      const access::Node& c = tree.nodes[child];
      if (c.states.has(access::State::Focusable)) {
        EXPECT_TRUE(in_row.insert(c.name).second) << c.name;
      }
    }
  }
}

// A string of several lines is typed into over several lines: Enter starts a
// line, Ctrl+Enter or leaving the field writes it, Escape puts it back, and
// what is written keeps the string's quotes and the rest of the document.
TEST_F(Editor, StringOfSeveralLinesIsEditedInAFieldOfSeveralLines) {
  const std::string head = "# head\nm = \"\"\"first\nsecond\nthird\"\"\"  # note\n";
  const std::string rest = "after = 'x'\nlong = '''\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10'''\n";
  load(head + rest);
  const TracedItem field = beside(key_field("m"), ItemKind::TextField, "first\nsecond\nthird");
  EXPECT_TRUE(field.multi_line);
  const float line = ImGui::GetTextLineHeight();
  EXPECT_GE(field.max.y - field.min.y, 3 * line) << "three lines show";
  EXPECT_GE(key_field("after").min.y, field.max.y) << "the row grows to fit";
  const TracedItem tall = beside(key_field("long"), ItemKind::TextField, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
  EXPECT_GE(tall.max.y - tall.min.y, 8 * line);
  EXPECT_LT(tall.max.y - tall.min.y, 9 * line) << "eight lines show, the rest scrolls";

  // The accessible text holds the line breaks, and says it is of several lines.
  const access::Tree tree = ui::build_access_tree(harness_.last(), {0, 0, 900, 640});
  const access::Node* node = nullptr;
  for (const access::Node& n : tree.nodes)
    if (n.role == access::Role::TextEntry && n.name == "m") node = &n;
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text, "first\nsecond\nthird");
  EXPECT_TRUE(node->states.has(access::State::MultiLine));
  EXPECT_FALSE(node->states.has(access::State::SingleLine));

  // Enter adds a line; nothing is written until the edit ends.
  harness_.click(field, body());
  harness_.press(ImGuiKey_End, body(), /*ctrl=*/true);
  harness_.press(ImGuiKey_Enter, body());
  harness_.type("fourth", body());
  EXPECT_EQ(text(), head + rest);
  harness_.press(ImGuiKey_Enter, body(), /*ctrl=*/true);
  settle();
  const std::string four = "# head\nm = \"\"\"first\nsecond\nthird\nfourth\"\"\"  # note\n";
  EXPECT_EQ(text(), four + rest);

  // Escape puts the text back; leaving the field writes what was typed.
  const TracedItem grown = beside(key_field("m"), ItemKind::TextField, "first\nsecond\nthird\nfourth");
  harness_.click(grown, body());
  harness_.type("lost", body());
  harness_.press(ImGuiKey_Escape, body());
  settle();
  EXPECT_EQ(text(), four + rest);
  harness_.click(grown, body());
  harness_.press(ImGuiKey_Home, body(), /*ctrl=*/true);
  harness_.type("0 ", body());
  harness_.click(beside(key_field("after"), ItemKind::TextField, "x"), body());
  settle();
  EXPECT_EQ(text(), "# head\nm = \"\"\"0 first\nsecond\nthird\nfourth\"\"\"  # note\n" + rest);
}

// Shift+Enter in a string of one line starts a new line there: the string
// becomes one of several lines, written between """, typed on at once.
TEST_F(Editor, ALineBreakMakesAOneLineStringMultiLine) {
  load("s = 'one two' # c\n");
  harness_.click(beside(key_field("s"), ItemKind::TextField, "one two"), body());
  harness_.press(ImGuiKey_Home, body());
  for (int i = 0; i < 3; ++i) harness_.press(ImGuiKey_RightArrow, body());
  harness_.press(ImGuiKey_Enter, body(), /*ctrl=*/false, /*shift=*/true);
  EXPECT_EQ(text(), "s = \"\"\"one\n two\"\"\" # c\n");
  settle();
  harness_.type("and", body());
  harness_.press(ImGuiKey_Enter, body(), /*ctrl=*/true);
  settle();
  EXPECT_EQ(text(), "s = \"\"\"one\nand two\"\"\" # c\n");
  EXPECT_TRUE(item(ItemKind::TextField, "one\nand two").multi_line);
}

}  // namespace
