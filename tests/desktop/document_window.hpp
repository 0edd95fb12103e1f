// A window with one container open, driven through update_frame: for tests
// of what the document view shows and keeps, with no dialogs involved.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>

#include "desktop/app.hpp"
#include "desktop/theme.hpp"
#include "frame_harness.hpp"
#include "support.hpp"
#include "tkfd/metadata.hpp"
#include "zip_builder.hpp"

namespace test {

class DocumentWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    tuckfold::ui::request_theme(tuckfold::ui::Theme::Dark);
    services_.opens_with = [](std::string_view) { return std::optional<std::string>("Viewer"); };
    services_.launcher = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  }

  // Writes a container of `metadata` and a payload "p.bin", opens it as the
  // open dialog does, and lets the layout settle.
  std::string open_container(const std::string& name, const std::string& metadata, uint32_t mode = 0100644) {
    const std::string path = dir_ / name;
    write_file(path, build_zip({file_member("tuckfold.metadata.toml", metadata), file_member("p.bin", "x", mode)}));
    tuckfold::install_document(state_, tuckfold::open_document(path, services_.opens_with));
    // The data is read on a worker after the first frame: the tests start
    // from the final verdict.
    harness_.frame(body());
    EXPECT_TRUE(frames_until([this] { return !state_.data_check; }));
    return path;
  }

  FrameHarness::Body body(tuckfold::FrameInput input = {}) {
    return [this, input] {
      tuckfold::ui::apply_requested_theme();
      tuckfold::update_frame(state_, services_, input);
    };
  }
  const tuckfold::ui::FrameTrace& settle() { return harness_.settle(body()); }
  bool frames_until(const std::function<bool()>& done) { return harness_.frames_until(body(), done); }
  std::string metadata() const { return tkfd::render_metadata(*state_.document->metadata); }
  const tuckfold::ui::TracedItem& item(tuckfold::ui::ItemKind kind, std::string_view text) {
    return harness_.item(kind, text);
  }

  TempDir dir_;
  FrameHarness harness_;
  tuckfold::Services services_;
  tuckfold::AppState state_;
};

}  // namespace test
