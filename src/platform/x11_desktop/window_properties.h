#pragma once
// Other programs' window properties, read with explicit lengths and bounds: any program on the
// display may write them, with any type, format and length, terminated or not. Nothing here
// trusts a property to end in a zero byte or to be as long as it says.

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// How much is read of one property: longer names count as unreadable (so a cut-off name
// never matches), longer window lists are cut.
inline constexpr std::uint32_t kMaxNameBytes = 1024;
inline constexpr std::uint32_t kMaxListedWindows = 1024;

// A GetProperty reply's value: its bytes, bounded by what the reply really holds.
struct PropertyValue {
  xcb_atom_t type = XCB_ATOM_NONE;  // NONE: the window has no such property
  std::uint8_t format = 0;
  std::span<const std::uint8_t> bytes;
  bool complete = true;  // false: the property goes on past what was asked for
};

// Null `reply` (an error: the window has gone) reads as an absent property.
PropertyValue ValueOf(const xcb_get_property_reply_t* reply);

// A name (a title): 8-bit text of type UTF8_STRING (as is) or STRING (Latin-1, made UTF-8), up
// to its first zero byte. Nothing for another type or format, or a name longer than was read.
std::optional<std::string> NameOf(const PropertyValue& value, xcb_atom_t utf8_string);
// The class half of WM_CLASS ("instance\0class\0"; the final zero may be missing). Nothing
// without a zero byte after the instance, for another type or format, or when cut off.
std::optional<std::string> ClassOf(const PropertyValue& value);
// A list of windows (type WINDOW, format 32), at most kMaxListedWindows, into *windows. Empty
// for another type or format.
void WindowsOf(const PropertyValue& value, std::vector<xcb_window_t>* windows);
// The first window of a WINDOW property; 0 for none.
xcb_window_t WindowOf(const PropertyValue& value);
