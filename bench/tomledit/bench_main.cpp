// Parse and render speed of the lossless tree against toml++ on a generated
// metadata document of about 256 KiB with comments. Prints medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "tomledit/tomledit.hpp"

namespace {

std::string generate(std::size_t target) {
  std::string s = "# Generated metadata document\n# with comments everywhere\n\n";
  s += "title = \"benchmark\"\nversion = 3\n\n";
  for (int i = 0; s.size() < target; ++i) {
    std::string n = std::to_string(i);
    s += "# package " + n + "\n";
    s += "[package.p" + n + "]\n";
    s += "name = \"package-" + n + "\"  # its name\n";
    s += "description = 'A literal description of package " + n + " with some words'\n";
    s += "size = " + std::to_string(1000 + i * 37) + "\n";
    s += "mask = 0x" + std::to_string(10 + i % 80) + "\n";
    s += "ratio = " + std::to_string(i % 100) + ".25\n";
    s += "enabled = " + std::string(i % 2 ? "true" : "false") + "\n";
    s += "created = 2024-01-" + std::string(i % 28 + 1 < 10 ? "0" : "") + std::to_string(i % 28 + 1) + "T12:00:00Z\n";
    s += "tags = [\"alpha\", \"beta\", \"gamma\"]\n";
    s += "deps = [\n  \"dep-a\", # first\n  \"dep-b\",\n]\n";
    s += "owner.name = \"someone\"\nowner.mail = \"someone@example.org\"\n";
    s += "limits = { cpu = 2, memory = 1_024 }\n\n";
    s += "[[package.p" + n + ".file]]\npath = \"/usr/share/p" + n + "/data.bin\"\nmode = 0o644\n\n";
  }
  return s;
}

template <class F>
double median_us(int iterations, F&& f) {
  std::vector<double> t;
  t.reserve(iterations);
  for (int k = 0; k < iterations; ++k) {
    auto a = std::chrono::steady_clock::now();
    f();
    auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::micro>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = argc > 1 ? std::atoi(argv[1]) : 101;
  std::string text = generate(256 * 1024);
  std::printf("document: %zu bytes\n", text.size());

  auto first = tomledit::Document::parse(text);
  if (!std::holds_alternative<tomledit::Document>(first)) {
    std::printf("parse failed:\n%s", std::get<tomledit::ParseError>(first).message().c_str());
    return 1;
  }
  const tomledit::Document& doc = std::get<tomledit::Document>(first);

  std::size_t sink = 0;
  double ours = median_us(iterations, [&] {
    auto r = tomledit::Document::parse(text);
    sink += r.index();
  });
  double theirs = median_us(iterations, [&] {
    toml::table t = toml::parse(text);
    sink += t.size();
  });
  bool same = true;
  double render = median_us(iterations, [&] {
    std::string out;
    out.reserve(text.size());
    doc.render_to(out);
    same = same && out == text;
  });
  std::printf("parse tomledit : %10.1f us (median of %d)\n", ours, iterations);
  std::printf("parse toml++   : %10.1f us\n", theirs);
  std::printf("ratio          : %10.3f (target <= 1.0)\n", ours / theirs);
  std::printf("render+compare : %10.1f us (target < 1000 us), identical: %s\n", render, same ? "yes" : "NO");
  return sink == 0 ? 2 : (same ? 0 : 1);
}
