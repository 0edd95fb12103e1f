#include "desktop/document_view.hpp"

#include "desktop/frame_group.hpp"
#include "desktop/metadata_editor.hpp"
#include "desktop/payload_panel.hpp"
#include "desktop/widgets.hpp"
#include "tkfd/display_text.hpp"
#include "tkfd/writer.hpp"

namespace tuckfold {

namespace {

std::string document_name(const std::string& path) {
  if (auto last = tkfd::last_component(path)) return tkfd::lossy_utf8(*last);
  return tkfd::display_path(path);
}

}  // namespace

void show_document_view(AppState& state, FrameRequests& requests) {
  Document& document = *state.document;
  ui::TraceGroup group(ui::GroupKind::DocumentView);
  ui::heading(document_name(document.path));
  ui::label(tkfd::display_path(document.path));
  ui::separator();
  ui::label(check_line(document.check));

  if (document.payload) {
    ImGui::Dummy(ImVec2(0, ui::pt(8)));
    ui::FrameGroup frame(ui::pt(6));
    PayloadPanelInput input{*document.payload, document.origin_marked, state.extraction,
                            state.dialog.has_value() || state.saving(), state.replacement,
                            state.saving()};
    show_payload_panel(input, state.focus_open, requests.action);
  }

  if (document.metadata) {
    ImGui::Dummy(ImVec2(0, ui::pt(8)));
    ImGui::BeginChild("metadata", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NavFlattened);
    if (state.saving()) {
      // Read-only while saving: what is being written was copied when the
      // save began, and edits now would be lost when the saved file is
      // opened afresh. The editor works on a throwaway copy, disabled.
      Document shown = document;
      ImGui::BeginDisabled();
      show_metadata_editor(shown);
      ImGui::EndDisabled();
    } else {
      show_metadata_editor(document);
    }
    ImGui::EndChild();
  }
}

}  // namespace tuckfold
