#include "platform/screen/wayland/wayland_buffers.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host.h"
#include "platform/rect_math.h"
#include "platform/system/unique_fd.h"

namespace {

constexpr int kImageCount = 2;

}  // namespace

struct WaylandBuffers::Image {
  WaylandBuffers* owner = nullptr;
  std::uint32_t* pixels = nullptr;  // the image's first pixel in the shared memory
  std::size_t offset = 0;           // of `pixels` in the shared memory, in bytes
  RECT stale{};                     // screen area changed since the image was drawn
  wl_buffer* buffer = nullptr;      // the view of the image last handed out
  RECT view{};                      // what `buffer` shows
  bool held = false;                // by the compositor
};

WaylandBuffers::WaylandBuffers(const ScreenScale& scale) : scale_(scale) {}

std::unique_ptr<WaylandBuffers> WaylandBuffers::Create(wl_shm* shm, const ScreenScale& scale,
                                                       std::string* error) {
  std::unique_ptr<WaylandBuffers> buffers(new WaylandBuffers(scale));
  buffers->stride_ = scale.width() * static_cast<int>(sizeof(std::uint32_t));
  const std::size_t image_size =
      static_cast<std::size_t>(buffers->stride_) * static_cast<std::size_t>(scale.height());
  // One row more after the images: a compositor takes a buffer's last row as a whole stride
  // from its first pixel, so a view of the last image that starts right of its left edge and
  // reaches its bottom ends past the image. The row is never drawn into and begins with the
  // transparent pixel.
  buffers->size_ = image_size * kImageCount + static_cast<std::size_t>(buffers->stride_);
  UniqueFd file(memfd_create("panel-screen", MFD_CLOEXEC));
  if (!file.valid() || ftruncate(file.get(), static_cast<off_t>(buffers->size_)) != 0) {
    *error = std::string("cannot make the shared memory of the screen: ") + std::strerror(errno);
    return nullptr;
  }
  void* memory = mmap(nullptr, buffers->size_, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
  if (memory == MAP_FAILED) {
    *error = std::string("cannot map the shared memory of the screen: ") + std::strerror(errno);
    return nullptr;
  }
  buffers->memory_ = static_cast<std::uint32_t*>(memory);
  buffers->pool_ = wl_shm_create_pool(shm, file.get(), static_cast<std::int32_t>(buffers->size_));
  buffers->images_ = std::make_unique<Image[]>(kImageCount);
  for (int i = 0; i < kImageCount; ++i) {
    Image& image = buffers->images_[i];
    image.owner = buffers.get();
    image.offset = image_size * static_cast<std::size_t>(i);
    image.pixels = buffers->memory_ + image.offset / sizeof(std::uint32_t);
    image.stale = RECT{0, 0, host::kScreenWidth, host::kScreenHeight};
  }
  // Zero-filled by ftruncate: ARGB 0, nothing at all.
  buffers->transparent_ =
      wl_shm_pool_create_buffer(buffers->pool_, static_cast<std::int32_t>(image_size * kImageCount),
                                1, 1, sizeof(std::uint32_t), WL_SHM_FORMAT_ARGB8888);
  return buffers;
}

WaylandBuffers::~WaylandBuffers() {
  if (images_ != nullptr) {
    for (int i = 0; i < kImageCount; ++i) {
      if (images_[i].buffer != nullptr) wl_buffer_destroy(images_[i].buffer);
    }
  }
  if (transparent_ != nullptr) wl_buffer_destroy(transparent_);
  if (pool_ != nullptr) wl_shm_pool_destroy(pool_);
  if (memory_ != nullptr) munmap(memory_, size_);
}

void WaylandBuffers::SetReleasedCallback(void (*released)(void* context), void* context) {
  released_ = released;
  released_context_ = context;
}

void WaylandBuffers::AddDamage(const RECT& area) {
  for (int i = 0; i < kImageCount; ++i) images_[i].stale = UnionOf(images_[i].stale, area);
}

wl_buffer* WaylandBuffers::Draw(const std::uint32_t* screen, const RECT& view) {
  Image* image = nullptr;
  for (int i = 0; i < kImageCount && image == nullptr; ++i) {
    if (!images_[i].held) image = &images_[i];
  }
  if (image == nullptr) return nullptr;
  if (!IsEmptyRect(image->stale)) {
    CopyScaled(image, screen, image->stale);
    image->stale = RECT{};
  }
  if (image->buffer == nullptr || !SameRect(image->view, view)) {
    // Not held, so the compositor is done with the old view.
    if (image->buffer != nullptr) wl_buffer_destroy(image->buffer);
    const RECT scaled = scale_.WindowRectOf(view);
    const std::size_t first_pixel =
        image->offset + static_cast<std::size_t>(scaled.top) * static_cast<std::size_t>(stride_) +
        static_cast<std::size_t>(scaled.left) * sizeof(std::uint32_t);
    image->buffer = wl_shm_pool_create_buffer(pool_, static_cast<std::int32_t>(first_pixel),
                                              std::max<LONG>(scaled.right - scaled.left, 1),
                                              std::max<LONG>(scaled.bottom - scaled.top, 1),
                                              stride_, WL_SHM_FORMAT_XRGB8888);
    static const wl_buffer_listener kListener{&WaylandBuffers::Released};
    wl_buffer_add_listener(image->buffer, &kListener, image);
    image->view = view;
  }
  image->held = true;
  return image->buffer;
}

void WaylandBuffers::Released(void* data, wl_buffer*) {
  auto* image = static_cast<Image*>(data);
  image->held = false;
  WaylandBuffers* owner = image->owner;
  if (owner->released_ != nullptr) owner->released_(owner->released_context_);
}

void WaylandBuffers::CopyScaled(Image* image, const std::uint32_t* screen, const RECT& area) const {
  scale_.Resample(screen, area, image->pixels);
}
