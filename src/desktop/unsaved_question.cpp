/*
 * Shows a modal dialog while the state holds a question and returns the answer given in that
 * frame, if any. It is meant to be called every frame, since the state alone decides whether the
 * popup is opened or closed. An answer changes nothing here: the dialog stays until the caller has
 * the question removed from the state.
 */
#include "desktop/unsaved_question.hpp"

#include <imgui.h>

#include "desktop/widgets.hpp"

namespace tuckfold {

namespace {

constexpr const char* kPopup = "Unsaved changes##question";
constexpr float kWidth = 420;  // points: the question wraps inside it

}  // namespace

std::optional<Answer> show_unsaved_question(const AppState& state) {
  if (!state.question) {
    // Answered, or the save it waited for is over: the dialog goes.
    if (ImGui::IsPopupOpen(kPopup) && ImGui::BeginPopupModal(kPopup)) {
      // ImGui closes only the popup being laid out, hence the extra begin and end.
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return std::nullopt;
  }
  if (!ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // Set every frame, so the dialog stays centred when the window is resized.
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(ui::pt(kWidth), 0));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
  if (!ImGui::BeginPopupModal(kPopup, nullptr, kFlags)) return std::nullopt;
  std::optional<Answer> answer;
  {
    ui::TraceGroup dialog(ui::GroupKind::Dialog, question_text(state));
    {
      ui::WrapAtEdge wrap;
      ui::strong_label(question_text(state));
      ui::label("Your changes will be lost if you don\u2019t save them.");
    }
    ImGui::Dummy(ImVec2(0, ui::pt(8)));
    const bool saving = state.question->saving;
    if (saving) {
      ui::weak_label("Saving\u2026");
    }
    ImGui::BeginDisabled(saving);
    if (ui::button("Cancel")) answer = Answer::Cancel;
    ImGui::SameLine();
    if (ui::button("Discard")) answer = Answer::Discard;
    ImGui::SameLine();
    if (ui::button("Save")) answer = Answer::Save;
    // The default: Enter saves, as in every GNOME document program.
    if (ImGui::IsWindowAppearing()) ui::take_keyboard_focus();
    ImGui::EndDisabled();
    // Disabling the buttons does not stop key presses, so `saving` is checked again here.
    if (!saving && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) answer = Answer::Cancel;
  }
  ImGui::EndPopup();
  return answer;
}

}  // namespace tuckfold
