/*
 * Holds requested actions in the frame context, keyed by control id, until the matching control
 * takes them. Queueing again for the same id before the frame replaces the earlier request.
 */
#include "desktop/access_actions.hpp"

#include "desktop/frame_context.hpp"

namespace tuckfold::ui {

namespace {

BusActions& pending() { return frame_context().actions; }

// Erases the entry as it hands it over, so a second call for the same id finds nothing.
template <class Map>
auto take(Map& map, ImGuiID id) -> std::optional<typename Map::mapped_type> {
  if (map.empty()) return std::nullopt;
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  auto value = std::move(it->second);
  map.erase(it);
  return value;
}

}  // namespace

void queue_press(ImGuiID id) { pending().presses[id] = true; }
void queue_text(ImGuiID id, std::string text) { pending().texts[id] = std::move(text); }
void queue_value(ImGuiID id, double value) { pending().values[id] = value; }
void queue_focus(ImGuiID id) { pending().focus = id; }

bool take_press(ImGuiID id) { return id != 0 && take(pending().presses, id).has_value(); }
std::optional<std::string> take_text(ImGuiID id) { return take(pending().texts, id); }
std::optional<double> take_value(ImGuiID id) { return take(pending().values, id); }

// There is one focus slot, so the latest request wins. Asking with another id leaves it in place
// for its owner.
bool take_focus(ImGuiID id) {
  BusActions& p = pending();
  if (!p.focus || *p.focus != id || id == 0) return false;
  p.focus.reset();
  return true;
}

void drop_untaken_actions() { pending() = BusActions{}; }

}  // namespace tuckfold::ui
