// The real program under Xvfb with the private bus: screenshots of the whole
// screen, which the window covers, show it follow the desktop's scheme.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "private_bus.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The mean brightness, 0 to 1, of a binary PPM; negative when unreadable.
double mean_brightness(const std::string& ppm) {
  std::istringstream in(ppm);
  std::string magic;
  int width = 0, height = 0, most = 0;
  in >> magic >> width >> height >> most;
  in.get();
  if (magic != "P6" || width <= 0 || height <= 0 || most != 255) return -1;
  const size_t start = static_cast<size_t>(in.tellg());
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  if (ppm.size() < start + bytes) return -1;
  double sum = 0;
  for (size_t i = start; i < start + bytes; ++i) sum += static_cast<unsigned char>(ppm[i]);
  return sum / bytes / 255.0;
}

// The window on a virtual screen of its own size, and screenshots on demand.
class Screen {
 public:
  Screen() {
    const std::string script =
        "\"$0\" & app=$!\n"
        "while [ ! -e " + test::sh(dir_ / "stop") + " ] && kill -0 $app 2>/dev/null; do\n"
        "  if [ -e " + test::sh(dir_ / "want") + " ]; then\n"
        "    rm -f " + test::sh(dir_ / "want") + "\n"
        "    import -window root -depth 8 ppm:" + test::sh(dir_ / "shot.ppm.tmp") + " && mv " + test::sh(dir_ / "shot.ppm.tmp") +
        " " + test::sh(dir_ / "shot.ppm") + "\n"
        "  fi\n"
        "  sleep 0.05\n"
        "done\n"
        "kill $app 2>/dev/null; wait $app\n";
    runner_ = std::thread([this, script] {
      test::run(test::on_fresh_screen("900x640") + "sh -c " + test::sh(script) + " " +
                    test::sh(TUCKFOLD_DESKTOP_PATH),
                &output_);
    });
  }
  ~Screen() {
    test::write_file(dir_ / "stop", "");
    runner_.join();
  }
  // Screenshots until one is as bright as `wanted` says; its brightness.
  double wait_for(bool (*wanted)(double), std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    double brightness = -1;
    while (Clock::now() < end) {
      ::unlink((dir_ / "shot.ppm").c_str());
      test::write_file(dir_ / "want", "");
      while (!test::exists(dir_ / "shot.ppm") && Clock::now() < end) std::this_thread::sleep_for(20ms);
      if (test::exists(dir_ / "shot.ppm")) brightness = mean_brightness(test::read_file(dir_ / "shot.ppm"));
      if (brightness >= 0 && wanted(brightness)) break;
      std::this_thread::sleep_for(100ms);
    }
    return brightness;
  }
  const std::string& output() const { return output_; }

 private:
  test::TempDir dir_;
  std::string output_;
  std::thread runner_;
};

// Xvfb's empty screen is black; the dark window is dark grey.
bool dark(double brightness) { return brightness > 0.02 && brightness < 0.2; }
bool light(double brightness) { return brightness > 0.7; }

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have("Xvfb") || !test::have("import")) GTEST_SKIP() << "needs Xvfb and ImageMagick's import";
    bus_.use();
    // The window covers the screen: it remembers being as large as it is.
    test::run("mkdir -p " + test::sh(state_ / "tuckfold-desktop"));
    test::write_file(state_ / "tuckfold-desktop/window-size", "900 640");
    ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
  }
  test::PrivateBus bus_;
  test::TempDir state_;
};

TEST_F(EndToEnd, StartsDarkAndTurnsLightOnTheSignal) {
  test::StandInPortal portal(bus_.address());
  portal.set_read_value(test::scheme(1, 2));
  Screen screen;
  const double first = screen.wait_for(dark, 90s);
  EXPECT_TRUE(dark(first)) << first << "\n" << screen.output();
  portal.emit_setting_changed("org.freedesktop.appearance", "color-scheme", test::scheme(2));
  const double after = screen.wait_for(light, 30s);
  EXPECT_TRUE(light(after)) << after << "\n" << screen.output();
}

// The toolkit's own default is dark, so a light first frame shows that the
// start-up read reached the window.
TEST_F(EndToEnd, StartsLightWhenTheDesktopIsLight) {
  test::StandInPortal portal(bus_.address());
  portal.set_read_value(test::scheme(0, 2));
  Screen screen;
  const double first = screen.wait_for(light, 90s);
  EXPECT_TRUE(light(first)) << first << "\n" << screen.output();
}

}  // namespace
