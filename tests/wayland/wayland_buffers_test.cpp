// The panel's shared-memory images against libwayland-server's own wl_shm, which checks each
// buffer against its pool as every compositor built on it does: any part of the screen, in
// either image, is a view the compositor accepts.

#include "platform/screen/wayland/wayland_buffers.h"

#include <gtest/gtest.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/host.h"

namespace {

// A compositor that offers wl_shm only, served on a thread of its own.
class ShmServer {
 public:
  ShmServer() {
    display_ = wl_display_create();
    wl_display_init_shm(display_);
    socket_ = "panel-shm-test-" + std::to_string(getpid());
    if (wl_display_add_socket(display_, socket_.c_str()) != 0) socket_.clear();
    thread_ = std::thread([this] {
      wl_event_loop* loop = wl_display_get_event_loop(display_);
      while (!stop_) {
        wl_event_loop_dispatch(loop, 20);
        wl_display_flush_clients(display_);
      }
    });
  }
  ~ShmServer() {
    stop_ = true;
    thread_.join();
    wl_display_destroy(display_);
  }
  // The socket's name in XDG_RUNTIME_DIR; empty when it could not be made.
  const std::string& socket() const { return socket_; }

 private:
  wl_display* display_;
  std::string socket_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Client {
  wl_display* display = nullptr;
  wl_shm* shm = nullptr;
  ~Client() {
    if (shm != nullptr) wl_shm_destroy(shm);
    if (display != nullptr) wl_display_disconnect(display);
  }
};

const wl_registry_listener kRegistryListener{
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
       std::uint32_t) {
      if (std::string(interface) == wl_shm_interface.name) {
        static_cast<Client*>(data)->shm =
            static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
      }
    },
    [](void*, wl_registry*, std::uint32_t) {}};

TEST(WaylandBuffersTest, EveryViewOfEitherImageIsInsideThePool) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder =
      std::filesystem::temp_directory_path() / ("panel-shm-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  {
    ShmServer server;
    ASSERT_FALSE(server.socket().empty());
    Client client;
    client.display = wl_display_connect(server.socket().c_str());
    ASSERT_NE(client.display, nullptr);
    wl_registry* registry = wl_display_get_registry(client.display);
    wl_registry_add_listener(registry, &kRegistryListener, &client);
    ASSERT_GE(wl_display_roundtrip(client.display), 0);
    wl_registry_destroy(registry);
    ASSERT_NE(client.shm, nullptr);

    const std::vector<std::uint32_t> screen(host::kScreenWidth * host::kScreenHeight);
    // Views that reach the right and bottom edges from away from the corner.
    const RECT views[] = {
        {0, 0, 800, 480}, {240, 0, 560, 59}, {2, 400, 800, 480}, {799, 479, 800, 480}};
    for (const double factor : {1.0, 1.28}) {
      for (const RECT& view : views) {
        std::string error;
        std::unique_ptr<WaylandBuffers> buffers =
            WaylandBuffers::Create(client.shm, ScreenScale(factor), &error);
        ASSERT_NE(buffers, nullptr) << error;
        // The first image, then the second while the compositor holds the first.
        ASSERT_NE(buffers->Draw(screen.data(), view), nullptr);
        ASSERT_NE(buffers->Draw(screen.data(), view), nullptr);
        ASSERT_GE(wl_display_roundtrip(client.display), 0)
            << "factor " << factor << ", view (" << view.left << ", " << view.top << ")-("
            << view.right << ", " << view.bottom << "): the compositor refused it: "
            << std::strerror(wl_display_get_error(client.display));
      }
    }
  }
  if (runtime != nullptr) {
    setenv("XDG_RUNTIME_DIR", runtime, 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
