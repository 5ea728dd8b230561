#include "platform/screen/sdl/sdl_screen.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string_view>

#include "platform/host.h"
#include "platform/rect_math.h"
#include "platform/screen/sdl/sdl_keys.h"
#include "platform/screen/sdl/sdl_x11.h"
#include "platform/x11_desktop/x11_desktop.h"
#include "platform/x11_desktop/x11_key_grab.h"
#include "platform/system/message_box_programs.h"
#include "platform/system/unique_fd.h"
#include "platform/text_encoding.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr int kScreenPitch = host::kScreenWidth * static_cast<int>(sizeof(std::uint32_t));

// The driver's own events, offsets from the first user event type it registered.
enum DriverEvent : std::uint32_t {
  kScreenChanged = 0,
  kReadPixels,
  kStop,
  kDriverEventCount,
};

struct ReadRequest {
  std::promise<std::vector<std::uint32_t>> pixels;
  int width = 0;
  int height = 0;
};

// How often the driver looks for input where SDL cannot wait for it (below): often enough
// for a touch to reach a shown panel within 10 ms, rarely while none of the app's windows
// shows, when there is nothing on screen to touch.
constexpr auto kInputPollShown = std::chrono::milliseconds(8);
constexpr auto kInputPollHidden = std::chrono::milliseconds(250);

// Whether SDL's video driver can sleep until an event comes. The others (offscreen, KMSDRM)
// make SDL_WaitEvent look every millisecond, a thousand wake-ups a second.
bool SdlCanWaitForEvents() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  const std::string_view name(driver);
  return name == "x11" || name == "wayland";
}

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

}  // namespace

// What the layer's callbacks reach, which may be called after the driver is gone.
struct SdlScreen::Shared {
  std::uint32_t event_type = 0;
  std::atomic<bool> redraw_pending{false};
  std::atomic<bool> display_lost{false};
  X11LossHandler loss_handler{&Shared::DisplayLost, this};
  // Wakes the driver's thread where it waits for input itself instead of in SDL.
  UniqueFd wake{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  // The driver's thread is done with everything but its own stack: it ended, or it stays in
  // the X call that found the server gone.
  std::mutex done_mutex;
  std::condition_variable done_changed;
  bool driver_done = false;

  // Notifies under the lock: the end may destroy this as soon as it sees the flag.
  void MarkDriverDone() {
    std::lock_guard lock(done_mutex);
    driver_done = true;
    done_changed.notify_all();
  }
  void WaitUntilDriverDone() {
    std::unique_lock lock(done_mutex);
    done_changed.wait(lock, [this] { return driver_done; });
  }

  void Push(DriverEvent code, void* data = nullptr) {
    SDL_Event event{};
    event.type = event_type + code;
    event.user.data1 = data;
    SDL_PushEvent(&event);
    Wake();
  }
  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake.get(), &one, sizeof one);
  }
  void TakeWake() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(wake.get(), &count, sizeof count);
  }

  // On the driver's thread, inside the X call that found the connection gone, which it never
  // leaves: quit in order. No SDL event: pushing one inside SDL's wait makes SDL wake itself
  // through its second connection, whose loss Xlib answers with exit().
  static void DisplayLost(void* context) {
    auto* shared = static_cast<Shared*>(context);
    shared->display_lost = true;
    host::RequestQuit();
    shared->MarkDriverDone();
  }
};

struct SdlScreen::Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  // SDL's software renderer, which draws into the window's surface: a change can be shown by
  // drawing and sending to the display only its own rectangle.
  bool software = false;
  std::vector<std::uint32_t> screen =
      std::vector<std::uint32_t>(host::kScreenWidth * host::kScreenHeight);
  // The part of the screen the window shows: all of it, or on a desktop the shown window's.
  RECT shown_rect{0, 0, host::kScreenWidth, host::kScreenHeight};
  // On an X11 desktop: the window follows the shown window.
  bool follows_shown_window = false;
  _XDisplay* x11_display = nullptr;     // SDL's connection, on the x11 video driver
  std::shared_ptr<X11Desktop> desktop;  // null without an EWMH window manager
  host::ShownWindow shown{};            // kept, so following allocates nothing
  bool mapped = false;
  bool topmost = false;
  std::wstring title;
  bool touch_held = false;
  // Nothing of ours is visible, but a finger is held on the window: it stays mapped with
  // an empty shape until the release, which must reach the window that took the press.
  bool invisible_until_release = false;
  // The window moved, changed size or appeared: draw it even when no pixel changed.
  bool placement_changed = false;
};

SdlScreen::SdlScreen(const Options& options)
    : options_(options), shared_(std::make_shared<Shared>()) {
  options_.scale = std::max(1, options_.scale);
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

bool SdlScreen::DisplayAvailable() {
  for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

bool SdlScreen::display_lost() const { return shared_->display_lost; }

void SdlScreen::SetKeyHook(KeyHook hook) {
  std::lock_guard lock(mutex_);
  key_hook_ = std::move(hook);
}

std::vector<std::uint32_t> SdlScreen::ReadWindowPixels(int* width, int* height) {
  if (!ok_) return {};
  // Queued behind every screen change already reported, so the latest screen is drawn.
  auto* request = new ReadRequest;
  std::future<std::vector<std::uint32_t>> pixels = request->pixels.get_future();
  shared_->Push(kReadPixels, request);
  std::vector<std::uint32_t> result = pixels.get();
  *width = request->width;
  *height = request->height;
  delete request;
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
    SDL_Event event;
    while (SDL_WaitEvent(&event) && Handle(&window, event)) {
    }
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
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const std::string driver = SDL_GetCurrentVideoDriver();
  // Unasked, SDL falls back to drivers that show nothing when the display cannot be reached.
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if ((asked == nullptr || *asked == '\0') && driver != "x11" && driver != "wayland" &&
      driver != "kmsdrm") {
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
  Draw(window);
  SDL_RenderPresent(window->renderer);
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
        nullptr, options_.global_keys,
        [this](char key) {
          KeyHook hook;
          {
            std::lock_guard lock(mutex_);
            hook = key_hook_;
          }
          if (hook) hook(key, false);
        },
        &problem);
    if (key_grab_ == nullptr) {
      std::fprintf(stderr, "panel: the demo keys work only in the panel's window (%s)\n",
                   problem.c_str());
    }
  }
}

void SdlScreen::WaitForX11Events(Window* window) {
  pollfd waits[] = {{X11ConnectionFd(window->x11_display), POLLIN, 0},
                    {shared_->wake.get(), POLLIN, 0}};
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (!Handle(window, event)) return;
    }
    // Handling events may have read more into Xlib's queue.
    if (X11EventsQueued(window->x11_display)) continue;
    poll(waits, 2, -1);
    if ((waits[1].revents & POLLIN) != 0) shared_->TakeWake();
  }
}

void SdlScreen::PollEvents(Window* window) {
  pollfd wake{shared_->wake.get(), POLLIN, 0};
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (!Handle(window, event)) return;
    }
    const auto interval = host::AppWindowShown() ? kInputPollShown : kInputPollHidden;
    if (poll(&wake, 1, static_cast<int>(interval.count())) > 0) shared_->TakeWake();
  }
}

RECT SdlScreen::Update(Window* window) {
  if (!shared_->redraw_pending.exchange(false)) return RECT{};
  const RECT area = host::TakeScreenDamage();
  if (IsEmptyRect(area)) return RECT{};
  host::ComposeScreen(window->screen.data(), area);
  const SDL_Rect rect{area.left, area.top, area.right - area.left, area.bottom - area.top};
  SDL_UpdateTexture(window->texture, &rect,
                    window->screen.data() + area.top * host::kScreenWidth + area.left,
                    kScreenPitch);
  return area;
}

void SdlScreen::Draw(Window* window) {
  const RECT& r = window->shown_rect;
  const SDL_Rect source{r.left, r.top, r.right - r.left, r.bottom - r.top};
  SDL_RenderClear(window->renderer);
  SDL_RenderCopy(window->renderer, window->texture, &source, nullptr);
}

void SdlScreen::FollowShownWindow(Window* window) {
  if (!host::GetShownWindow(&window->shown)) {
    if (window->touch_held && window->mapped && window->desktop != nullptr) {
      if (!window->invisible_until_release) window->desktop->SetOwnWindowInvisible(true);
      window->invisible_until_release = true;
    } else {
      SetMapped(window, false);
    }
    return;
  }
  if (window->invisible_until_release) {
    window->desktop->SetOwnWindowInvisible(false);
    window->invisible_until_release = false;
  }
  const int scale = options_.scale;
  RECT r = window->shown.rect;
  // Only the part on the screen is shown.
  r.left = std::clamp<LONG>(r.left, 0, host::kScreenWidth);
  r.top = std::clamp<LONG>(r.top, 0, host::kScreenHeight);
  r.right = std::clamp<LONG>(r.right, r.left, host::kScreenWidth);
  r.bottom = std::clamp<LONG>(r.bottom, r.top, host::kScreenHeight);
  const RECT& old = window->shown_rect;
  if (r.left != old.left || r.top != old.top || r.right != old.right || r.bottom != old.bottom) {
    window->shown_rect = r;
    window->placement_changed = true;
    SDL_SetWindowPosition(window->window, r.left * scale, r.top * scale);
    SDL_SetWindowSize(window->window, std::max<LONG>(r.right - r.left, 1) * scale,
                      std::max<LONG>(r.bottom - r.top, 1) * scale);
  }
  if (window->shown.topmost != window->topmost) {
    window->topmost = window->shown.topmost;
    SDL_SetWindowAlwaysOnTop(window->window, window->topmost ? SDL_TRUE : SDL_FALSE);
  }
  if (window->shown.title != window->title) {
    window->title = window->shown.title;
    SDL_SetWindowTitle(window->window, WideToUtf8(window->title).c_str());
  }
  SetMapped(window, true);
}

void SdlScreen::SetMapped(Window* window, bool mapped) {
  if (window->mapped == mapped) return;
  window->mapped = mapped;
  if (!mapped) {
    SDL_HideWindow(window->window);
    if (window->desktop != nullptr) window->desktop->OwnWindowMapped(false);
    return;
  }
  if (window->desktop != nullptr) window->desktop->BeforeOwnWindowMapped();
  SDL_ShowWindow(window->window);
  window->placement_changed = true;
  // Mapped windows may be raised by the manager, but the place asked for is what counts.
  const RECT& r = window->shown_rect;
  SDL_SetWindowPosition(window->window, r.left * options_.scale, r.top * options_.scale);
  if (window->desktop != nullptr) window->desktop->OwnWindowMapped(true);
}

void SdlScreen::PresentArea(Window* window, const RECT& area) {
  const RECT shown = IntersectionOf(area, window->shown_rect);
  if (IsEmptyRect(shown)) return;
  const int scale = options_.scale;
  const SDL_Rect target{(shown.left - window->shown_rect.left) * scale,
                        (shown.top - window->shown_rect.top) * scale,
                        (shown.right - shown.left) * scale, (shown.bottom - shown.top) * scale};
  // The texture is opaque and covers the whole window, so no clearing is needed first.
  const RECT& r = window->shown_rect;
  const SDL_Rect source{r.left, r.top, r.right - r.left, r.bottom - r.top};
  SDL_RenderSetClipRect(window->renderer, &target);
  SDL_RenderCopy(window->renderer, window->texture, &source, nullptr);
  SDL_RenderSetClipRect(window->renderer, nullptr);
  SDL_RenderFlush(window->renderer);
  SDL_UpdateWindowSurfaceRects(window->window, &target, 1);
}

void SdlScreen::Refresh(Window* window) {
  if (window->follows_shown_window) FollowShownWindow(window);
  // Nothing is drawn or presented when no shown pixel changed, unless the window moved.
  const RECT changed = Update(window);
  if (window->placement_changed || (!window->software && !IsEmptyRect(changed))) {
    window->placement_changed = false;
    Draw(window);
    SDL_RenderPresent(window->renderer);
  } else if (!IsEmptyRect(changed)) {
    PresentArea(window, changed);
  }
}

void SdlScreen::Touch(Window* window, float x, float y, bool down) {
  const float scale = static_cast<float>(options_.scale);
  const int screen_x = window->shown_rect.left + static_cast<int>(x / scale);
  const int screen_y = window->shown_rect.top + static_cast<int>(y / scale);
  window->touch_held = down;
  host::InjectTouch(screen_x, screen_y, down);
  if (!down && window->invisible_until_release) {
    // The release has been delivered; now the window can go.
    window->desktop->SetOwnWindowInvisible(false);
    window->invisible_until_release = false;
    Refresh(window);
  }
}

void SdlScreen::TouchMove(Window* window, float x, float y) {
  const float scale = static_cast<float>(options_.scale);
  host::InjectTouchMove(window->shown_rect.left + static_cast<int>(x / scale),
                        window->shown_rect.top + static_cast<int>(y / scale));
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
        // The software renderer's window surface is what the window shows: brought up to date
        // the usual way and read as it is. An accelerated renderer's back buffer is read
        // after a drawing of its own, before presenting.
        if (window->software) {
          Refresh(window);
        } else {
          Update(window);
          Draw(window);
        }
        SDL_GetRendererOutputSize(window->renderer, &request->width, &request->height);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(request->width) *
                                          static_cast<std::size_t>(request->height));
        if (SDL_RenderReadPixels(window->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                 request->width * 4) != 0) {
          pixels.clear();
        }
        for (std::uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
        if (!window->software) SDL_RenderPresent(window->renderer);
        request->pixels.set_value(std::move(pixels));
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
        Draw(window);
        SDL_RenderPresent(window->renderer);
      }
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // Touches come as finger events; SDL's mouse copies of them are skipped.
      if (event.button.button == SDL_BUTTON_LEFT && event.button.which != SDL_TOUCH_MOUSEID) {
        Touch(window, static_cast<float>(event.button.x), static_cast<float>(event.button.y),
              event.type == SDL_MOUSEBUTTONDOWN);
      }
      return true;
    case SDL_MOUSEMOTION:
      if ((event.motion.state & SDL_BUTTON_LMASK) != 0 && event.motion.which != SDL_TOUCH_MOUSEID) {
        TouchMove(window, static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
      }
      return true;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      // Finger positions are fractions of the window.
      int width = 0;
      int height = 0;
      SDL_GetWindowSize(window->window, &width, &height);
      const float x = event.tfinger.x * static_cast<float>(width);
      const float y = event.tfinger.y * static_cast<float>(height);
      if (event.type == SDL_FINGERMOTION) {
        TouchMove(window, x, y);
      } else {
        Touch(window, x, y, event.type == SDL_FINGERDOWN);
      }
      return true;
    }
    case SDL_KEYDOWN: {
      if (event.key.repeat) return true;
      const bool ctrl = (event.key.keysym.mod & KMOD_CTRL) != 0;
      KeyHook hook;
      {
        std::lock_guard lock(mutex_);
        hook = key_hook_;
      }
      if (hook && hook(event.key.keysym.sym, ctrl)) return true;
      const int virtual_key = VirtualKeyFromSdl(event.key.keysym.sym);
      if (virtual_key != 0) host::InjectKey(virtual_key, ctrl);
      return true;
    }
    default:
      return true;
  }
}
