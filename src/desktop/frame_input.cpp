/*
 * Turns SDL key presses and file drops into marks on a FrameInput. Marks are set and never cleared
 * here, so several events add up until the caller starts a fresh FrameInput.
 */
#include "desktop/frame_input.hpp"

namespace tuckfold {

void collect_input(const SDL_Event& event, FrameInput& input) {
  // Repeats are skipped, so holding Ctrl+Z down asks for one undo.
  if (event.type == SDL_KEYDOWN && !event.key.repeat) {
    const Uint16 mod = event.key.keysym.mod;
    // Caps Lock and Num Lock are not tested, so they block no shortcut.
    const bool ctrl_only = (mod & KMOD_CTRL) && !(mod & (KMOD_SHIFT | KMOD_ALT | KMOD_GUI));
    const bool ctrl_shift = (mod & KMOD_CTRL) && (mod & KMOD_SHIFT) && !(mod & (KMOD_ALT | KMOD_GUI));
    // By key, not position, so the shortcut follows the user's keyboard layout.
    const SDL_Keycode key = event.key.keysym.sym;
    if (ctrl_only && key == SDLK_o) input.open_shortcut = true;
    if (ctrl_only && key == SDLK_n) input.make_shortcut = true;
    if (ctrl_only && key == SDLK_s) input.save_shortcut = true;
    if (ctrl_only && key == SDLK_z) input.undo_shortcut = true;
    // With Shift held ctrl_only is false, so Ctrl+Shift+Z sets redo without undo.
    if ((ctrl_shift && key == SDLK_z) || (ctrl_only && key == SDLK_y)) input.redo_shortcut = true;
    if (ctrl_only && (key == SDLK_w || key == SDLK_q)) input.close_shortcut = true;
    const bool no_modifiers = !(mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_ALT | KMOD_GUI));
    if (no_modifiers && key == SDLK_F10) input.menu_key = true;
    // "?" is Shift and "/" on most layouts; some deliver it as its own key.
    const bool ctrl = (mod & KMOD_CTRL) && !(mod & (KMOD_ALT | KMOD_GUI));
    if (ctrl && (key == SDLK_QUESTION || ((mod & KMOD_SHIFT) && key == SDLK_SLASH))) input.shortcuts_key = true;
    if (no_modifiers && key == SDLK_ESCAPE) input.cancel_shortcut = true;
  } else if (event.type == SDL_DROPFILE && event.drop.file) {
    // Of several files dropped before the input is read, the last one stays.
    input.dropped_file = std::string(event.drop.file);
  }
}

}  // namespace tuckfold
