// Every text the window draws stays readable on what it is drawn on, in
// both themes: ratios computed from the theme's own colours.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "desktop/contrast.hpp"
#include "desktop/theme.hpp"
#include "frame_harness.hpp"

namespace {

using namespace tuckfold;
using ui::contrast_ratio;
using ui::faded;
using ui::over;

TEST(Contrast, KnownRatios) {
  const ImVec4 black(0, 0, 0, 1), white(1, 1, 1, 1);
  EXPECT_NEAR(contrast_ratio(black, white), 21.0f, 0.01f);
  EXPECT_NEAR(contrast_ratio(white, white), 1.0f, 0.001f);
  // ImGui's light weak text, the one the window no longer uses.
  const ImVec4 grey153(0.6f, 0.6f, 0.6f, 1), grey240(0.94f, 0.94f, 0.94f, 1);
  EXPECT_NEAR(contrast_ratio(grey153, grey240), 2.5f, 0.1f);
  EXPECT_NEAR(contrast_ratio(over(ImVec4(0, 0, 0, 0.5f), white), white), contrast_ratio(ImVec4(0.5f, 0.5f, 0.5f, 1), white), 0.001f);
}

TEST(Contrast, EveryTextIsReadableInBothThemes) {
  test::FrameHarness harness;  // for the ImGui context the style lives in
  // What the root window's translucent background sits on: the clear colour.
  const ImVec4 backdrop(12 / 255.0f, 12 / 255.0f, 12 / 255.0f, 1);
  for (ui::Theme theme : {ui::Theme::Dark, ui::Theme::Light}) {
    ui::request_theme(theme);
    ui::apply_requested_theme();
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec4* c = style.Colors;
    const ImVec4 window = over(c[ImGuiCol_WindowBg], backdrop);
    // Child regions have no background of their own: they show the window's.
    const ImVec4 child = over(c[ImGuiCol_ChildBg], window);
    const ImVec4 field = over(c[ImGuiCol_FrameBg], window);
    const ImVec4 hover_text = over(c[ImGuiCol_PopupBg], window);
    const ImVec4 button = over(c[ImGuiCol_Button], window);
    const ImVec4 header = over(c[ImGuiCol_Header], window);
    struct Pair {
      const char* what;
      ImVec4 text, background;
      float least;
    };
    const float fade = style.DisabledAlpha;
    const Pair pairs[] = {
        {"text on window", c[ImGuiCol_Text], window, ui::kReadableContrast},
        {"text on child", c[ImGuiCol_Text], child, ui::kReadableContrast},
        {"text in field", c[ImGuiCol_Text], field, ui::kReadableContrast},
        {"text in hover text", c[ImGuiCol_Text], hover_text, ui::kReadableContrast},
        {"text on button", c[ImGuiCol_Text], button, ui::kReadableContrast},
        {"text on section header", c[ImGuiCol_Text], header, ui::kReadableContrast},
        {"weak text on window", ui::weak_text_colour(), window, ui::kReadableContrast},
        {"weak text on child", ui::weak_text_colour(), child, ui::kReadableContrast},
        {"field hint", c[ImGuiCol_TextDisabled], field, ui::kReadableContrast},
        {"weak text in hover text", ui::weak_text_colour(), hover_text, ui::kReadableContrast},
        {"error on window", ui::error_colour(), window, ui::kReadableContrast},
        {"warning on window", ui::warning_colour(), window, ui::kReadableContrast},
        {"disabled button", faded(c[ImGuiCol_Text], fade), over(faded(c[ImGuiCol_Button], fade), window),
         ui::kDisabledContrast},
        {"disabled field", faded(c[ImGuiCol_Text], fade), over(faded(c[ImGuiCol_FrameBg], fade), window),
         ui::kDisabledContrast},
        {"disabled weak text", faded(ui::weak_text_colour(), fade), window, ui::kDisabledContrast},
        {"disabled field hint", faded(c[ImGuiCol_TextDisabled], fade),
         over(faded(c[ImGuiCol_FrameBg], fade), window), ui::kDisabledContrast},
    };
    for (const Pair& pair : pairs) {
      // Text colours may be translucent too: they are blended onto the background.
      const float ratio = contrast_ratio(over(pair.text, pair.background), pair.background);
      EXPECT_GE(ratio, pair.least) << (theme == ui::Theme::Dark ? "dark: " : "light: ") << pair.what;
    }
  }
  ui::request_theme(ui::Theme::Dark);
  ui::apply_requested_theme();
}

}  // namespace
