/*
 * Builds a dialog's request from the struct's defaults, so each case sets only what differs from
 * them, such as the save flag or the filters.
 */
#include "lib/chooser_request.hpp"

namespace tuckfold {

ChooserRequest chooser_request(DialogKind kind, std::optional<std::string> proposed_name,
                               std::optional<std::string> folder) {
  ChooserRequest request;
  request.kind = kind;
  request.folder = std::move(folder);
  // Without a default label, a compiler that warns about unhandled enumerators can point at a new
  // kind missing here.
  switch (kind) {
    case DialogKind::OpenContainer:
      request.title = "Open a tuckfold";
      request.filters = {{"tuckfolds", {"*.tkfd"}}, {"All files", {"*"}}};
      break;
    case DialogKind::ExtractTarget:
      request.title = "Extract the payload to";
      request.save = true;
      // Only the two saving kinds pass the name on; elsewhere it is dropped.
      request.proposed_name = std::move(proposed_name);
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
      request.proposed_name = std::move(proposed_name);
      break;
  }
  return request;
}

}  // namespace tuckfold
