// The program's options: good ones are taken, bad ones get a clear message.

#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Puts the program name in front, as main's argument array has it, so that parsing starts at the
// first real option. The vector is a copy, so the insertion leaves the caller's list alone. No
// null pointer follows the last argument: the parser has to stop at the count.
bool Parse(std::vector<const char*> args, CommandLine* line, std::string* error) {
  args.insert(args.begin(), "panel");
  return ParseCommandLine(static_cast<int>(args.size()), args.data(), line, error);
}

// All of these go through a single parse, so an option that took too few or too many values would
// upset the ones after it. --screenshot-every takes two values, the period and the path, while
// flags such as --quiet take none.
TEST(CommandLineTest, AcceptsEveryOption) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(Parse({"--headless",
                     "--quiet",
                     "--screenshot",
                     "out.png",
                     "--storage-card",
                     "/tmp/card",
                     "--dsk",
                     "1=/dev/sdb",
                     "--dsk",
                     "5=box.img",
                     "--scale",
                     "1.28",
                     "--place",
                     "centre",
                     "--exit-after",
                     "1500",
                     "--missing-bitmap",
                     "213",
                     "--sim-dsk",
                     "3",
                     "--version",
                     "--no-demo-show",
                     "--packet-log",
                     "packets.txt",
                     "--screenshot-every",
                     "3",
                     "shot.png",
                     "--fail-call",
                     "CreateThread",

                     "--navigation-window",
                     "Maps",
                     "--keys-from",
                     "keys.fifo"},
                    &line, &error))
      << error;
  EXPECT_EQ(line.screen, "headless");
  EXPECT_TRUE(line.quiet);
  EXPECT_EQ(line.screenshot_path, "out.png");
  EXPECT_EQ(line.storage_card, "/tmp/card");
  // Stops the test on a wrong count, because the lines below index the list. Repeated --dsk
  // options add up in the order given instead of replacing each other.
  ASSERT_EQ(line.devices.size(), 2u);
  EXPECT_EQ(line.devices[0].number, 1);
  EXPECT_EQ(line.devices[0].path, "/dev/sdb");
  EXPECT_EQ(line.devices[1].number, 5);
  EXPECT_DOUBLE_EQ(line.scale, 1.28);
  EXPECT_TRUE(line.centred);
  EXPECT_EQ(line.exit_after_ms, 1500);
  EXPECT_EQ(line.missing_bitmaps, std::set<int>{213});
  EXPECT_EQ(line.simulated_box_number, 3);
  // --version only sets a flag: the options that follow it in the list are still read.
  EXPECT_TRUE(line.version);
  EXPECT_FALSE(line.demo_show);
  EXPECT_EQ(line.packet_log_path, "packets.txt");
  EXPECT_EQ(line.key_feed_path, "keys.fifo");
  EXPECT_EQ(line.navigation_window, WindowQuery::Titled("Maps"));
  EXPECT_EQ(line.screenshot_period_s, 3);
  EXPECT_EQ(line.periodic_screenshot_path, "shot.png");
  EXPECT_EQ(line.failing_calls, std::set<std::string>{"CreateThread"});
}

// "fit" is stored as factor 0, which no typed number can produce because "--scale 0" is refused.
// The ends tried here, 0.5 and 4, pass, while 0.4 and 4.5 are among the rejected cases below.
TEST(CommandLineTest, ScaleTakesAnyFactorOrFit) {
  const std::pair<const char*, double> cases[] = {{"1", 1},     {"1.25", 1.25}, {"2", 2},
                                                  {"0.5", 0.5}, {"4", 4},       {"fit", 0}};
  for (const auto& [text, factor] : cases) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(Parse({"--scale", text}, &line, &error)) << text << ": " << error;
    EXPECT_DOUBLE_EQ(line.scale, factor) << text;
  }
}

// --headless and --screen write the same field, so the later one wins in either order. The second
// parse reuses the line that already holds "kmsdrm", which shows that a value from before is
// overwritten as well.
TEST(CommandLineTest, TheLastScreenChoiceCounts) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(Parse({"--headless", "--screen", "kmsdrm"}, &line, &error)) << error;
  EXPECT_EQ(line.screen, "kmsdrm");
  ASSERT_TRUE(Parse({"--screen", "x11", "--headless"}, &line, &error)) << error;
  EXPECT_EQ(line.screen, "headless");
}

// Parses the program name alone, so what is checked is what CommandLine holds when nothing was
// asked for. For the storage card only a non-empty path is required, not a particular one.
TEST(CommandLineTest, DefaultsNeedNoOption) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(Parse({}, &line, &error));
  EXPECT_EQ(line.screen, "");                          // $PANEL_SCREEN, else auto
  EXPECT_TRUE(line.periodic_screenshot_path.empty());  // no screen saved unasked
  EXPECT_FALSE(line.version);
  EXPECT_FALSE(line.quiet);
  EXPECT_TRUE(line.devices.empty());
  EXPECT_EQ(line.simulated_box_number, 2);
  EXPECT_EQ(line.scale, 1);
  EXPECT_FALSE(line.centred);
  EXPECT_TRUE(line.demo_show);
  EXPECT_TRUE(line.packet_log_path.empty());
  EXPECT_TRUE(line.key_feed_path.empty());
  EXPECT_FALSE(line.storage_card.empty());
  EXPECT_EQ(line.navigation_window, WindowQuery::Titled("Atlan"));
}

TEST(CommandLineTest, NavigationWindowByTitleClassOrAppId) {
  // The three expected parts of the query; nullopt means that the part must stay unset, so a title
  // must not also turn up as a class name.
  struct Case {
    const char* text;
    std::optional<std::string> title, class_name, app_id;
  };
  // Only a known prefix at the very start selects the kind, and only one is taken off:
  // "title=class=odd" gives the title "class=odd", the way to ask for a title that itself begins
  // like a prefix. An equals sign elsewhere, as in "Karte = Navi", is part of the title.
  const Case cases[] = {
      {"Navit", "Navit", std::nullopt, std::nullopt},
      {"class=Navit", std::nullopt, "Navit", std::nullopt},
      {"app-id=org.navit.Navit", std::nullopt, std::nullopt, "org.navit.Navit"},
      {"title=class=odd", "class=odd", std::nullopt, std::nullopt},
      {"Karte = Navi", "Karte = Navi", std::nullopt, std::nullopt},
      {"Class=Navit", "Class=Navit", std::nullopt, std::nullopt},  // prefixes are lower case
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(Parse({"--navigation-window", c.text}, &line, &error)) << c.text << ": " << error;
    EXPECT_EQ(line.navigation_window.title, c.title) << c.text;
    EXPECT_EQ(line.navigation_window.class_name, c.class_name) << c.text;
    EXPECT_EQ(line.navigation_window.app_id, c.app_id) << c.text;
  }
  // The last one given counts.
  CommandLine line;
  std::string error;
  // The two queries are of different kinds, so the later one has to replace the earlier one whole,
  // not add a title to the class "A".
  ASSERT_TRUE(Parse({"--navigation-window", "class=A", "--navigation-window", "B"}, &line, &error));
  EXPECT_EQ(line.navigation_window, WindowQuery::Titled("B"));
}

TEST(CommandLineTest, RejectsBadOptionsWithAMessage) {
  // Values are refused when missing, out of range or followed by stray text: "1.28x" and "1,28"
  // both begin with a valid number. "nan" needs care in a range check, since it compares false
  // with either limit. A prefix with nothing after it counts as an empty name. --fail-call takes
  // only certain names: CreateThread passes above, CreateFileW does not. Each list needs at least
  // one entry, as args[0] labels the failures.
  const std::vector<std::vector<const char*>> cases = {
      {"--frobnicate"},
      {"--dsk"},
      {"--dsk", "6=/dev/sdb"},
      {"--dsk", "/dev/sdb"},
      {"--dsk", "1="},
      {"--scale", "0"},
      {"--scale", "two"},
      {"--exit-after", "-5"},
      {"--scale", "0.4"},
      {"--scale", "4.5"},
      {"--scale", "1,28"},
      {"--scale", "nan"},
      {"--scale", "1.28x"},
      {"--place", "middle"},
      {"--sim-dsk", "9"},
      {"--missing-bitmap", "x"},
      {"--screenshot"},
      {"--packet-log"},
      {"--screen"},
      {"--screenshot-every", "3"},
      {"--screenshot-every", "0", "a.png"},
      {"--screenshot-every", "x", "a.png"},
      {"--fail-call"},
      {"--fail-call", "CreateFileW"},
      {"--navigation-window"},
      {"--navigation-window", ""},
      {"--navigation-window", "class="},
      {"--navigation-window", "app-id="},
      {"--navigation-window", "title="},
  };
  for (const auto& args : cases) {
    // Fresh for each case, so a message left by the case before cannot satisfy the check that the
    // error is not empty.
    CommandLine line;
    std::string error;
    EXPECT_FALSE(Parse(args, &line, &error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

TEST(CommandLineTest, HelpListsTheOptionsAndTheDemoKeys) {
  const std::string usage = UsageText();
  // Each word is looked for anywhere in the text, so the help can be reordered or reworded as long
  // as these stay in it.
  for (const char* word : {"--headless", "--version", "--dsk", "--storage-card", "--screen",
                           "kmsdrm", "wayland", "PANEL_SCREEN", "--screenshot-every",
                           "--navigation-window", "class=", "app-id=", "0x53", "0x81", "0x37"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
}

}  // namespace
