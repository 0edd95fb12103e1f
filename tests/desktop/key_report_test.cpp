// Keys as the accessibility registry is told of them: the keysym, name and
// keycode a screen reader echoes and binds by, as X would report the key.
#include "desktop/key_report.hpp"

#include <gtest/gtest.h>

namespace tuckfold::ui {
namespace {

// Value initialisation zeroes the fields not set here, and the fixed timestamp is what the loop
// below expects back.
SDL_KeyboardEvent key(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod = KMOD_NONE, bool pressed = true) {
  SDL_KeyboardEvent k{};
  k.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
  k.timestamp = 1234;
  k.keysym.sym = sym;
  k.keysym.scancode = scancode;
  k.keysym.mod = mod;
  return k;
}

TEST(KeyReport, KeysAreToldAsXReportsThem) {
  struct Row {
    const char* what;
    SDL_KeyboardEvent key;
    // Handed to key_report beside the event. Where it holds a character, that decides the keysym:
    // 'r' with "R" typed gives 0x52, while its release, with nothing typed, falls back on the
    // event's sym, 0x72.
    const char* typed;
    // A character up to U+00FF is its own keysym; above that 0x01000000 is added, so U+20AC gives
    // 0x010020ac.
    uint32_t keysym;
    const char* text;
    // Not the same as `typed` being non-empty: the release of 'r' types nothing yet is text, and
    // Ctrl+S is not.
    bool is_text;
    // Follows the scancode, not the character: the E key gives 26 for both U+00E9 and U+20AC.
    int16_t keycode;
    // X's mask bits, Shift 1 and Control 4; left and right Shift give the same bit.
    int16_t modifiers;
  };
  const Row rows[] = {
      {"a typed capital", key('r', SDL_SCANCODE_R, KMOD_LSHIFT), "R", 0x52, "R", true, 27, 1},
      {"its release types nothing", key('r', SDL_SCANCODE_R, KMOD_NONE, false), "", 0x72, "r", true, 27, 0},
      {"a shortcut is no text", key('s', SDL_SCANCODE_S, KMOD_LCTRL), "", 0x73, "s", false, 39, 4},
      {"Latin-1 is its own keysym", key('e', SDL_SCANCODE_E), "\u00e9", 0xe9, "\u00e9", true, 26, 0},
      {"beyond Latin-1 is offset", key('e', SDL_SCANCODE_E), "\u20ac", 0x010020ac, "\u20ac", true, 26, 0},
      {"space is typed", key(SDLK_SPACE, SDL_SCANCODE_SPACE), " ", 0x20, " ", true, 65, 0},
      {"Tab is named", key(SDLK_TAB, SDL_SCANCODE_TAB), "", 0xff09, "Tab", false, 23, 0},
      {"Shift+Tab goes back", key(SDLK_TAB, SDL_SCANCODE_TAB, KMOD_RSHIFT), "", 0xfe20, "ISO_Left_Tab", false, 23, 1},
      {"Backspace", key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), "", 0xff08, "BackSpace", false, 22, 0},
      {"a modifier alone", key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL), "", 0xffe3, "Control_L", false, 37, 4},
      {"a function key", key(SDLK_F10, SDL_SCANCODE_F10), "", 0xffc7, "F10", false, 76, 0},
      {"a digit", key('1', SDL_SCANCODE_1), "1", 0x31, "1", true, 10, 0},
      {"a Cyrillic key's release", key(0x0444, SDL_SCANCODE_A, KMOD_NONE, false), "", 0x01000444, "\u0444", true, 38,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto told = key_report(row.key, row.typed);
    // Ends the whole test when nothing is told, since the lines below dereference the optional.
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->pressed, row.key.type == SDL_KEYDOWN);
    EXPECT_EQ(told->keysym, row.keysym);
    EXPECT_EQ(told->text, row.text);
    EXPECT_EQ(told->is_text, row.is_text);
    EXPECT_EQ(told->keycode, row.keycode);
    EXPECT_EQ(told->modifiers, row.modifiers);
    EXPECT_EQ(told->timestamp, 1234);
  }
  // A key with no name a reader knows is not told.
  EXPECT_FALSE(key_report(key(SDLK_VOLUMEUP, SDL_SCANCODE_VOLUMEUP), "").has_value());
}

}  // namespace
}  // namespace tuckfold::ui
