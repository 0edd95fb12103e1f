/*
 * Drives ImGui frames from a test and reads back what they drew. Input calls set mouse, key or
 * character state in ImGui's IO and then run frames through frame(), which records into the one
 * trace_ that the lookups search. ImGui reads its input as a frame begins, so a change shows up
 * only in the next frame. References and item pointers handed out refer to trace_, so read or copy
 * them before running another frame.
 */
#include "frame_harness.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <thread>

#include "desktop/drawn_text.hpp"
#include "desktop/frame_context.hpp"

namespace test {

using tuckfold::ui::FrameTrace;
using tuckfold::ui::ItemKind;
using tuckfold::ui::TracedItem;

FrameHarness::FrameHarness(float width, float height) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Without file names ImGui neither loads nor saves window layout, so one test cannot affect the
  // next.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Keys are mapped to themselves, so a test presses ImGuiKey_ values.
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
  unsigned char* pixels;
  int w, h;
  // Fetching the pixels builds the font atlas, which ImGui needs before its first frame. They are
  // then dropped: nothing renders, so any non-null texture id will do.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
  io.MousePos = ImVec2(-1, -1);
}

FrameHarness::~FrameHarness() { ImGui::DestroyContext(); }

// ImGui's clock advances by a fixed step, not by real time: the 40 frames of hover() count as
// about 0.67 s however fast they run.
void FrameHarness::next_frame_time() { ImGui::GetIO().DeltaTime = 1.0f / 60.0f; }

const FrameTrace& FrameHarness::frame(const Body& body) {
  next_frame_time();
  // The window's own prologue and epilogue, so a test lays out its frame.
  tuckfold::ui::begin_frame(&trace_);
  body();
  tuckfold::ui::end_frame();
  return trace_;
}

const FrameTrace& FrameHarness::settle(const Body& body, int frames) {
  for (int i = 0; i < frames; ++i) frame(body);
  return trace_;
}

bool FrameHarness::frames_until(const Body& body, const std::function<bool()>& done) {
  // The limit is in real time, unlike ImGui's clock, because the awaited work runs at its own
  // pace.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    frame(body);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  settle(body);
  return true;
}

const FrameTrace& FrameHarness::click(const TracedItem& item, const Body& body) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2((item.min.x + item.max.x) / 2, (item.min.y + item.max.y) / 2);
  frame(body);
  // Press and release need a frame each, since a button pressed and released between two frames
  // would go unseen.
  io.MouseDown[0] = true;
  frame(body);
  io.MouseDown[0] = false;
  return frame(body);
}

const FrameTrace& FrameHarness::click(ItemKind kind, std::string_view text, const Body& body) {
  const TracedItem* item = find(kind, text);
  EXPECT_NE(item, nullptr) << "nothing to click named " << text;
  if (!item) return trace_;
  // The found item lives in trace_, which the click's own frames record into.
  const TracedItem copy = *item;
  return click(copy, body);
}

const FrameTrace& FrameHarness::hover(const TracedItem& item, const Body& body) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2((item.min.x + item.max.x) / 2, (item.min.y + item.max.y) / 2);
  // Tooltips of disabled items wait for the hover delay.
  for (int i = 0; i < 40; ++i) frame(body);
  return trace_;
}

const FrameTrace& FrameHarness::press(int imgui_key, const Body& body, bool ctrl, bool shift) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = ctrl;
  io.KeyShift = shift;
  io.KeysDown[imgui_key] = true;
  frame(body);
  io.KeysDown[imgui_key] = false;
  io.KeyCtrl = false;
  io.KeyShift = false;
  return frame(body);
}

const FrameTrace& FrameHarness::type(std::string_view text, const Body& body) {
  ImGui::GetIO().AddInputCharactersUTF8(tuckfold::ui::typed_text(text).c_str());
  return frame(body);
}

const TracedItem* FrameHarness::find(ItemKind kind, std::string_view text) const {
  for (const TracedItem& item : trace_.items) {
    if (item.kind == kind && item.text == text) return &item;
  }
  return nullptr;
}

const TracedItem& FrameHarness::item(ItemKind kind, std::string_view text) const {
  const TracedItem* found = find(kind, text);
  EXPECT_NE(found, nullptr) << text;
  // EXPECT_NE lets the test continue, so a static empty item keeps the returned reference valid.
  static const TracedItem none;
  return found ? *found : none;
}

const TracedItem* FrameHarness::find_prefix(ItemKind kind, std::string_view prefix) const {
  for (const TracedItem& item : trace_.items) {
    if (item.kind == kind && std::string_view(item.text).starts_with(prefix)) return &item;
  }
  return nullptr;
}

std::vector<std::string> FrameHarness::texts(ItemKind kind) const {
  std::vector<std::string> out;
  for (const TracedItem& item : trace_.items) {
    if (item.kind == kind) out.push_back(item.text);
  }
  return out;
}

}  // namespace test
