#include "desktop/drawn_text.hpp"

#include "desktop/frame_context.hpp"
#include "lib/visual_text.hpp"

namespace tuckfold::ui {

WideCharacters& wide_characters() { return frame_context().wide; }

std::string_view drawn_text(std::string_view text, std::string& storage) {
  const bool reorder = needs_visual_order(text);
  const bool wide = WideCharacters::needs_stand_ins(text);
  if (!reorder && !wide) return text;
  storage = reorder ? visual_order(text) : std::string(text);
  if (wide) storage = wide_characters().narrow_for_drawing(storage);
  return storage;
}

namespace {

std::string& kept_typed_text() { return frame_context().typed; }

}  // namespace

std::string typed_text(std::string_view utf8) {
  std::string& kept = kept_typed_text();
  if (kept.empty() && !WideCharacters::needs_stand_ins(utf8)) return std::string(utf8);
  // Where the first character needing a stand-in starts: what comes before
  // it goes to ImGui's queue, the rest is inserted by the field, in order.
  std::size_t split = 0;
  while (split < utf8.size() && !WideCharacters::needs_stand_ins(utf8.substr(0, split + 1))) ++split;
  while (split > 0 && (static_cast<unsigned char>(utf8[split]) & 0xC0) == 0x80) --split;
  if (!kept.empty()) split = 0;
  kept += wide_characters().narrow_for_drawing(utf8.substr(split));
  return std::string(utf8.substr(0, split));
}

std::string take_typed_stand_ins() {
  std::string taken;
  taken.swap(kept_typed_text());
  return taken;
}

void forget_typed_stand_ins() { kept_typed_text().clear(); }

}  // namespace tuckfold::ui
