#include "lib/app_state.hpp"

#include "lib/make_flow.hpp"
#include "tkfd/make.hpp"

namespace tuckfold {

void install_document(AppState& state, Document document) {
  cancel_job(state.extraction);
  state.document = std::move(document);
  // Dropping the running job's receiver means its late message is never seen.
  state.extraction = ExtractionJob{};
  state.focus_open = true;
  state.replacement.reset();
  state.status.reset();
}

void choose_replacement(AppState& state, const std::string& path) {
  if (auto why = check_replacement(path)) {
    state.replacement.reset();
    state.status = StatusLine{*why, true};
    return;
  }
  state.replacement = path;
  state.status.reset();
}

void forget_replacement(AppState& state) {
  state.replacement.reset();
  state.status.reset();
}

void run_save_command(AppState& state, const OpensWithLookup& lookup) {
  if (!state.document) return;
  const std::string path = state.document->path;
  const auto result = save_document(*state.document, state.replacement);
  StatusLine status = save_status(result);
  if (result && std::holds_alternative<save_outcome::Saved>(*result)) {
    install_document(state, open_document(path, lookup));
  }
  state.status = std::move(status);
}

void run_make_command(AppState& state, const std::string& target, const OpensWithLookup& lookup) {
  if (!state.new_payload) return;
  const std::string payload = std::move(*state.new_payload);
  state.new_payload.reset();
  const auto result = tkfd::make_container(payload, std::nullopt, target, true);
  StatusLine status = make_status(result);
  if (status.is_error) {
    state.status = std::move(status);
    return;
  }
  install_document(state, open_document(target, lookup));
}

}  // namespace tuckfold
