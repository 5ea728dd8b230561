/*
 * Turns raw property replies into titles, class names and window ids. ValueOf first narrows a
 * reply to the bytes it really contains; the other functions check type and format before they
 * interpret those bytes. The bytes are a view into the reply, so the reply must outlive the
 * PropertyValue, while the decoded results are copies.
 */
#include "platform/x11_desktop/window_properties.h"

#include <algorithm>
#include <cstring>

namespace {

// The text up to the first zero byte.
std::span<const std::uint8_t> FirstString(std::span<const std::uint8_t> bytes) {
  // Without a zero byte, find returns the end and the whole input is the string.
  return bytes.first(
      static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin()));
}

std::string Latin1ToUtf8(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const std::uint8_t byte : bytes) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      // Latin-1 codes equal Unicode code points, so two bytes suffice from 0x80 up: 0xE9 becomes
      // 0xC3 0xA9.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

}  // namespace

PropertyValue ValueOf(const xcb_get_property_reply_t* reply) {
  PropertyValue value;
  if (reply == nullptr || reply->type == XCB_ATOM_NONE) return value;
  value.type = reply->type;
  value.format = reply->format;
  value.complete = reply->bytes_after == 0;
  // The reply holds `length` 4-byte units after its fixed part; never read past them, whatever
  // value_len and format claim.
  const std::size_t unit = reply->format / 8;
  // Widened before multiplying, so a large value_len cannot wrap in 32 bits. Five 8-bit items
  // claim 5 bytes while the reply holds 8 with padding, and the smaller number leaves the padding
  // out.
  const std::size_t claimed = static_cast<std::size_t>(reply->value_len) * unit;
  const std::size_t held = static_cast<std::size_t>(reply->length) * 4;
  const auto* data = static_cast<const std::uint8_t*>(
      xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(reply)));
  value.bytes = std::span<const std::uint8_t>(data, std::min(claimed, held));
  return value;
}

std::optional<std::string> NameOf(const PropertyValue& value, xcb_atom_t utf8_string) {
  if (value.format != 8 || !value.complete) return std::nullopt;
  const std::span<const std::uint8_t> text = FirstString(value.bytes);
  if (value.type == utf8_string) return std::string(text.begin(), text.end());
  if (value.type == XCB_ATOM_STRING) return Latin1ToUtf8(text);
  return std::nullopt;
}

std::optional<std::string> ClassOf(const PropertyValue& value) {
  if (value.type != XCB_ATOM_STRING || value.format != 8 || !value.complete) return std::nullopt;
  const std::span<const std::uint8_t> instance = FirstString(value.bytes);
  // Equal sizes mean no zero byte was found, so there is no class half, and skipping one byte past
  // the instance would overrun.
  if (instance.size() == value.bytes.size()) return std::nullopt;
  // For "xterm\0XTerm\0" the instance has 5 bytes, the rest starts at offset 6, and the name is
  // "XTerm". If nothing follows the separator, the result is an empty string, not nullopt.
  const std::span<const std::uint8_t> name = FirstString(value.bytes.subspan(instance.size() + 1));
  return Latin1ToUtf8(name);
}

void WindowsOf(const PropertyValue& value, std::vector<xcb_window_t>* windows) {
  windows->clear();
  if (value.type != XCB_ATOM_WINDOW || value.format != 32) return;
  // Whole ids only: 10 bytes give 2 windows and the odd 2 bytes are dropped.
  const std::size_t count =
      std::min<std::size_t>(value.bytes.size() / sizeof(xcb_window_t), kMaxListedWindows);
  windows->resize(count);
  if (count > 0) std::memcpy(windows->data(), value.bytes.data(), count * sizeof(xcb_window_t));
}

xcb_window_t WindowOf(const PropertyValue& value) {
  if (value.type != XCB_ATOM_WINDOW || value.format != 32 ||
      value.bytes.size() < sizeof(xcb_window_t)) {
    return XCB_NONE;
  }
  xcb_window_t window = XCB_NONE;
  // Copied bytewise, because a byte span promises no alignment for a window id.
  std::memcpy(&window, value.bytes.data(), sizeof(window));
  return window;
}
