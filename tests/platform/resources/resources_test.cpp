// Resources by number from a resource set: bitmaps decoded from BMP files, strings,
// accelerator tables, the icon and the arrow cursor.

#include <cstring>
#include <string>
#include <vector>

#include "platform/windowing/accelerator_table.h"
#include "support/gdi_fixture.h"

namespace {

// Builds small resource files in memory, hands them to the host as a resource set and checks what
// the Windows loading calls return for their numbers. MakeBmp writes bitmaps from a palette and a
// pattern, so the expected colour of a pixel can be computed again when the decoded bitmap is
// read. The fixture first collects names and bytes, then publishes pointers to them, and a test
// may publish again with some numbers hidden. The last test loads the panel's own resources in the
// same way.
struct Rgb {
  std::uint8_t r, g, b;
  std::uint32_t Word() const { return (r << 16) | (g << 8) | b; }
};

// BMP fields are little-endian, so the low byte goes first.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(v & 0xFF);
  out.push_back(v >> 8);
}
// Lowest byte first: 0x01020304 is written as 04 03 02 01.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
}

// A BMP file of `bits` per pixel (8 with the palette, 16 as 5-5-5, or 24), rows bottom-up.
// `index` gives each pixel's palette index; the other depths store the palette colour.
std::vector<std::uint8_t> MakeBmp(int bits, int width, int height, const std::vector<Rgb>& palette,
                                  int (*index)(int, int)) {
  // Rows are padded to a multiple of four bytes. At a width of 5 that turns 5 bytes into 8 at 8
  // bits, 10 into 12 at 16 bits, and 15 into 16 at 24 bits.
  const int stride = ((width * bits / 8) + 3) & ~3;
  const int palette_bytes = bits == 8 ? static_cast<int>(palette.size()) * 4 : 0;
  // Where the pixels start: after the 14-byte file header, the 40-byte info header and the
  // palette. Six colours at 8 bits give 14 + 40 + 24 = 78.
  const int offset = 14 + 40 + palette_bytes;
  std::vector<std::uint8_t> out{'B', 'M'};
  // The header has no field names, only positions, so the order and width of these calls must not
  // change. For 8 bits and 5 by 3 pixels the file size is 78 + 8 * 3 = 102.
  Put32(out, offset + stride * height);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, width);
  Put32(out, height);
  Put16(out, 1);
  Put16(out, bits);
  Put32(out, 0);  // BI_RGB
  Put32(out, stride * height);
  Put32(out, 2835);
  Put32(out, 2835);
  // The palette has fewer than 256 entries, so its length has to be stated for the 8-bit format.
  Put32(out, bits == 8 ? palette.size() : 0);
  Put32(out, 0);
  if (bits == 8) {
    for (Rgb c : palette) {
      // Palette entries are stored as blue, green, red and a zero byte.
      out.insert(out.end(), {c.b, c.g, c.r, 0});
    }
  }
  // A positive height in the header means that the bottom row comes first in the file.
  for (int y = height - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row;
    for (int x = 0; x < width; ++x) {
      const Rgb c = palette[index(x, y)];
      if (bits == 8) {
        row.push_back(static_cast<std::uint8_t>(index(x, y)));
      } else if (bits == 16) {
        // Keeps the top five bits of each channel: yellow (255, 255, 0) becomes 31, 31, 0, which
        // is 0x7FE0.
        Put16(row, static_cast<std::uint16_t>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3)));
      } else {
        row.insert(row.end(), {c.b, c.g, c.r});
      }
    }
    row.resize(stride, 0);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// Colours whose channels are all 0 or 255 survive every depth unchanged.
const std::vector<Rgb> kPalette = {{255, 0, 0},     {0, 255, 0}, {0, 0, 255},
                                   {255, 255, 255}, {0, 0, 0},   {255, 255, 0}};
// The rows of a 5 by 3 image are 0 1 2 3 4, then 2 3 4 5 0, then 4 5 0 1 2. They differ from each
// other and from their mirror images, so a flipped picture is noticed.
int Pattern(int x, int y) { return (x + 2 * y) % 6; }

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

class ResourcesTest : public GdiFixture {
 protected:
  void SetUp() override {
    GdiFixture::SetUp();
    Add("bitmaps/300.bmp", MakeBmp(8, 5, 3, kPalette, Pattern));
    Add("bitmaps/301.bmp", MakeBmp(16, 5, 3, kPalette, Pattern));
    Add("bitmaps/302.bmp", MakeBmp(24, 5, 3, kPalette, Pattern));
    // Has the right first two bytes but no usable header after them.
    Add("bitmaps/303.bmp", Text("BM not really a bitmap"));
    Add("icons/101.bmp", MakeBmp(24, 2, 2, kPalette, Pattern));
    // Each line is a number, a tab and UTF-8 text, with both kinds of line end, a comment and a
    // line without a number mixed in. The literal is split before the "e", since that letter is a
    // hex digit and would otherwise join the \x9F escape.
    Add("strings.txt", Text("1\tQ0_VER120\n2\tQ0_VER120\r\n104\tTools\n# a comment\n"
                            "7\tGr\xC3\xBC\xC3\x9F"
                            "e \xE2\x82\xAC\nnot a string line\n"));
    // The columns are table number, modifiers, key and command. Table 2 has three valid lines and
    // two bad ones, with an unknown modifier and a key of two letters; table 3 has one line.
    Add("accelerators.txt", Text("2\tCTRL\tA\t40001\n"
                                 "2\tCTRL+SHIFT\t0x70\t40002\n"
                                 "2\tNONE\t5\t40003\n"
                                 "3\tALT\tq\t7\n"
                                 "2\tMETA\tB\t1\n"
                                 "2\tCTRL\tAB\t1\n"));
    Use();
  }

  void Add(const char* name, std::vector<std::uint8_t> bytes) {
    names_.push_back(name);
    data_.push_back(std::move(bytes));
  }
  // Publishes what Add has collected, except for the numbers in `missing`. It must follow the last
  // Add, because growing the vectors can move the names that files_ points to.
  void Use(std::set<int> missing = {}) {
    // A test may call this again after SetUp, and the entries must not appear twice.
    files_.clear();
    for (std::size_t i = 0; i < data_.size(); ++i) {
      files_.push_back({names_[i].c_str(), data_[i].data(), data_[i].size()});
    }
    host::SetResources(files_, std::move(missing));
  }

  std::vector<std::string> names_;
  std::vector<std::vector<std::uint8_t>> data_;
  // Holds pointers into names_ and data_ and owns none of the bytes.
  std::vector<EmbeddedFile> files_;
};

TEST_F(ResourcesTest, BitmapsOfEveryDepthDecodeToTheirColours) {
  for (int number : {300, 301, 302}) {
    HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(number));
    ASSERT_NE(bitmap, nullptr) << number;
    BITMAP record{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof(BITMAP), &record), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(record.bmWidth, 5);
    EXPECT_EQ(record.bmHeight, 3);
    EXPECT_EQ(record.bmBitsPixel, 32);  // the screen's format, whatever the file's depth
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        // The file's rows are bottom-up, so a match with y counted from the top also proves that
        // the rows were turned round.
        ASSERT_EQ(PixelOf(bitmap, x, y), kPalette[Pattern(x, y)].Word())
            << number << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(ResourcesTest, MissingHiddenAndBrokenBitmapsGiveNull) {
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(999)), nullptr);
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(303)), nullptr);
  EXPECT_EQ(LoadBitmapW(nullptr, L"300"), nullptr);  // by name: this program has none

  // The files are still in the set; only their numbers are hidden. 301 shows that the others are
  // not affected.
  Use({300, 302});
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(300)), nullptr);
  EXPECT_NE(LoadBitmapW(nullptr, MAKEINTRESOURCEW(301)), nullptr);
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(302)), nullptr);
}

TEST_F(ResourcesTest, StringsLoadIntoTheBuffer) {
  wchar_t buffer[100];
  EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 100), 9);
  EXPECT_STREQ(buffer, L"Q0_VER120");
  EXPECT_EQ(LoadStringW(nullptr, 2, buffer, 100), 9);  // a CR before the LF is not text
  EXPECT_STREQ(buffer, L"Q0_VER120");
  // The count is in characters, not bytes: the 11 bytes of UTF-8 in the file become 7.
  EXPECT_EQ(LoadStringW(nullptr, 7, buffer, 100), 7);
  EXPECT_STREQ(buffer, L"Gr\u00FC\u00DFe \u20AC");
  // Truncated to the buffer and terminated.
  EXPECT_EQ(LoadStringW(nullptr, 104, buffer, 4), 3);
  EXPECT_STREQ(buffer, L"Too");
  // An absent string gives 0 and also empties the buffer, so the "Too" from the call before is
  // gone.
  EXPECT_EQ(LoadStringW(nullptr, 5, buffer, 100), 0);
  EXPECT_STREQ(buffer, L"");
}

TEST_F(ResourcesTest, AcceleratorTablesHoldVirtualKeyEntries) {
  auto* table =
      reinterpret_cast<AcceleratorTable*>(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(2)));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->entries.size(), 3u);  // the two malformed lines are skipped
  struct Expected {
    BYTE flags;
    WORD key;
    WORD command;
  };
  // The key column is read in two ways: 0x70 is a key code, while a lone 5 is the character '5'
  // and not the number five.
  const Expected expected[] = {{FVIRTKEY | FCONTROL, 'A', 40001},
                               {FVIRTKEY | FCONTROL | FSHIFT, 0x70, 40002},
                               {FVIRTKEY, '5', 40003}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(table->entries[i].fVirt, expected[i].flags) << i;
    EXPECT_EQ(table->entries[i].key, expected[i].key) << i;
    EXPECT_EQ(table->entries[i].cmd, expected[i].command) << i;
  }
  auto* other =
      reinterpret_cast<AcceleratorTable*>(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(3)));
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->entries.size(), 1u);
  EXPECT_EQ(other->entries[0].fVirt, FVIRTKEY | FALT);
  // The file has a small q, but virtual key codes for letters are those of the capitals.
  EXPECT_EQ(other->entries[0].key, 'Q');
  EXPECT_EQ(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(4)), nullptr);
}

TEST_F(ResourcesTest, HandlesStayValidWhenTheSetChanges) {
  HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(2));
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(101));
  ASSERT_NE(icon, nullptr);
  // An empty set takes the place of the old one, so new loads fail from here on.
  host::SetResources({});
  EXPECT_EQ(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(2)), nullptr);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(101)), nullptr);
  // What was handed out before still reads.
  EXPECT_EQ(reinterpret_cast<AcceleratorTable*>(table)->entries.size(), 3u);
}

TEST_F(ResourcesTest, IconAndArrowCursor) {
  EXPECT_NE(LoadIconW(nullptr, MAKEINTRESOURCEW(101)), nullptr);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(102)), nullptr);
  EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(32513)), nullptr);
}

using PanelResourcesTest = GdiFixture;

TEST_F(PanelResourcesTest, TheProgramsOwnBitmapsLoadAtTheirSizes) {
  // Replaces the made-up resources with the panel's own. A bitmap exported again at another size
  // fails here.
  host::SetResources(PanelResourceFiles());
  struct Size {
    int number, width, height;
  };
  const Size sizes[] = {{218, 800, 480}, {216, 800, 480}, {191, 64, 12}, {190, 64, 12},
                        {192, 64, 12},   {194, 64, 12},   {212, 72, 28}, {211, 52, 29},
                        {210, 73, 42},   {213, 800, 480}, {214, 46, 10}, {217, 330, 106},
                        {189, 632, 210}};
  for (const Size& size : sizes) {
    HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(size.number));
    ASSERT_NE(bitmap, nullptr) << size.number;
    BITMAP record{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof(BITMAP), &record), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(record.bmWidth, size.width) << size.number;
    EXPECT_EQ(record.bmHeight, size.height) << size.number;
  }
  wchar_t title[100];
  EXPECT_EQ(LoadStringW(nullptr, 1, title, 100), 9);
  EXPECT_NE(LoadIconW(nullptr, MAKEINTRESOURCEW(101)), nullptr);
  EXPECT_NE(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(2)), nullptr);
}

}  // namespace
