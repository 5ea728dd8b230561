// Other programs' window properties, as any program on the display may write them. Input: a
// type selector, the format, whether more follows, the item count the reply claims (which may
// be false), then the value's bytes. The reply is allocated to exactly its own length, so a
// read past it is caught; names and classes must come from within it, lists stay capped.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/x11_desktop/window_properties.h"

namespace {

constexpr xcb_atom_t kUtf8String = 300;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  constexpr xcb_atom_t kTypes[] = {XCB_ATOM_NONE,   XCB_ATOM_STRING,   kUtf8String,
                                   XCB_ATOM_WINDOW, XCB_ATOM_CARDINAL, XCB_ATOM_INTEGER};
  const xcb_atom_t type = input.PickValueInArray(kTypes);
  const auto format = input.ConsumeIntegral<std::uint8_t>();
  const auto bytes_after = input.ConsumeBool() ? input.ConsumeIntegral<std::uint32_t>() : 0u;
  const auto value_len = input.ConsumeIntegral<std::uint32_t>();
  const std::vector<std::uint8_t> value = input.ConsumeRemainingBytes<std::uint8_t>();

  const std::size_t length = (value.size() + 3) / 4;
  std::vector<std::uint8_t> storage(sizeof(xcb_get_property_reply_t) + length * 4);
  auto* reply = reinterpret_cast<xcb_get_property_reply_t*>(storage.data());
  reply->response_type = XCB_GET_PROPERTY;
  reply->format = format;
  reply->type = type;
  reply->length = static_cast<std::uint32_t>(length);
  reply->value_len = value_len;
  reply->bytes_after = bytes_after;
  if (!value.empty()) {
    std::memcpy(storage.data() + sizeof(xcb_get_property_reply_t), value.data(), value.size());
  }

  const PropertyValue property = ValueOf(reply);
  if (property.bytes.size() > length * 4) std::abort();
  if (const std::optional<std::string> name = NameOf(property, kUtf8String)) {
    if (name->size() > 2 * property.bytes.size() || name->find('\0') != std::string::npos) {
      std::abort();
    }
  }
  if (const std::optional<std::string> class_name = ClassOf(property)) {
    if (class_name->size() > 2 * property.bytes.size()) std::abort();
  }
  std::vector<xcb_window_t> windows;
  WindowsOf(property, &windows);
  if (windows.size() > kMaxListedWindows) std::abort();
  WindowOf(property);
  return 0;
}
