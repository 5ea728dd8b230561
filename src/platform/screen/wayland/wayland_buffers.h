#pragma once
// The pixels the compositor shows for the panel: two full-screen images (scaled) in one
// shared-memory file, so one can be drawn while the compositor still reads the other. A
// wl_buffer is a view of the shown part of an image (its offset and the image's stride), so
// moving between the full panel and the strip copies nothing. Each image remembers which
// part of the screen changed since it was last drawn, and only that is copied into it. One
// more buffer of one transparent pixel, in a spare row after the images, stands for "nothing
// shown". Driver thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/screen/screen_scale.h"
#include "platform/win_types.h"

struct wl_buffer;
struct wl_shm;
struct wl_shm_pool;

class WaylandBuffers {
 public:
  struct Image;

  // Null, with the reason in *error, when the shared memory cannot be made.
  static std::unique_ptr<WaylandBuffers> Create(wl_shm* shm, const ScreenScale& scale,
                                                std::string* error);
  ~WaylandBuffers();
  WaylandBuffers(const WaylandBuffers&) = delete;
  WaylandBuffers& operator=(const WaylandBuffers&) = delete;

  // The screen changed within `area` (screen pixels): both images are out of date there.
  void AddDamage(const RECT& area);
  // An image the compositor does not hold, drawn up to date from `screen` (unscaled, rows
  // top-down), as a buffer showing `view` (screen pixels) and marked held: the compositor
  // has it until it releases it. Null while both images are held.
  wl_buffer* Draw(const std::uint32_t* screen, const RECT& view);
  // One transparent pixel, never drawn into.
  wl_buffer* transparent() const { return transparent_; }
  // Called when the compositor releases an image, so a waiting frame can be drawn.
  void SetReleasedCallback(void (*released)(void* context), void* context);

 private:
  explicit WaylandBuffers(const ScreenScale& scale);
  void CopyScaled(Image* image, const std::uint32_t* screen, const RECT& area) const;
  static void Released(void* data, wl_buffer* buffer);

  const ScreenScale scale_;
  int stride_ = 0;  // bytes per image row
  std::uint32_t* memory_ = nullptr;
  std::size_t size_ = 0;
  wl_shm_pool* pool_ = nullptr;
  std::unique_ptr<Image[]> images_;
  wl_buffer* transparent_ = nullptr;
  void (*released_)(void* context) = nullptr;
  void* released_context_ = nullptr;
};
