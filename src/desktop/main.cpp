// tuckfold-desktop: the window. Opens the container named on the command
// line before the window exists, then runs the frame loop until the window
// is closed. The loop sleeps in the event queue while nothing happens.
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <stb_image.h>

#include <langinfo.h>

#include <clocale>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "desktop/app.hpp"
#include "desktop/desktop_services.hpp"
#include "desktop/drawn_text.hpp"
#include "desktop/fonts.hpp"
#include "desktop/frame_context.hpp"
#include "desktop/glyphs.hpp"
#include "desktop/theme.hpp"
#include "desktop/window_wake.hpp"
#include "desktop/widgets.hpp"
#include "desktop/key_report.hpp"
#include "desktop/window_access.hpp"
#include "desktop/window_fit.hpp"
#include "desktop/window_handle.hpp"
#include "lib/state_file.hpp"

extern const unsigned char kWindowIconPng[];
extern const std::size_t kWindowIconPngSize;

namespace {

using namespace tuckfold;

constexpr const char* kAppId = "tuckfold-desktop";
constexpr const char* kAppName = "Tuckfold";
// ImGui settles auto-sized layout over a couple of frames after a change.
constexpr int kFramesPerWake = 3;
// How long the end of the program waits for a running extraction to stop.
constexpr std::chrono::milliseconds kWorkerGrace{5000};
// How long the end of the program lets a running save finish.
constexpr std::chrono::milliseconds kSaveGrace{10000};

constexpr const char* kNoDisplay = "no display server to show the window on (set DISPLAY or WAYLAND_DISPLAY)";

Uint32 g_wake_event = 0;
volatile sig_atomic_t g_quit_before_window = 0;

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The display variables that are set, none of whose servers answered.
std::string unreachable_display() {
  std::string where;
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    if (!is_set(name)) continue;
    if (!where.empty()) where += " or ";
    where += std::string(name) + "=" + std::getenv(name);
  }
  return "no display server answers at " + where;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "Error: %s\n", why.c_str());
  return 1;
}

// Called from any thread: a pushed event wakes the loop out of SDL_WaitEvent.
void wake_from_any_thread() {
  SDL_Event event{};
  event.type = g_wake_event;
  SDL_PushEvent(&event);
}

// The icon the desktop entry names, for desktops that take it from the window.
void set_window_icon(SDL_Window* window) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(kWindowIconPng, static_cast<int>(kWindowIconPngSize), &width, &height,
                                          &channels, 4);
  if (!pixels) return;
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
  if (icon) {
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
  }
  stbi_image_free(pixels);
}

float display_scale() {
  float dpi = 0;
  if (SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) != 0 || dpi <= 0) return 1.0f;
  return std::clamp(dpi / 96.0f, 1.0f, 4.0f);
}

// The clear colour (12, 12, 12, 180), premultiplied by its alpha.
ImVec4 clear_colour() {
  const float a = 180 / 255.0f;
  const float c = 12 / 255.0f * a;
  return ImVec4(c, c, c, a);
}

class Shell {
 public:
  ~Shell() {
    access_.reset();
    if (imgui_) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext();
    }
    atlas_.reset();  // the context only borrowed it
    if (gl_) SDL_GL_DeleteContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  std::optional<std::string> start() {
    // The identifier the desktop matches with the desktop entry and icon.
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", kAppId);
    SDL_SetHint("SDL_VIDEO_WAYLAND_WMCLASS", kAppId);
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Closing the window asks about unsaved edits first; only SIGTERM and
    // SIGINT (a desktop logging out) quit at once.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Without a display server SDL falls back to drawing off screen, which
    // would leave an invisible window running; only a chosen driver may do that.
    const bool driver_chosen = is_set("SDL_VIDEODRIVER");
    if (!driver_chosen && !is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY")) return std::string(kNoDisplay);
    // libwayland prints its own complaint when it is tried without a runtime
    // folder, so Wayland is only tried where it can answer.
    const bool wayland_possible =
        is_set("WAYLAND_DISPLAY") && (is_set("XDG_RUNTIME_DIR") || std::getenv("WAYLAND_DISPLAY")[0] == '/');
    if (!driver_chosen) SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland_possible ? "wayland,x11" : "x11");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      return driver_chosen ? std::string(SDL_GetError()) : unreachable_display();
    }
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (driver != "x11" && driver != "wayland" && !driver_chosen) return std::string(kNoDisplay);
    g_wake_event = SDL_RegisterEvents(1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    scale_ = display_scale();
    // Finding the faces and rasterising them takes about as long as making
    // the window and its renderer, which wait on the display server and load
    // the graphics driver: the two run side by side.
    atlas_ = std::make_unique<ImFontAtlas>();
    ui::BuiltFonts built;
    std::jthread fonts([this, &built] {
      ui::discover_fonts();
      built = ui::build_fonts(*atlas_, scale_);
    });
    // The size it had when it last closed, where that fits; else the first
    // size, within most of the display. Inside the display's usable area.
    SDL_Rect usable{};
    ui::ScreenArea area;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) area = {usable.x, usable.y, usable.w, usable.h};
    const ui::WindowFit fit = ui::fit_window(area, scale_, read_window_size());
    const bool placed = area.width > 0;
    maximise_ = fit.maximised;
    normal_width_ = fit.place.width;
    normal_height_ = fit.place.height;
    window_ = SDL_CreateWindow(kAppName, placed ? fit.place.x : SDL_WINDOWPOS_CENTERED,
                               placed ? fit.place.y : SDL_WINDOWPOS_CENTERED, fit.place.width, fit.place.height,
                               // Shown just before the first frame: mapped
                               // earlier, it would stand empty (black) while
                               // the renderer and fonts are set up.
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                   SDL_WINDOW_HIDDEN);
    if (!window_) return std::string(SDL_GetError());
    gl_ = SDL_GL_CreateContext(window_);
    if (!gl_) return std::string(SDL_GetError());
    SDL_GL_MakeCurrent(window_, gl_);
    SDL_GL_SetSwapInterval(1);
    set_window_icon(window_);

    IMGUI_CHECKVERSION();
    fonts.join();
    ImGui::CreateContext(atlas_.get());
    imgui_ = true;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing of the toolkit's is kept between runs
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Dark until the desktop says otherwise, with the window's own readable colours.
    ui::request_theme(ui::Theme::Dark);
    ui::apply_requested_theme();
    ImGui::GetStyle().ScaleAllSizes(scale_);
    ui::set_scale(scale_);
    ui::use_fonts(built);
    if (!ImGui_ImplSDL2_InitForOpenGL(window_, gl_)) return std::string("the window toolkit could not start");
    if (!ImGui_ImplOpenGL3_Init("#version 150")) return std::string("no usable OpenGL 3 renderer");
    ui::set_waker(wake_from_any_thread);
    return std::nullopt;
  }

  void run(AppState& state, const Services& services) {
    // The first frame builds the renderer's shaders and font texture, which
    // a software renderer takes a good part of a second for: it is drawn
    // while the window is hidden, so that the window appears with a frame.
    draw_frame(state, services, input_);
    // Letters the first frame met that the atlas lacks (a value in another
    // script, a fallback face to add) are in it before the window shows, so
    // that no value shows empty at first; a few rounds, as each frame drawn
    // with new glyphs may lay out and meet a few more.
    for (int round = 0; round < 2 && rebuild_fonts(); ++round) draw_frame(state, services, input_);
    show_title(window_title(state));
    SDL_ShowWindow(window_);
    if (maximise_) SDL_MaximizeWindow(window_);
    // Screen readers find the window once it is there to be read.
    access_ = std::make_unique<ui::WindowAccess>(wake_from_any_thread);
    int frames_due = kFramesPerWake;
    bool quit = false;
    while (!quit) {
      if (frames_due == 0 && on_first_idle) {
        std::exchange(on_first_idle, nullptr)();
        frames_due = 1;
      }
      SDL_Event event;
      // Idle: sleep until the desktop or another thread has something.
      // ImGui of this version sees keys as held or not at each frame, so a
      // key pressed and released between two frames would be lost: a frame
      // is drawn after each key press, before the events that follow it.
      bool key_pressed = false;
      if (frames_due == 0 && SDL_WaitEvent(&event)) {
        quit |= handle(event, frames_due);
        key_pressed = event.type == SDL_KEYDOWN;
      }
      while (!key_pressed && SDL_PollEvent(&event)) {
        quit |= handle(event, frames_due);
        key_pressed = event.type == SDL_KEYDOWN;
      }
      if (quit) break;
      if (frames_due == 0) continue;
      --frames_due;
      frame_requested_ = false;
      draw_frame(state, services, input_);
      if (on_shown) std::exchange(on_shown, nullptr)();
      input_ = FrameInput{};
      show_title(window_title(state));
      if (state.closing) break;
      if (frame_requested_) frames_due = std::max(frames_due, 1);
      if (rebuild_fonts()) frames_due = std::max(frames_due, 2);
    }
  }

  void request_frame() { frame_requested_ = true; }

  std::string parent_window() const { return window_ ? ui::parent_window_handle(window_) : std::string(); }

  // Keeps the window's size for the next run: the size it goes back to
  // when it is maximised, and whether it is.
  void remember_size() const {
    if (!window_) return;
    const bool maximised = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
    remember_window_size(ui::size_to_remember(normal_width_, normal_height_, scale_, maximised));
  }
  // Called once, when the window is shown and its first frames are drawn.
  std::function<void()> on_first_idle;
  // Once, after the first frame: the window is shown by then.
  std::function<void()> on_shown;

 private:
  bool handle(const SDL_Event& event, int& frames_due) {
    frames_due = kFramesPerWake;
    if (event.type == SDL_QUIT) return true;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
        event.window.windowID == SDL_GetWindowID(window_)) {
      input_.close_shortcut = true;  // asks about unsaved edits first
      return false;
    }
    if (event.type == SDL_WINDOWEVENT && event.window.windowID == SDL_GetWindowID(window_)) follow_window(event.window);
    if (event.type == SDL_MOUSEMOTION && event.motion.windowID == SDL_GetWindowID(window_))
      pointer_ = ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
    collect_input(event, input_);
    if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && access_ && access_->listened_to()) report(event.key);
    if (event.type == SDL_DROPFILE) SDL_free(event.drop.file);
    if (event.type == SDL_TEXTINPUT) {
      // Characters above U+FFFF reach the fields as their stand-ins.
      SDL_Event typed = event;
      const std::string text = ui::typed_text(event.text.text);
      std::snprintf(typed.text.text, sizeof typed.text.text, "%s", text.c_str());
      ImGui_ImplSDL2_ProcessEvent(&typed);
      return false;
    }
    ImGui_ImplSDL2_ProcessEvent(&event);
    return false;
  }

  // A key, with the character its press typed: SDL queues that right behind
  // the press, from the same key event of the display server.
  void report(const SDL_KeyboardEvent& key) {
    std::string typed;
    SDL_Event next;
    if (key.type == SDL_KEYDOWN && SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1 &&
        next.text.timestamp == key.timestamp)
      typed = next.text.text;
    if (auto told = ui::key_report(key, typed)) access_->report_key(std::move(*told));
  }

  void follow_window(const SDL_WindowEvent& event) {
    switch (event.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Only a size the user gave it: a maximised window goes back to
        // the size it had before.
        if (!(SDL_GetWindowFlags(window_) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN))) {
          normal_width_ = event.data1;
          normal_height_ = event.data2;
        }
        break;
      case SDL_WINDOWEVENT_LEAVE:
        // Held while a button drags on outside the window.
        if (!ImGui::IsAnyMouseDown()) pointer_.reset();
        break;
      default: break;
    }
  }

  void draw_frame(AppState& state, const Services& services, const FrameInput& input) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // The backend polls SDL's global mouse state, which on X11 does not
    // follow every way the pointer moves: moved by XTEST (xdotool, remote
    // desktops), it stays where it was, nothing is hovered and no hint
    // shows. The window's own motion events always say where the pointer is.
    if (pointer_) ImGui::GetIO().MousePos = *pointer_;
    ui::begin_frame(access_ ? access_->before_frame() : nullptr);
    update_frame(state, services, input);
    ui::end_frame();
    if (access_) access_->after_frame(place(state));
    const ImGuiIO& io = ImGui::GetIO();
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
               static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
    const ImVec4 clear = clear_colour();
    glClearColor(clear.x, clear.y, clear.z, clear.w);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window_);
  }

  // The title names the document and marks unsaved edits; set on X11 and
  // Wayland alike (xdg-toplevel's title), only when it changes.
  void show_title(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    SDL_SetWindowTitle(window_, title_.c_str());
  }

  ui::WindowPlace place(const AppState& state) const {
    ui::WindowPlace p;
    SDL_GetWindowPosition(window_, &p.x, &p.y);
    SDL_GetWindowSize(window_, &p.width, &p.height);
    p.title = window_title(state);
    return p;
  }

  // Characters drawn for the first time join the atlas before the next
  // frame, at most one rebuild a frame for all of them.
  bool rebuild_fonts() {
    if (!ui::update_held_characters()) return false;
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ui::build_font_atlas(scale_);
    ImGui_ImplOpenGL3_CreateFontsTexture();
    return true;
  }

  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  bool imgui_ = false;
  float scale_ = 1.0f;
  bool frame_requested_ = false;
  FrameInput input_;
  std::string title_ = kAppName;
  std::optional<ImVec2> pointer_;  // in the window, from its last motion event
  bool maximise_ = false;
  int normal_width_ = 0, normal_height_ = 0;
  std::unique_ptr<ui::WindowAccess> access_;
  std::unique_ptr<ImFontAtlas> atlas_;
};

}  // namespace

int main(int argc, char** argv) {
  // The title is UTF-8, and X11 takes a title through the locale's
  // character type: without a UTF-8 one it keeps the old title.
  const char* ctype = std::setlocale(LC_CTYPE, "");
  if (!ctype || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

  // A desktop session ends programs with SIGTERM, also while the command-line
  // container is still being opened: that is a normal end too.
  struct sigaction early{};
  early.sa_handler = [](int) { g_quit_before_window = 1; };
  ::sigaction(SIGTERM, &early, nullptr);
  ::sigaction(SIGINT, &early, nullptr);

  Services services = desktop_services();
  // The path is opened as the bytes given, whatever their encoding.
  std::optional<Document> document;
  // Without the "Opens with" lookup: its answer arrives once the window is up.
  if (argc > 1) document = open_document(argv[1]);
  if (g_quit_before_window) return 0;

  // SDL turns SIGTERM and SIGINT into a quit event, but only installs its
  // handlers over the default ones; the signals wait, blocked, until it has.
  sigset_t quit_signals, previous;
  sigemptyset(&quit_signals);
  sigaddset(&quit_signals, SIGTERM);
  sigaddset(&quit_signals, SIGINT);
  ::sigprocmask(SIG_BLOCK, &quit_signals, &previous);
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  Shell shell;
  auto failure = shell.start();
  if (g_quit_before_window) return 0;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (failure) return fail(*failure);
  services.request_frame = [&shell] { shell.request_frame(); };
  // File choosers are kept above the window. It is named for them once it
  // is shown: on Wayland only a shown window's surface can be exported, and
  // exporting an unshown one is a protocol error that ends the connection.
  // Choosers run on workers, hence the lock.
  struct ParentWindow {
    std::mutex lock;
    std::string handle;
  };
  auto parent = std::make_shared<ParentWindow>();
  services.choose_file = [choose = std::move(services.choose_file), parent](const ChooserRequest& request) {
    ChooserRequest attached = request;
    {
      const std::lock_guard<std::mutex> hold(parent->lock);
      attached.parent_window = parent->handle;
    }
    return choose(attached);
  };
  // The "Opens with" lookup starts programs of its own: it waits until the
  // window is up and drawn rather than compete with the start for the processor.
  OpensWithLookup lookup = std::move(services.opens_with);
  services.opens_with = {};
  shell.on_first_idle = [&services, &lookup] { services.opens_with = std::move(lookup); };
  shell.on_shown = [&shell, parent] {
    std::string handle = shell.parent_window();
    const std::lock_guard<std::mutex> hold(parent->lock);
    parent->handle = std::move(handle);
  };
  start_desktop_followers();

  AppState state;
  state.focus_open = document.has_value();
  state.document = std::move(document);
  shell.run(state, services);
  shell.remember_size();
  ui::stop_waking();
  // A save is let finish, so that closing the window does not undo it; an
  // extraction is stopped. What does not end in time is abandoned, its
  // staged file removed, and the original stays as it was.
  end_workers(state, kWorkerGrace, kSaveGrace);
  return 0;
}
