// Cost of one window frame over a large metadata document: update_frame
// (layout of every panel plus the per-frame is_edited check), headless, next
// to is_edited alone, which every frame pays, as the reference. Then what
// characters new to the font atlas cost: a frame that meets 1,000 of them,
// scrolling through 6,000, one text of 38,000, against the same frames over
// text the atlas already holds. Then the accessibility tree's share: a frame
// with no accessibility bus (the bridge gone, nothing traced), and a frame
// traced, built into a tree and compared with the last, as the window does
// while a screen reader may listen.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.hpp"
#include "desktop/access_tree_builder.hpp"
#include "desktop/app.hpp"
#include "desktop/fonts.hpp"
#include "desktop/frame_context.hpp"
#include "desktop/glyphs.hpp"
#include "desktop/shaped_text.hpp"
#include "desktop/widgets.hpp"
#include "desktop/window_access.hpp"
#include "support.hpp"
#include "zip_builder.hpp"

namespace {

void append_utf8(unsigned c, std::string& out) {
  char bytes[5] = {};
  ImTextCharToUtf8(bytes, c);
  out += bytes;
}

// `count` distinct characters, CJK ideographs (extension A, then the main
// block) and then Hangul syllables, starting at the `skip`-th.
std::string distinct_characters(int skip, int count) {
  static const unsigned kRanges[][2] = {{0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}};
  std::string out;
  int n = 0;
  for (const auto& range : kRanges) {
    for (unsigned c = range[0]; c <= range[1] && n < skip + count; ++c, ++n) {
      if (n >= skip) append_utf8(c, out);
    }
  }
  return out;
}

double processor_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double atlas_mib() {
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // The alpha pixels the builder makes and the RGBA copy the renderer uploads.
  return atlas->TexWidth * atlas->TexHeight * 5.0 / (1024 * 1024);
}

void make_texture() {
  unsigned char* pixels;
  int w, h;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
}

// A frame as the window draws it: layout, then, once the frame is over, the
// atlas rebuilt for the characters it met and its texture made.
void glyph_frame(const std::function<void()>& body) {
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60;
  tuckfold::ui::begin_frame();
  body();
  tuckfold::ui::end_frame();
  if (tuckfold::ui::update_held_characters()) {
    tuckfold::ui::build_font_atlas(1.0f);
    make_texture();
  }
  io.MouseWheel = 0;
}

void fresh_atlas(std::size_t limit) {
  tuckfold::ui::set_held_character_limit(limit);
  tuckfold::ui::reset_held_characters();
  tuckfold::ui::build_font_atlas(1.0f);
  make_texture();
}

void label_window(const std::string& text) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("text", nullptr, ImGuiWindowFlags_NoDecoration);
  tuckfold::ui::label(text);
  ImGui::End();
}

// Metadata of `keys` string values, each `per_value` distinct characters
// (CJK when `cjk`, ASCII letters otherwise).
std::string characters_metadata(int keys, int per_value, bool cjk) {
  std::string text = "tuckfold_version = \"1.0\"\n\n[payload]\nfile = \"data.bin\"\n\n[notes]\n";
  for (int k = 0; k < keys; ++k) {
    std::string value = cjk ? distinct_characters(k * per_value, per_value) : std::string(per_value, 'a' + k % 26);
    text += "k" + std::to_string(k) + " = \"" + value + "\"\n";
  }
  return text;
}

void glyph_costs(const std::string& dir) {
  using tuckfold::ui::kHeldCharacterLimit;
  constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);
  tuckfold::ui::discover_fonts();

  // One frame meeting 1,000 characters new to the atlas, against the same frame again.
  fresh_atlas(kHeldCharacterLimit);
  std::vector<double> fresh_s, again_s;
  for (int run = 0; run < 7; ++run) {
    const std::string text = distinct_characters(run * 1000, 1000);
    double start = processor_seconds();
    glyph_frame([&] { label_window(text); });
    fresh_s.push_back(processor_seconds() - start);
    start = processor_seconds();
    glyph_frame([&] { label_window(text); });
    again_s.push_back(processor_seconds() - start);
  }
  std::sort(fresh_s.begin(), fresh_s.end());
  std::sort(again_s.begin(), again_s.end());
  const double fresh = fresh_s[fresh_s.size() / 2], again = std::max(again_s[again_s.size() / 2], 1e-6);
  std::printf("frame meeting 1,000 new characters: %.1f ms processor; the same frame again: %.2f ms (ratio %.0f)\n",
              fresh * 1e3, again * 1e3, fresh / again);

  // Thirty wheel steps down a metadata document of 6,000 distinct CJK
  // characters, against the same document in ASCII.
  auto scroll = [&](bool cjk, std::size_t limit) {
    const std::string path = dir + (cjk ? "/cjk.tkfd" : "/ascii.tkfd");
    test::write_file(path, test::build_zip({test::file_member("tuckfold.metadata.toml", characters_metadata(300, 20, cjk)),
                                            test::file_member("data.bin", "payload")}));
    tuckfold::AppState state;
    state.document = tuckfold::open_document(path);
    tuckfold::Services services;
    fresh_atlas(limit);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(450, 500);
    for (int i = 0; i < 3; ++i) glyph_frame([&] { tuckfold::update_frame(state, services); });
    const double start = processor_seconds();
    for (int step = 0; step < 30; ++step) {
      io.MouseWheel = -1;
      glyph_frame([&] { tuckfold::update_frame(state, services); });
    }
    return processor_seconds() - start;
  };
  const double ascii_s = scroll(false, kHeldCharacterLimit);
  const double bounded_s = scroll(true, kHeldCharacterLimit);
  const double unbounded_s = scroll(true, kUnbounded);
  std::printf("30 wheel steps over 6,000 distinct CJK characters: %.2f s processor (every character kept: %.2f s; "
              "ASCII: %.2f s)\n",
              bounded_s, unbounded_s, ascii_s);

  // One text of 38,000 distinct CJK and Hangul characters.
  const std::string many = distinct_characters(0, 38000);
  for (std::size_t limit : {kHeldCharacterLimit, kUnbounded}) {
    fresh_atlas(limit);
    const double start = processor_seconds();
    glyph_frame([&] { label_window(many); });
    glyph_frame([&] { label_window(many); });
    std::printf("one text of 38,000 distinct characters, %s: %zu held, atlas %.0f MiB, %.2f s processor\n",
                limit == kUnbounded ? "every character kept" : "bounded", tuckfold::ui::extra_characters().size(),
                atlas_mib(), processor_seconds() - start);
  }
}

// About `bytes` of metadata whose values are in every script the window
// shapes: right to left, Indic, Thai, Hangul, emoji sequences and flags.
std::string scripts_metadata(size_t bytes) {
  static const char* const kValues[] = {
      "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
      "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
      "\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F",
      "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22",
      "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 \U0001F1E9\U0001F1EA\U0001F1EF\U0001F1F5",
      "\U0001F44B\U0001F3FD e\u0301 \uD55C\uAD6D\uC5B4",
  };
  std::string text = "tuckfold_version = \"1.0\"\n\n[payload]\nfile = \"data.bin\"\n";
  for (int n = 0; text.size() < bytes; ++n) {
    const std::string i = std::to_string(n);
    text += "\n[part." + i + "]\n";
    for (int k = 0; k < 6; ++k) {
      text += "v" + std::to_string(k) + " = \"" + kValues[k] + " " + i + "\"\n";
    }
  }
  return text;
}

// An idle frame over such a document, shaped with the installed faces,
// once every glyph it shows is in the atlas.
void shaped_frame(const std::string& dir, size_t bytes, double plain_s) {
  const std::string path = dir + "/scripts.tkfd";
  test::write_file(path, test::build_zip({test::file_member("tuckfold.metadata.toml", scripts_metadata(bytes)),
                                          test::file_member("data.bin", "payload")}));
  tuckfold::AppState state;
  state.document = tuckfold::open_document(path);
  if (!state.document->metadata) {
    std::fprintf(stderr, "the benchmark's document in every script did not open\n");
    return;
  }
  tuckfold::Services services;
  fresh_atlas(tuckfold::ui::kHeldCharacterLimit);
  if (!tuckfold::ui::text_shaper()) {
    std::printf("frame over text in every script: no faces to shape with\n");
    return;
  }
  for (int i = 0; i < 8; ++i) glyph_frame([&] { tuckfold::update_frame(state, services); });
  tuckfold::ui::reset_drawn_glyph_count();
  glyph_frame([&] { tuckfold::update_frame(state, services); });
  const std::size_t glyphs = tuckfold::ui::drawn_glyph_count();
  const double shaped_s = bench::median_seconds(101, [&] { glyph_frame([&] { tuckfold::update_frame(state, services); }); });
  // The same frames drawn by ImGui alone, one glyph per character: what
  // shaping adds.
  tuckfold::ui::TextShaper* shaper = tuckfold::ui::text_shaper();
  tuckfold::ui::set_text_shaper(nullptr);
  for (int i = 0; i < 8; ++i) glyph_frame([&] { tuckfold::update_frame(state, services); });
  const double unshaped_s =
      bench::median_seconds(101, [&] { glyph_frame([&] { tuckfold::update_frame(state, services); }); });
  tuckfold::ui::set_text_shaper(shaper);
  std::printf("frame over %zu bytes of metadata in every script, shaped: %.3f ms median (target < 2 ms; "
              "plain text above: %.3f ms; this text unshaped: %.3f ms), %zu shaped glyphs drawn, %zu held\n",
              bytes, shaped_s * 1e3, plain_s * 1e3, unshaped_s * 1e3, glyphs, tuckfold::ui::held_glyphs().size());
}

}  // namespace

int main(int argc, char** argv) {
  const size_t bytes = argc > 1 ? std::stoul(argv[1]) : 256 * 1024 - 4096;
  const std::string dir = bench::scratch_dir("tuckfold-frame-bench");
  const std::string path = dir + "/big.tkfd";
  const std::string metadata = bench::big_metadata(bytes);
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
    tuckfold::ui::begin_frame();
    tuckfold::update_frame(state, services);
    tuckfold::ui::end_frame();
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
      tuckfold::ui::begin_frame(access.before_frame());
      tuckfold::update_frame(state, services);
      tuckfold::ui::end_frame();
      access.after_frame(place);
    });
    // Without a reader listening the frame takes the same path: no trace, no tree.
    std::printf("frame, no bus or no reader: %.3f ms against %.3f ms bare (%+.1f %%, target under 5 %%)\n",
                no_bus_s * 1e3, bare_s * 1e3, (no_bus_s / bare_s - 1) * 100);
  }

  // With one: every frame traced and built; published only when it differs.
  tuckfold::ui::FrameTrace trace;
  std::shared_ptr<const tuckfold::access::Tree> last;
  size_t nodes = 0, published = 0;
  const double traced_s = bench::median_seconds(kRuns, [&] {
    io.DeltaTime = 1.0f / 60;
    tuckfold::ui::begin_frame(&trace);
    tuckfold::update_frame(state, services);
    tuckfold::ui::end_frame();
    auto tree = std::make_shared<tuckfold::access::Tree>(tuckfold::ui::build_access_tree(trace, {0, 0, 900, 640}));
    nodes = tree->nodes.size();
    if (!last || !(*last == *tree)) {
      last = std::move(tree);
      ++published;
    }
  });
  std::printf("frame, traced into the tree: %.3f ms median of %d (target < 2 ms), %zu nodes, published %zu time(s)\n",
              traced_s * 1e3, kRuns, nodes, published);
  glyph_costs(dir);
  shaped_frame(dir, bytes, frame_s);
  ImGui::DestroyContext();
  bench::shell("rm -rf '" + dir + "'");
  return 0;
}
