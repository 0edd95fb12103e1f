/*
 * Turns an SDL key event, with the text its press typed, into one report. Keycode, modifier mask
 * and timestamp are worked out alike for every key; keysym and text then come from the first rule
 * that matches: Shift+Tab, the typed character, the named keys, F1 to F12, and last the key's own
 * character. The order matters, as a key can fit several rules. A key that fits none yields no
 * report.
 */
#include "desktop/key_report.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "tomledit/utf8.hpp"

namespace tuckfold::ui {

namespace {

struct NamedKey {
  SDL_Keycode key;
  uint32_t keysym;
  const char* name;  // as GDK names the keysym, which readers speak
};

// Space is found here only when it typed nothing, as on release: it is then told as "space", while
// a typed one is told as the character itself, with the same keysym.
constexpr std::array kNamedKeys = {
    NamedKey{SDLK_RETURN, 0xff0d, "Return"},      NamedKey{SDLK_KP_ENTER, 0xff8d, "KP_Enter"},
    NamedKey{SDLK_ESCAPE, 0xff1b, "Escape"},      NamedKey{SDLK_BACKSPACE, 0xff08, "BackSpace"},
    NamedKey{SDLK_TAB, 0xff09, "Tab"},            NamedKey{SDLK_DELETE, 0xffff, "Delete"},
    NamedKey{SDLK_INSERT, 0xff63, "Insert"},      NamedKey{SDLK_HOME, 0xff50, "Home"},
    NamedKey{SDLK_END, 0xff57, "End"},            NamedKey{SDLK_PAGEUP, 0xff55, "Page_Up"},
    NamedKey{SDLK_PAGEDOWN, 0xff56, "Page_Down"}, NamedKey{SDLK_LEFT, 0xff51, "Left"},
    NamedKey{SDLK_UP, 0xff52, "Up"},              NamedKey{SDLK_RIGHT, 0xff53, "Right"},
    NamedKey{SDLK_DOWN, 0xff54, "Down"},          NamedKey{SDLK_LSHIFT, 0xffe1, "Shift_L"},
    NamedKey{SDLK_RSHIFT, 0xffe2, "Shift_R"},     NamedKey{SDLK_LCTRL, 0xffe3, "Control_L"},
    NamedKey{SDLK_RCTRL, 0xffe4, "Control_R"},    NamedKey{SDLK_CAPSLOCK, 0xffe5, "Caps_Lock"},
    NamedKey{SDLK_LALT, 0xffe9, "Alt_L"},         NamedKey{SDLK_RALT, 0xffea, "Alt_R"},
    NamedKey{SDLK_LGUI, 0xffeb, "Super_L"},       NamedKey{SDLK_RGUI, 0xffec, "Super_R"},
    NamedKey{SDLK_APPLICATION, 0xff67, "Menu"},   NamedKey{SDLK_SPACE, 0x20, "space"},
};

// X keycodes (the kernel's key numbers plus 8) of the keys readers bind or
// name; SDL tells USB usage numbers instead.
int16_t x_keycode(SDL_Scancode scancode) {
  // Letters in alphabetical order, as the kernel numbers them by row.
  static constexpr std::array<int16_t, 26> kLetters = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                       49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  // No key here may have the number 0, which stands for a key not found.
  static constexpr std::array<std::pair<SDL_Scancode, int16_t>, 36> kOthers = {{
      {SDL_SCANCODE_RETURN, 28},    {SDL_SCANCODE_ESCAPE, 1},        {SDL_SCANCODE_BACKSPACE, 14},
      {SDL_SCANCODE_TAB, 15},       {SDL_SCANCODE_SPACE, 57},        {SDL_SCANCODE_MINUS, 12},
      {SDL_SCANCODE_EQUALS, 13},    {SDL_SCANCODE_LEFTBRACKET, 26},  {SDL_SCANCODE_RIGHTBRACKET, 27},
      {SDL_SCANCODE_BACKSLASH, 43}, {SDL_SCANCODE_SEMICOLON, 39},    {SDL_SCANCODE_APOSTROPHE, 40},
      {SDL_SCANCODE_GRAVE, 41},     {SDL_SCANCODE_COMMA, 51},        {SDL_SCANCODE_PERIOD, 52},
      {SDL_SCANCODE_SLASH, 53},     {SDL_SCANCODE_CAPSLOCK, 58},     {SDL_SCANCODE_INSERT, 110},
      {SDL_SCANCODE_HOME, 102},     {SDL_SCANCODE_PAGEUP, 104},      {SDL_SCANCODE_DELETE, 111},
      {SDL_SCANCODE_END, 107},      {SDL_SCANCODE_PAGEDOWN, 109},    {SDL_SCANCODE_RIGHT, 106},
      {SDL_SCANCODE_LEFT, 105},     {SDL_SCANCODE_DOWN, 108},        {SDL_SCANCODE_UP, 103},
      {SDL_SCANCODE_LCTRL, 29},     {SDL_SCANCODE_LSHIFT, 42},       {SDL_SCANCODE_LALT, 56},
      {SDL_SCANCODE_LGUI, 125},     {SDL_SCANCODE_RCTRL, 97},        {SDL_SCANCODE_RSHIFT, 54},
      {SDL_SCANCODE_RALT, 100},     {SDL_SCANCODE_RGUI, 126},        {SDL_SCANCODE_APPLICATION, 127},
  }};
  int16_t kernel = 0;
  // SDL numbers A to Z without gaps, so the distance from A is the index: Q is entry 16, which
  // holds 16, and becomes keycode 24.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    kernel = kLetters[scancode - SDL_SCANCODE_A];
  } else if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
    // SDL places 0 after 9, so 1 gives 2, 9 gives 10 and 0 gives 11.
    kernel = static_cast<int16_t>(2 + (scancode - SDL_SCANCODE_1));  // 1..9 then 0
  } else if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
    kernel = static_cast<int16_t>(59 + (scancode - SDL_SCANCODE_F1));
  } else if (scancode == SDL_SCANCODE_F11 || scancode == SDL_SCANCODE_F12) {
    // F11 does not follow on from F10: F10 gives 68, F11 gives 87.
    kernel = static_cast<int16_t>(87 + (scancode - SDL_SCANCODE_F11));
  } else {
    for (const auto& [code, number] : kOthers) {
      if (code == scancode) kernel = number;
    }
  }
  // An unknown key stays 0 instead of becoming 8, which would look like a real keycode.
  return kernel == 0 ? int16_t{0} : static_cast<int16_t>(kernel + 8);
}

// The bits are those of X's modifier state, and either side's key sets them: Ctrl+Shift gives 4 |
// 1 = 5.
int16_t x_modifiers(uint16_t mod) {
  int16_t mask = 0;
  if (mod & KMOD_SHIFT) mask |= 1;
  if (mod & KMOD_CAPS) mask |= 2;
  if (mod & KMOD_CTRL) mask |= 4;
  if (mod & KMOD_ALT) mask |= 8;
  if (mod & KMOD_NUM) mask |= 16;
  if (mod & KMOD_GUI) mask |= 64;
  return mask;
}

// The code point of a text of exactly one UTF-8 character, or 0.
uint32_t only_character(std::string_view text) {
  if (text.empty()) return 0;
  const tomledit::CodePoint c = tomledit::decode_utf8(text, 0);
  // A letter followed by a combining mark gives 0, since the first character does not span the
  // whole text; so do bytes that fail to decode.
  return c.length == text.size() ? static_cast<uint32_t>(c.value) : 0;
}

// X's keysym for a character: Latin-1 as itself, the rest offset by
// 0x01000000, as X defines for Unicode keysyms.
uint32_t keysym_of(uint32_t c) { return c < 0x100 ? c : 0x01000000 | c; }

}  // namespace

std::optional<access::KeyReport> key_report(const SDL_KeyboardEvent& key, std::string_view typed) {
  access::KeyReport report;
  report.pressed = key.type == SDL_KEYDOWN;
  report.keycode = x_keycode(key.keysym.scancode);
  report.modifiers = x_modifiers(key.keysym.mod);
  // Dropping the top bit keeps SDL's unsigned millisecond count from turning negative; the value
  // starts again at 0 after about 24.8 days.
  report.timestamp = static_cast<int32_t>(key.timestamp & 0x7fffffff);
  const bool shifted = (key.keysym.mod & KMOD_SHIFT) != 0;
  // Tested before the named keys, whose entry would report plain Tab.
  if (key.keysym.sym == SDLK_TAB && shifted) {
    report.keysym = 0xfe20;
    report.text = "ISO_Left_Tab";
    return report;
  }
  // What was typed is the character a reader echoes, Shift and layout
  // applied; only a press types.
  if (const uint32_t c = only_character(typed); c >= 0x20 && c != 0x7f) {
    report.keysym = keysym_of(c);
    report.text = std::string(typed);
    report.is_text = true;
    return report;
  }
  for (const NamedKey& named : kNamedKeys) {
    if (named.key == key.keysym.sym) {
      report.keysym = named.keysym;
      report.text = named.name;
      return report;
    }
  }
  if (key.keysym.sym >= SDLK_F1 && key.keysym.sym <= SDLK_F12) {
    // F5 gives n = 5 and keysym 0xffbe + 4 = 0xffc2.
    const int n = 1 + (key.keysym.sym - SDLK_F1);
    report.keysym = 0xffbe + static_cast<uint32_t>(n - 1);
    report.text = "F" + std::to_string(n);
    return report;
  }
  // A character key that typed nothing: a release, or a shortcut such as
  // Ctrl+S. SDL names it by its unshifted character, in any layout.
  const SDL_Keycode sym = key.keysym.sym;
  // Turns away control characters, keys SDL knows only by scancode, and values outside Unicode or
  // among the surrogates, so that what is encoded below is a real character.
  if (sym <= 0x20 || sym == 0x7f || (sym & SDLK_SCANCODE_MASK) || sym > 0x10ffff || (sym >= 0xd800 && sym < 0xe000))
    return std::nullopt;
  auto c = static_cast<uint32_t>(sym);
  // Only ASCII letters are raised: Ctrl+Shift+S reports "S", but Ctrl+Shift+1 still reports "1".
  if (shifted && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  report.keysym = keysym_of(c);
  tomledit::append_utf8(report.text, static_cast<char32_t>(c));
  // The mask is Ctrl, Alt and Super: releasing a plain S counts as text, Ctrl+S does not. Shift
  // and the locks make no difference.
  report.is_text = (report.modifiers & (4 | 8 | 64)) == 0;
  return report;
}

}  // namespace tuckfold::ui
