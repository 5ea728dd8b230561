// Other programs' window properties as the X server hands them over: whatever their type,
// format, length and zero bytes, names, classes and window lists are read within the reply.

#include "platform/x11_desktop/window_properties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds GetProperty replies by hand, so the property readers can be tested without an X server.
// Reply lays out the reply header and the property's bytes in one buffer; ValueOf finds the bytes
// really present, and NameOf, ClassOf, WindowsOf and WindowOf interpret them. A wrong type or
// format, or a value that was cut short, must give no name or class, and a list that cannot be
// read must come out empty. A false item count is no reason to refuse: the bytes that are there
// still count.
constexpr xcb_atom_t kUtf8String = 300;  // any atom number stands for UTF8_STRING here

// A GetProperty reply that holds exactly `bytes` (padded to 4), claiming `value_len` items.
class Reply {
 public:
  // Stores value_len and bytes_after as given, even when they contradict the bytes, so tests can
  // build replies that lie. The buffer ends with the padding, which the vector fills with zeros.
  Reply(xcb_atom_t type, std::uint8_t format, const std::string& bytes, std::uint32_t value_len,
        std::uint32_t bytes_after = 0)
      : storage_(sizeof(xcb_get_property_reply_t) + (bytes.size() + 3) / 4 * 4) {
    auto* reply = get();
    reply->response_type = XCB_GET_PROPERTY;
    reply->format = format;
    reply->type = type;
    // X counts the length in units of 4 bytes: 5 bytes give (5 + 3) / 4 = 2 units, so 3 bytes of
    // padding.
    reply->length = static_cast<std::uint32_t>((bytes.size() + 3) / 4);
    reply->value_len = value_len;
    reply->bytes_after = bytes_after;
    std::memcpy(storage_.data() + sizeof(xcb_get_property_reply_t), bytes.data(), bytes.size());
  }
  // A reply whose item count is what the bytes hold.
  static Reply Of(xcb_atom_t type, std::uint8_t format, const std::string& bytes,
                  std::uint32_t bytes_after = 0) {
    // An absent property has format 0; using 1 then avoids a division by zero. Format 32 gives
    // units of 4 bytes.
    const std::uint32_t unit = format >= 8 ? format / 8 : 1;
    return Reply(type, format, bytes, static_cast<std::uint32_t>(bytes.size() / unit), bytes_after);
  }
  // Computed from the buffer at each call, so a copied Reply points into its own bytes; valid as
  // long as this Reply lives.
  xcb_get_property_reply_t* get() {
    return reinterpret_cast<xcb_get_property_reply_t*>(storage_.data());
  }

 private:
  std::vector<std::uint8_t> storage_;
};

// The size is passed because a string built from a bare literal would stop at its first zero byte.
std::string Bytes(const char* text, std::size_t size) { return std::string(text, size); }

std::string WindowBytes(const std::vector<xcb_window_t>& windows) {
  return std::string(reinterpret_cast<const char*>(windows.data()),
                     windows.size() * sizeof(xcb_window_t));
}

TEST(WindowPropertiesTest, NamesEndAtTheirFirstZeroOrTheirLengthAndKnowTheirType) {
  struct Case {
    const char* what;
    xcb_atom_t type;
    std::uint8_t format;
    std::string bytes;
    std::uint32_t bytes_after;
    // No value means the property is not a usable name; an empty string is a name that is present
    // but empty.
    std::optional<std::string> name;
  };
  // "Atla" fills its 4 bytes, so no padding zero follows it and only the length can end the name;
  // "Atlan" is followed by zeros that do not belong to it. In Latin-1, E9 becomes the two UTF-8
  // bytes C3 A9. The literal is split before the "e" because a hex escape would take that letter
  // as another digit.
  const Case cases[] = {
      {"no zero byte, length a multiple of 4", XCB_ATOM_STRING, 8, "Atla", 0, "Atla"},
      {"no zero byte", XCB_ATOM_STRING, 8, "Atlan", 0, "Atlan"},
      {"a final zero byte", XCB_ATOM_STRING, 8, Bytes("Atlan\0", 6), 0, "Atlan"},
      {"a zero byte inside", XCB_ATOM_STRING, 8, Bytes("Atlan\0Maps", 10), 0, "Atlan"},
      {"empty", XCB_ATOM_STRING, 8, "", 0, ""},
      {"Latin-1 made UTF-8", XCB_ATOM_STRING, 8, "Caf\xE9", 0, "Caf\xC3\xA9"},
      {"UTF-8 as it is", kUtf8String, 8,
       "Stra\xC3\x9F"
       "e",
       0,
       "Stra\xC3\x9F"
       "e"},
      {"longer than was read", kUtf8String, 8, "Atlan", 1, std::nullopt},
      {"wrong type", XCB_ATOM_INTEGER, 8, "Atlan", 0, std::nullopt},
      {"wrong format", kUtf8String, 16, "Atlan!", 0, std::nullopt},
      {"format 32", XCB_ATOM_STRING, 32, "Atla", 0, std::nullopt},
      {"absent", XCB_ATOM_NONE, 0, "", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    Reply reply = Reply::Of(c.type, c.format, c.bytes, c.bytes_after);
    EXPECT_EQ(NameOf(ValueOf(reply.get()), kUtf8String), c.name) << c.what;
  }
  EXPECT_EQ(NameOf(ValueOf(nullptr), kUtf8String), std::nullopt) << "no reply (window gone)";
}

// The property holds two strings, each ended by a zero: the instance, then the class. The first
// zero is required, as it marks where the class begins; the second may be missing.
TEST(WindowPropertiesTest, ClassIsTheSecondStringWithOrWithoutItsZero) {
  struct Case {
    const char* what;
    xcb_atom_t type;
    std::uint8_t format;
    std::string bytes;
    std::optional<std::string> class_name;
  };
  // "nav" with its zero and nothing more gives an empty class, while "navigation" without a zero
  // gives none. Unlike names, a class in UTF-8 is refused.
  const Case cases[] = {
      {"both zeros", XCB_ATOM_STRING, 8, Bytes("nav\0Navit\0", 10), "Navit"},
      {"no final zero, length a multiple of 4", XCB_ATOM_STRING, 8, Bytes("nav\0Navi", 8), "Navi"},
      {"a third string", XCB_ATOM_STRING, 8, Bytes("nav\0Navit\0more", 14), "Navit"},
      {"empty class", XCB_ATOM_STRING, 8, Bytes("nav\0", 4), ""},
      {"no zero at all", XCB_ATOM_STRING, 8, "navigation", std::nullopt},
      {"wrong type", kUtf8String, 8, Bytes("nav\0Navit\0", 10), std::nullopt},
      {"wrong format", XCB_ATOM_STRING, 32, Bytes("nav\0Navi", 8), std::nullopt},
  };
  for (const Case& c : cases) {
    Reply reply = Reply::Of(c.type, c.format, c.bytes);
    EXPECT_EQ(ClassOf(ValueOf(reply.get())), c.class_name) << c.what;
  }
  // Both strings are complete in the bytes at hand, yet the 100 bytes left unread are enough to
  // refuse the value.
  Reply cut = Reply::Of(XCB_ATOM_STRING, 8, Bytes("nav\0Navit\0", 10), 100);
  EXPECT_EQ(ClassOf(ValueOf(cut.get())), std::nullopt) << "longer than was read";
}

TEST(WindowPropertiesTest, WindowListsAreCappedAndTyped) {
  std::vector<xcb_window_t> windows;
  Reply three = Reply::Of(XCB_ATOM_WINDOW, 32, WindowBytes({0x400001, 0x600002, 0x800003}));
  WindowsOf(ValueOf(three.get()), &windows);
  EXPECT_EQ(windows, (std::vector<xcb_window_t>{0x400001, 0x600002, 0x800003}));
  // Reads a single window: the first entry of the list.
  EXPECT_EQ(WindowOf(ValueOf(three.get())), 0x400001u);

  // Five more than the cap; the ids start at 1 because 0 is XCB_NONE.
  std::vector<xcb_window_t> many(kMaxListedWindows + 5);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<xcb_window_t>(i + 1);
  Reply long_list = Reply::Of(XCB_ATOM_WINDOW, 32, WindowBytes(many));
  WindowsOf(ValueOf(long_list.get()), &windows);
  EXPECT_EQ(windows.size(), kMaxListedWindows);

  for (Reply odd :
       {Reply::Of(XCB_ATOM_CARDINAL, 32, WindowBytes({1, 2})),
        Reply::Of(XCB_ATOM_WINDOW, 8, WindowBytes({1, 2})), Reply::Of(XCB_ATOM_WINDOW, 32, "")}) {
    // The vector still holds the previous list on the first round, so being empty shows that
    // WindowsOf clears it even when it reads nothing.
    WindowsOf(ValueOf(odd.get()), &windows);
    EXPECT_TRUE(windows.empty());
    EXPECT_EQ(WindowOf(ValueOf(odd.get())), static_cast<xcb_window_t>(XCB_NONE));
  }
}

TEST(WindowPropertiesTest, ValueNeverReachesPastTheReply) {
  // A reply that claims more items than it holds (its own length says how much it holds).
  Reply lying(XCB_ATOM_WINDOW, 32, WindowBytes({7, 8}), 1'000'000);
  // The claim amounts to 4,000,000 bytes, but the reply's length is 2 units, so 8 bytes are taken.
  EXPECT_EQ(ValueOf(lying.get()).bytes.size(), 8u);
  std::vector<xcb_window_t> windows;
  WindowsOf(ValueOf(lying.get()), &windows);
  EXPECT_EQ(windows, (std::vector<xcb_window_t>{7, 8}));
  // The largest count possible, where rounding up in 32 bits would wrap around; the length of one
  // unit still limits the name to 4 bytes.
  Reply lying_name(XCB_ATOM_STRING, 8, "Atla", 0xFFFFFFFFu);
  EXPECT_EQ(NameOf(ValueOf(lying_name.get()), kUtf8String), "Atla");
}

}  // namespace
