#include "lib/dialogs.hpp"

#include "lib/state_file.hpp"
#include "lib/worker.hpp"
#include "tkfd/make.hpp"

namespace tuckfold {

std::optional<std::string> proposed_name(const AppState& state, DialogKind kind) {
  switch (kind) {
    case DialogKind::ExtractTarget:
      if (state.document && state.document->payload) return state.document->payload->name;
      break;
    case DialogKind::NewContainer:
      if (state.new_payload) return tkfd::container_name_for(*state.new_payload);
      break;
    case DialogKind::OpenContainer:
    case DialogKind::ReplacementPayload:
    case DialogKind::NewPayload:
      break;
  }
  return std::nullopt;
}

void start_dialog(AppState& state, DialogKind kind, const FileChooser& chooser, Waker wake) {
  if (state.dialog) return;
  // The state file is read afresh for every dialog: another run of the
  // program may have remembered a folder since.
  ChooserRequest request = chooser_request(kind, proposed_name(state, kind), read_last_folder());
  auto receiver = run_detached<ChooserAnswer>(
      [request = std::move(request), chooser]() -> ChooserAnswer {
        if (!chooser) return ChooserUnavailable{};
        return chooser(request);
      },
      wake);
  // No worker: the dialog never opened, which the window treats like a
  // cancel it has already seen.
  if (!receiver) return;
  state.dialog = PendingDialog{kind, std::move(*receiver)};
}

}  // namespace tuckfold
