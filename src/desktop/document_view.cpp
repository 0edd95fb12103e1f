#include "desktop/document_view.hpp"

#include <algorithm>
#include <utility>

#include "desktop/editor_state.hpp"
#include "desktop/frame_group.hpp"
#include "desktop/metadata_editor.hpp"
#include "desktop/payload_panel.hpp"
#include "desktop/running_work_view.hpp"
#include "desktop/widgets.hpp"
#include "tkfd/display_text.hpp"

namespace tuckfold {

namespace {

// Frames high the editor is at least: in a small window the document view
// scrolls as a whole rather than squeeze the editor to nothing.
constexpr float kLeastEditorRows = 8;

}  // namespace

void show_document_view(AppState& state, FrameRequests& requests) {
  Document& document = *state.document;
  ui::TraceGroup group(ui::GroupKind::DocumentView);
  editor::EditorState& memory = editor::editor_state(state);
  const bool first_frame = std::exchange(memory.unseen, false);
  if (first_frame) ImGui::SetScrollY(0);
  // Names keep their ends in view (the extension, the file itself); what a
  // verdict says may run over several lines.
  ui::heading_cut_to_fit(document_name(document.path));
  ui::label_cut_to_fit(tkfd::display_path(document.path));
  ui::separator();
  if (state.data_check) {
    // The records and metadata are judged; the data is being read.
    ui::message_with_excerpt(check_line(document.check) + "; checking the payload's data\u2026");
    ui::show_running_work({"", state.data_check->progress.fraction(), false}, ui::RunningLayout::Stacked);
  } else {
    ui::message_with_excerpt(check_line(document.check));
  }

  if (document.payload) {
    ImGui::Dummy(ImVec2(0, ui::pt(8)));
    ui::FrameGroup frame(ui::pt(6));
    const PayloadPanelInput input{*document.payload,
                                  document.origin_marked,
                                  state.extraction,
                                  state.replacement,
                                  can_start(state, Work::PayloadAction),
                                  can_start(state, Work::ChooseReplacement),
                                  can_start(state, Work::UndoReplacement)};
    show_payload_panel(input, state.focus_open, requests.action);
  }

  if (document.metadata) {
    ImGui::Dummy(ImVec2(0, ui::pt(8)));
    const float least = kLeastEditorRows * ImGui::GetFrameHeightWithSpacing();
    const float height = std::max(ImGui::GetContentRegionAvail().y, least);
    ImGui::BeginChild("metadata", ImVec2(0, height), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NavFlattened);
    if (first_frame) {
      ImGui::SetScrollX(0);
      ImGui::SetScrollY(0);
    }
    // Read-only while saving: what is being written was copied when the
    // save began, and edits now would be lost when the saved file is opened
    // afresh; and while another container is read in, which replaces this one.
    requests.removed_key = show_metadata_editor(document, memory, state.busy());
    ImGui::EndChild();
  }
}

}  // namespace tuckfold
