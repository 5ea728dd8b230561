#include "platform/screen/sdl/sdl_screen.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/screen/sdl/sdl_screen_state.h"
#include "platform/system/message_box_programs.h"
#include "platform/x11_desktop/x11_key_grab.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Without a GPU, SDL's accelerated renderer is OpenGL emulated on the CPU, which costs far
// more time and memory than SDL's own software renderer. A GPU shows as a DRM render node.
// SDL_RENDER_DRIVER, when set, chooses instead ("software", or an accelerated one).
bool UseSoftwareRenderer() {
  const char* forced = std::getenv("SDL_RENDER_DRIVER");
  if (forced != nullptr && *forced != '\0') return std::string_view(forced) == "software";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}

// Whether SDL's video driver can sleep until an event comes. The others (offscreen, KMSDRM)
// make SDL_WaitEvent look every millisecond, a thousand wake-ups a second.
bool SdlCanWaitForEvents() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  const std::string_view name(driver);
  return name == "x11" || name == "wayland";
}

}  // namespace

SdlScreen::SdlScreen(const Options& options)
    : options_(options), shared_(std::make_shared<Shared>()) {
  options_.scale = std::max(1, options_.scale);
  if (!shared_->wake.valid()) {
    error_ = std::string("cannot make the driver's wake-up (eventfd: ") + std::strerror(errno) + ")";
    return;
  }
  thread_ = std::thread([this] { Run(); });
  std::unique_lock lock(mutex_);
  opened_.wait(lock, [this] { return started_; });
  if (!ok_) {
    thread_.join();
    return;
  }
  if (!options_.message_box_program.empty()) {
    message_boxes_ = std::make_shared<MessageBoxPrograms>(options_.message_box_program);
    host::SetMessageBoxCallback(
        [boxes = message_boxes_](const host::MessageBoxRecord& record) { boxes->Show(record); });
  }
}

SdlScreen::~SdlScreen() {
  if (!thread_.joinable()) return;
  host::SetDesktop(nullptr);
  host::SetScreenChangedCallback({});
  if (message_boxes_ != nullptr) {
    host::SetMessageBoxCallback({});
    message_boxes_.reset();  // closes the boxes still up
  }
  shared_->Push(kStop);
  shared_->WaitUntilDriverDone();
  // A driver whose X server went away stays in Xlib until the process ends (sdl_x11.h).
  if (shared_->display_lost) {
    thread_.detach();
  } else {
    thread_.join();
  }
  key_grab_.reset();  // its thread ends, and is joined, whichever way the driver ended
}

std::string SdlScreen::lost_display() const {
  if (!shared_->display_lost) return {};
  const char* display = std::getenv("DISPLAY");
  return std::string("lost the X display \"") + (display != nullptr ? display : "") + "\"";
}

void SdlScreen::SetKeyHook(KeyHook hook) {
  std::lock_guard lock(mutex_);
  key_hook_ = std::move(hook);
}

bool SdlScreen::OfferToKeyHook(int key, bool ctrl) {
  KeyHook hook;
  {
    std::lock_guard lock(mutex_);
    hook = key_hook_;
  }
  return hook && hook(key, ctrl);
}

std::vector<std::uint32_t> SdlScreen::ReadWindowPixels(int* width, int* height) {
  if (!ok_) return {};
  // Queued behind every screen change already reported, so the latest screen is drawn.
  auto request = std::make_unique<ReadRequest>();
  std::future<std::vector<std::uint32_t>> pixels = request->pixels.get_future();
  shared_->Push(kReadPixels, request.get());
  std::vector<std::uint32_t> result = pixels.get();
  *width = request->width;
  *height = request->height;
  return result;
}

void SdlScreen::Run() {
#if defined(__SANITIZE_ADDRESS__)
  // SDL and the system libraries it loads and unloads keep allocations for the life of the
  // process; the leak checker cannot even name them once a library is unloaded.
  __lsan::ScopedDisabler sdl_keeps_its_state;
#endif
  Window window;
  const bool opened = Open(&window);
  {
    std::lock_guard lock(mutex_);
    started_ = true;
    ok_ = opened;
    follows_shown_window_ = window.follows_shown_window;
    if (!opened) error_ = SDL_GetError();
  }
  opened_.notify_all();
  if (opened && window.x11_display != nullptr) {
    WaitForX11Events(&window);
  } else if (opened && SdlCanWaitForEvents()) {
    WaitForSdlEvents(&window);
  } else if (opened) {
    PollEvents(&window);
  }
  // A server that went away during the end is found here rather than in SDL's teardown, which
  // would close SDL's second connection, whose loss Xlib answers with exit().
  if (window.x11_display != nullptr) X11Sync(window.x11_display);
  if (window.texture) SDL_DestroyTexture(window.texture);
  if (window.renderer) SDL_DestroyRenderer(window.renderer);
  if (window.window) SDL_DestroyWindow(window.window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  shared_->MarkDriverDone();
}

bool SdlScreen::Open(Window* window) {
  // A touch that also gives the window the focus (a window manager's click-to-focus) acts
  // like any other; SDL would drop a press that comes within 10 ms of the focus.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // A driver asked for by name is that driver or none: SDL must not fall back to another.
  if (!options_.video_driver.empty()) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, options_.video_driver.c_str(), SDL_HINT_OVERRIDE);
  }
  const bool initialised = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  // Hints outlive the driver: a later one in this process must not inherit the choice.
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  if (!initialised) return false;
  const std::string driver = SDL_GetCurrentVideoDriver();
  // Unasked, SDL falls back to drivers that show nothing when the display cannot be reached.
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (options_.video_driver.empty() && (asked == nullptr || *asked == '\0') && driver != "x11" &&
      driver != "wayland" && driver != "kmsdrm") {
    const char* display = std::getenv("DISPLAY");
    SDL_SetError("cannot open display \"%s\"", display != nullptr ? display : "");
    return false;
  }
  shared_->event_type = SDL_RegisterEvents(kDriverEventCount);
  if (shared_->event_type == static_cast<std::uint32_t>(-1)) return false;
  window->follows_shown_window = driver == "x11";
  if (window->follows_shown_window) {
    // Nothing of the panel is on screen until one of its windows is shown.
    window->window = SDL_CreateWindow(
        options_.title.c_str(), 0, 0, host::kScreenWidth * options_.scale,
        host::kScreenHeight * options_.scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
  } else {
    window->window = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                      SDL_WINDOWPOS_CENTERED, host::kScreenWidth * options_.scale,
                                      host::kScreenHeight * options_.scale, SDL_WINDOW_SHOWN);
  }
  if (!window->window) return false;
  window->software = UseSoftwareRenderer();
  // SDL's software renderer draws into the window's surface, which SDL would otherwise show
  // through an accelerated renderer of its own: on X11 it then goes straight to the server.
  if (window->software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  window->renderer =
      SDL_CreateRenderer(window->window, -1, window->software ? SDL_RENDERER_SOFTWARE : 0);
  if (!window->renderer) {
    window->renderer = SDL_CreateRenderer(window->window, -1, SDL_RENDERER_SOFTWARE);
    window->software = true;
  }
  if (!window->renderer) return false;
  // RGB888 words are the layer's 0x00RRGGBB pixels: no alpha, so the software renderer copies
  // them to the window as they are instead of blending each pixel.
  window->texture =
      SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                        host::kScreenWidth, host::kScreenHeight);
  if (!window->texture) return false;
  if (window->follows_shown_window) JoinDesktop(window);

  // Changes are coalesced: one pending redraw at a time covers any number of them.
  std::shared_ptr<Shared> shared = shared_;
  host::SetScreenChangedCallback([shared] {
    if (!shared->redraw_pending.exchange(true)) shared->Push(kScreenChanged);
  });
  // The whole screen once; from then on only what changed.
  host::TakeScreenDamage();
  host::CopyScreen(window->screen.data());
  SDL_UpdateTexture(window->texture, nullptr, window->screen.data(), kScreenPitch);
  Present(window);
  return true;
}

void SdlScreen::JoinDesktop(Window* window) {
  window->x11_display = X11DisplayOf(window->window);
  OnX11DisplayLoss(window->x11_display, &shared_->loss_handler);
  std::string problem;
  window->desktop = X11Desktop::Connect(nullptr, &problem);
  if (window->desktop != nullptr) {
    window->desktop->SetOwnWindow(X11WindowOf(window->window));
    host::SetDesktop(window->desktop);
  } else {
    // The panel still follows its shown window; other programs' windows stay unknown.
    std::fprintf(stderr, "panel: %s; other programs' windows are not seen\n", problem.c_str());
  }
  if (!options_.global_keys.empty()) {
    key_grab_ = X11KeyGrab::Grab(
        nullptr, options_.global_keys, [this](char key) { OfferToKeyHook(key, false); },
        &problem);
    if (key_grab_ == nullptr) {
      std::fprintf(stderr, "panel: the demo keys work only in the panel's window (%s)\n",
                   problem.c_str());
    }
  }
}

bool SdlScreen::Handle(Window* window, const SDL_Event& event) {
  const std::uint32_t own = event.type - shared_->event_type;
  if (event.type >= shared_->event_type && own < kDriverEventCount) {
    switch (own) {
      case kScreenChanged:
        Refresh(window);
        return true;
      case kReadPixels: {
        auto* request = static_cast<ReadRequest*>(event.user.data1);
        request->pixels.set_value(ReadBack(window, &request->width, &request->height));
        return true;
      }
      default:
        return false;  // kStop
    }
  }
  switch (event.type) {
    case SDL_QUIT:
      host::RequestQuit();
      return true;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        Update(window);
        Present(window);
      }
      return true;
    default:
      HandleInput(window, event);
      return true;
  }
}

std::unique_ptr<ScreenDriver> CreateSdlScreen(const ScreenDriverOptions& options,
                                              const std::string& video_driver,
                                              std::string* error) {
  auto screen = std::make_unique<SdlScreen>(SdlScreen::Options{
      .scale = options.scale,
      .title = "panel",
      .message_box_program = options.message_box_program,
      .global_keys = options.global_keys,
      .video_driver = video_driver,
  });
  if (!screen->ok()) {
    *error = screen->error();
    return nullptr;
  }
  return screen;
}
