#include "lib/dialogs.hpp"

#include <memory>
#include <system_error>
#include <thread>

#include "lib/state_file.hpp"
#include "tkfd/make.hpp"

namespace tuckfold {

ChooserRequest chooser_request(const AppState& state, DialogKind kind, std::optional<std::string> folder) {
  ChooserRequest request;
  request.kind = kind;
  request.folder = std::move(folder);
  switch (kind) {
    case DialogKind::OpenContainer:
      request.title = "Open a tuckfold";
      request.filters = {{"tuckfolds", {"*.tkfd"}}, {"All files", {"*"}}};
      break;
    case DialogKind::ExtractTarget:
      request.title = "Extract the payload to";
      request.save = true;
      if (state.document && state.document->payload) request.proposed_name = state.document->payload->name;
      break;
    case DialogKind::ReplacementPayload:
      request.title = "Replace the payload with";
      break;
    case DialogKind::NewPayload:
      request.title = "Make a tuckfold of";
      break;
    case DialogKind::NewContainer:
      request.title = "Save the new tuckfold as";
      request.save = true;
      request.filters = {{"tuckfolds", {"*.tkfd"}}};
      if (state.new_payload) request.proposed_name = tkfd::container_name_for(*state.new_payload);
      break;
  }
  return request;
}

void start_dialog(AppState& state, DialogKind kind, FileChooser chooser, std::function<void()> wake) {
  if (state.dialog) return;
  using Channel = OneShot<std::optional<std::string>>;
  auto [sender, receiver] = Channel::make();
  // The state file is read afresh for every dialog: another run of the
  // program may have remembered a folder since.
  ChooserRequest request = chooser_request(state, kind, read_last_folder());
  auto work = [request = std::move(request), chooser = std::move(chooser), wake = std::move(wake),
               sender = std::make_shared<Channel::Sender>(std::move(sender))]() mutable {
    std::optional<std::string> chosen;
    if (chooser) chosen = chooser(request);
    std::move(*sender).send(std::move(chosen));
    sender.reset();
    if (wake) wake();
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    // No worker: the dialog never opened, which the window treats like a
    // cancel it has already seen.
    return;
  }
  state.dialog = PendingDialog{kind, std::move(receiver)};
}

}  // namespace tuckfold
