// Cost of one window frame over a large metadata document: update_frame
// (layout of every panel plus the per-frame is_edited check), headless, next
// to is_edited alone, which every frame pays, as the reference. Then the
// accessibility tree's share: a frame with no accessibility bus (the bridge
// gone, nothing traced), and a frame traced, built into a tree and compared
// with the last, as the window does while a screen reader may listen.
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "../tkfd/bench_util.hpp"
#include "desktop/access_tree_builder.hpp"
#include "desktop/app.hpp"
#include "desktop/window_access.hpp"
#include "support.hpp"
#include "zip_builder.hpp"

namespace {

// About `bytes` of metadata in the shapes real documents use.
std::string big_metadata(size_t bytes) {
  std::string text = "# A large metadata document\ntuckfold_version = \"1.0\"\n\n[payload]\nfile = \"data.bin\"\n";
  for (int n = 0; text.size() < bytes; ++n) {
    const std::string i = std::to_string(n);
    text += "\n# Section " + i + " describes one part\n[part." + i + "]\nname = \"part number " + i +
            "\"  # its name\nsize = " + std::to_string(n * 37) + "\nratio = 0." + i + "\nready = true\n" +
            "made = 2024-05-0" + std::to_string(n % 9 + 1) + "T10:00:00Z\ntags = [\"a\", \"b\", \"c" + i + "\"]\n" +
            "where = { x = " + i + ", y = 2 }\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t bytes = argc > 1 ? std::stoul(argv[1]) : 256 * 1024 - 4096;
  const std::string dir = bench::scratch_dir("tuckfold-frame-bench");
  const std::string path = dir + "/big.tkfd";
  const std::string metadata = big_metadata(bytes);
  test::write_file(path, test::build_zip({test::file_member("tuckfold.metadata.toml", metadata),
                                          test::file_member("data.bin", "payload")}));

  tuckfold::AppState state;
  state.document = tuckfold::open_document(path);
  if (!state.document->metadata) {
    std::fprintf(stderr, "the benchmark's document did not open\n");
    return 1;
  }
  tuckfold::Services services;

  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(900, 640);
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
  auto frame = [&] {
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    tuckfold::update_frame(state, services);
    ImGui::Render();
  };
  for (int i = 0; i < 5; ++i) frame();

  constexpr int kRuns = 101;
  const double frame_s = bench::median_seconds(kRuns, frame);
  bool edited = false;
  const double edited_s = bench::median_seconds(kRuns, [&] { edited |= tuckfold::is_edited(*state.document); });
  std::printf("metadata: %zu bytes%s\n", metadata.size(), edited ? " (edited?)" : "");
  std::printf("frame (layout + is_edited): %.3f ms median of %d (target < 2 ms)\n", frame_s * 1e3, kRuns);
  std::printf("is_edited alone:            %.3f ms\n", edited_s * 1e3);
  std::printf("ratio frame / is_edited:    %.2f\n", frame_s / edited_s);

  // No accessibility bus: the bridge's thread finds none and ends.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/no-bus").c_str(), 1);
  ::unsetenv("AT_SPI_BUS_ADDRESS");
  {
    tuckfold::ui::WindowAccess access([] {});
    for (int i = 0; i < 500 && access.tracing_possible(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const tuckfold::ui::WindowPlace place{0, 0, 900, 640};
    const double bare_s = bench::median_seconds(kRuns, frame);
    const double no_bus_s = bench::median_seconds(kRuns, [&] {
      io.DeltaTime = 1.0f / 60;
      ImGui::NewFrame();
      access.begin_frame();
      tuckfold::update_frame(state, services);
      access.end_frame(place);
      ImGui::Render();
    });
    std::printf("frame, no accessibility bus: %.3f ms against %.3f ms bare (%+.1f %%, target under 5 %%)\n",
                no_bus_s * 1e3, bare_s * 1e3, (no_bus_s / bare_s - 1) * 100);
  }

  // With one: every frame traced and built; published only when it differs.
  tuckfold::ui::FrameTrace trace;
  std::shared_ptr<const tuckfold::access::Tree> last;
  size_t nodes = 0, published = 0;
  const double traced_s = bench::median_seconds(kRuns, [&] {
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    trace.items.clear();
    tuckfold::ui::set_trace(&trace);
    tuckfold::update_frame(state, services);
    tuckfold::ui::set_trace(nullptr);
    auto tree = std::make_shared<tuckfold::access::Tree>(tuckfold::ui::build_access_tree(trace, {0, 0, 900, 640}));
    nodes = tree->nodes.size();
    if (!last || !(*last == *tree)) {
      last = std::move(tree);
      ++published;
    }
    ImGui::Render();
  });
  std::printf("frame, traced into the tree: %.3f ms median of %d (target < 2 ms), %zu nodes, published %zu time(s)\n",
              traced_s * 1e3, kRuns, nodes, published);
  ImGui::DestroyContext();
  bench::shell("rm -rf '" + dir + "'");
  return 0;
}
