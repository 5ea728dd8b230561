// The operator's journal of the link: one line per change of state, never one per tick or
// per retry, however long a state lasts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link_fixture.h"
#include "platform/system/journal.h"
#include "support/case_names.h"

namespace {

using ::testing::ElementsAre;

constexpr char kNoSignatureOnDsk1[] =
    "panel: DSK1: (/dev/sdx) has no box signature in sector 597; passed over";
constexpr char kWaiting[] = "panel: waiting for the box on DSK1: to DSK5:";
constexpr char kFoundOnDsk2[] = "panel: box found on DSK2: (/dev/sdy), version 2";
constexpr char kLost[] = "panel: box lost; looking for it on DSK1: to DSK5:";
constexpr char kNothingAfterAMinute[] =
    "panel: no box after a minute: none of /dev/sdx, /dev/sdy exists or can be opened (no box "
    "plugged in, or not recognised)";

class LinkJournalTest : public LinkFixture {
 protected:
  void SetUp() override {
    SetDeviceDescription(1, "/dev/sdx");
    SetDeviceDescription(2, "/dev/sdy");
  }
};

TEST_F(LinkJournalTest, EachChangeOfTheLinkIsOneLine) {
  auto other = AddDevice(1, "NOTABOX0001");
  auto box = AddDevice(2, "VARDELO0002");
  box->opens_to_refuse = 3;  // the box appears at the fourth pass

  Start();
  EXPECT_THAT(journal_lines_.Lines(), ElementsAre(kNoSignatureOnDsk1, kWaiting, kFoundOnDsk2));

  // A minute of polling says nothing.
  host::RunFor(60'000);
  EXPECT_THAT(journal_lines_.Lines(), ElementsAre(kNoSignatureOnDsk1, kWaiting, kFoundOnDsk2));

  // The box and the other device go away: one line however many reconnect passes follow.
  box->present = false;
  box->reads_to_fail = 1;
  other->present = false;
  host::RunFor(60'000);
  EXPECT_EQ(app_->link.LinkUp, 0);
  EXPECT_GT(app_->link.DiscoveryFailures, 31u);
  EXPECT_THAT(journal_lines_.Lines(),
              ElementsAre(kNoSignatureOnDsk1, kWaiting, kFoundOnDsk2, kLost));

  // The other device comes back, still without the signature: said again, once.
  other->present = true;
  host::RunFor(10'000);
  // Then the box.
  box->present = true;
  host::RunFor(60'000);
  EXPECT_EQ(app_->link.LinkUp, 1);
  EXPECT_THAT(journal_lines_.Lines(), ElementsAre(kNoSignatureOnDsk1, kWaiting, kFoundOnDsk2, kLost,
                                                  kNoSignatureOnDsk1, kFoundOnDsk2));
}

// Discovery passes run every 200 ms from the start; the pass at 60.2 s is the first after
// more than a minute.
struct LongWaitCase {
  const char* name;
  int passes_without_box;
  std::vector<std::string> lines;
};

class LinkJournalLongWaitTest : public LinkJournalTest,
                                public ::testing::WithParamInterface<LongWaitCase> {};

TEST_P(LinkJournalLongWaitTest, AMinuteWithNoDeviceToOpenIsSaidOnce) {
  auto box = AddDevice(2, "VARDELO0002");
  box->opens_to_refuse = GetParam().passes_without_box;
  Start();
  EXPECT_EQ(journal_lines_.Lines(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, LinkJournalLongWaitTest,
    ::testing::Values(
        LongWaitCase{"AMinute", 301, {kWaiting, kFoundOnDsk2}},
        LongWaitCase{"MoreThanAMinute", 302, {kWaiting, kNothingAfterAMinute, kFoundOnDsk2}},
        LongWaitCase{"TenMinutes", 3000, {kWaiting, kNothingAfterAMinute, kFoundOnDsk2}}),
    NameMember());

// A device that opens is named by its own line: the minute's line is only for none at all,
// and comes again once none opens again.
TEST_F(LinkJournalTest, AfterAMinuteADeviceThatOpensEndsTheLongWait) {
  auto other = AddDevice(1, "NOTABOX0001");
  other->opens_to_refuse = 400;  // appears at 80 s
  auto box = AddDevice(2, "VARDELO0002");
  box->opens_to_refuse = 600;  // at 120 s
  Start();
  EXPECT_THAT(journal_lines_.Lines(), ElementsAre(kWaiting, kNothingAfterAMinute,
                                                  kNoSignatureOnDsk1, kWaiting, kFoundOnDsk2));
}

// A transfer that fails once while the box stays is retried silently: the box is found again
// at the first pass, so its state never changed.
TEST_F(LinkJournalTest, AFailedTransferThatReconnectsAtOnceSaysNothing) {
  auto box = AddDevice(2, "VARDELO0001");
  Start();
  for (int i = 0; i < 20; ++i) {
    box->reads_to_fail = 1;
    host::RunFor(2'000);
  }
  EXPECT_EQ(app_->link.LinkUp, 1);
  EXPECT_THAT(journal_lines_.Lines(),
              ElementsAre("panel: box found on DSK2: (/dev/sdy), version 1"));
}

}  // namespace
