/*
 * Runs discovery and reconnection against fake block devices numbered like the DSK names, with
 * `app_->link` holding the outcome. The devices record opens, refusals, reads and closes in a
 * shared journal, from which the tests check order, counts and timing. A pass goes up the device
 * numbers, reads sector 597 of what it can open, and keeps the first device whose signature
 * matches. Reconnection closes an open box, then repeats such passes with waits between them until
 * one succeeds or the failure count reaches its limit.
 */
#include "link/box_discovery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/link_fixture.h"
#include "support/case_names.h"

namespace {

using DiscoveryTest = LinkFixture;

// Devices 1 and 2 refuse to open, so they must not be read either. Devices 4 and 5 also carry a
// valid signature: only stopping at the first match leaves them untouched.
TEST_F(DiscoveryTest, BoxOnDsk3IsKeptOpenAndLaterNamesAreNotTried) {
  auto dsk1 = AddDevice(1);
  dsk1->present = false;
  auto dsk2 = AddDevice(2);
  dsk2->present = false;
  auto dsk3 = AddDevice(3, "VARDELO0001");
  auto dsk4 = AddDevice(4, "VARDELO0001");
  auto dsk5 = AddDevice(5, "VARDELO0001");

  DiscoverBox(app_->link);

  EXPECT_EQ(app_->link.LinkUp, 1);
  EXPECT_NE(app_->link.BoxHandle, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(dsk3->IsOpen());
  EXPECT_EQ(dsk1->Count(DeviceEvent::kOpenRefused), 1);
  EXPECT_EQ(dsk2->Count(DeviceEvent::kOpenRefused), 1);
  EXPECT_EQ(dsk1->Count(DeviceEvent::kRead) + dsk2->Count(DeviceEvent::kRead), 0);
  EXPECT_EQ(journal_->size(), 4u);  // two refused opens, the open and the signature read
  EXPECT_EQ(dsk4->Count(DeviceEvent::kOpen) + dsk4->Count(DeviceEvent::kOpenRefused), 0);
  EXPECT_EQ(dsk5->Count(DeviceEvent::kOpen) + dsk5->Count(DeviceEvent::kOpenRefused), 0);
  EXPECT_EQ(app_->link.BoxVersion, 0);
  // The transfer of the signature: one sector at 597.
  ASSERT_EQ(Events(DeviceEvent::kRead).size(), 1u);
  EXPECT_EQ(Events(DeviceEvent::kRead)[0].start, 597u);
  EXPECT_EQ(Events(DeviceEvent::kRead)[0].count, 1u);
}

// The two boxes have different signatures, so BoxVersion also tells which one was taken: 0002
// gives 1, while 0001 on device 4 would give 0.
TEST_F(DiscoveryTest, LowerDeviceNumberWinsAmongTwoBoxes) {
  auto dsk2 = AddDevice(2, "VARDELO0002");
  auto dsk4 = AddDevice(4, "VARDELO0001");

  DiscoverBox(app_->link);

  EXPECT_EQ(app_->link.LinkUp, 1);
  EXPECT_TRUE(dsk2->IsOpen());
  EXPECT_EQ(app_->link.BoxVersion, 1);
  EXPECT_EQ(dsk4->Count(DeviceEvent::kOpen), 0);
}

TEST_F(DiscoveryTest, RejectedDeviceIsClosedBeforeTheNextNameIsTried) {
  auto dsk1 = AddDevice(1, "SOMETHING ELSE");
  auto dsk2 = AddDevice(2, "VARDELO0001");

  DiscoverBox(app_->link);

  ASSERT_EQ(journal_->size(), 5u);
  const DeviceEvent::Kind kinds[] = {DeviceEvent::kOpen, DeviceEvent::kRead, DeviceEvent::kClose,
                                     DeviceEvent::kOpen, DeviceEvent::kRead};
  // Read together with `kinds`: device 1 is opened, read and closed before device 2 is opened and
  // read. Device 2 gets no close because it is the box that was found.
  const int numbers[] = {1, 1, 1, 2, 2};
  for (std::size_t i = 0; i < journal_->size(); ++i) {
    EXPECT_EQ((*journal_)[i].kind, kinds[i]) << "event " << i;
    EXPECT_EQ((*journal_)[i].number, numbers[i]) << "event " << i;
  }
  EXPECT_FALSE(dsk1->IsOpen());
  EXPECT_TRUE(dsk2->IsOpen());
  EXPECT_EQ(app_->link.LinkUp, 1);
}

TEST_F(DiscoveryTest, PassWithoutBoxLeavesNoHandleAndNothingOpen) {
  auto dsk1 = AddDevice(1, "VARDELO0003");
  auto dsk5 = AddDevice(5);
  // Starts as if the link were up, so the 0 expected below must have been written by the failed
  // pass.
  app_->link.LinkUp = 1;

  DiscoverBox(app_->link);

  EXPECT_EQ(app_->link.LinkUp, 0);
  EXPECT_EQ(app_->link.BoxHandle, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(dsk1->IsOpen());
  EXPECT_FALSE(dsk5->IsOpen());
  EXPECT_EQ(dsk5->Count(DeviceEvent::kClose), 1);
}

TEST_F(DiscoveryTest, FailedSignatureReadIsRejected) {
  auto dsk1 = AddDevice(1, "VARDELO0001");
  // The signature on device 1 is valid, so only the failed read can reject it. The search must
  // then go on to device 2, whose version 1 differs from the 0 that device 1 would give.
  dsk1->reads_to_fail = 1;
  auto dsk2 = AddDevice(2, "VARDELO0002");

  DiscoverBox(app_->link);

  EXPECT_FALSE(dsk1->IsOpen());
  EXPECT_EQ(dsk1->Count(DeviceEvent::kClose), 1);
  EXPECT_TRUE(dsk2->IsOpen());
  EXPECT_EQ(app_->link.BoxVersion, 1);
}

struct SignatureCase {
  std::string bytes;  // sector 597 from byte 0
  int link_up;
  // Expected BoxVersion: 0 or 1 on a match, or the preset 7 where a rejected signature must leave
  // the field alone.
  int version;
};

class SignatureTest : public LinkFixture, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(SignatureTest, ExactElevenCharacterSignature) {
  const SignatureCase& c = GetParam();
  auto dsk1 = AddDevice(1);
  // Copies by the string's size, not up to a zero byte, so signatures with zeros inside reach the
  // sector whole.
  std::memcpy(dsk1->Sector(597), c.bytes.data(), c.bytes.size());
  app_->link.BoxVersion = 7;  // shows whether a match set it

  DiscoverBox(app_->link);

  EXPECT_EQ(app_->link.LinkUp, c.link_up);
  EXPECT_EQ(dsk1->IsOpen(), c.link_up == 1);
  EXPECT_EQ(app_->link.BoxVersion, c.version);
}

// Only the first eleven bytes count: text after them is ignored, while a leading space, a
// lower-case letter or a changed digit rejects the box. Cases with a zero byte give their length
// explicitly, since a plain literal would end there; "VARD\0LO0001" is 4 + 1 + 6 = 11 bytes.
INSTANTIATE_TEST_SUITE_P(
    Variants, SignatureTest,
    ::testing::Values(SignatureCase{"VARDELO0001", 1, 0}, SignatureCase{"VARDELO0002", 1, 1},
                      SignatureCase{"VARDELO0002 and any bytes after it", 1, 1},
                      SignatureCase{std::string("VARDELO0001\xff\x00\x01", 14), 1, 0},
                      SignatureCase{"VARDELO0003", 0, 7}, SignatureCase{"VARDELO0000", 0, 7},
                      SignatureCase{"vardelo0001", 0, 7}, SignatureCase{"VARDELo0002", 0, 7},
                      SignatureCase{std::string("VARDELO000\0", 11), 0, 7},
                      SignatureCase{std::string("VARD\0LO0001", 11), 0, 7},
                      SignatureCase{"VARDELO001", 0, 7}, SignatureCase{" VARDELO0001", 0, 7}),
    [](const testing::TestParamInfo<SignatureCase>& info) {
      // The index keeps the test names unique even when two signatures reduce to the same text.
      return std::to_string(info.index) + "_" + CaseNameFrom(info.param.bytes);
    });

using ReconnectTest = LinkFixture;

// Starting at or above the limit still gives the box one chance: a wait, a pass and a second wait,
// 2 * 200 = 400 ms. The failed pass is counted too, so 31 becomes 32 and 40 becomes 41.
TEST_F(ReconnectTest, AtThirtyOneFailuresMakesOnePassWithTwoWaits) {
  auto dsk1 = AddDevice(1);
  dsk1->present = false;
  for (std::uint32_t failures : {31u, 40u}) {
    app_->link.DiscoveryFailures = failures;
    // The refusals add up over both rounds of the loop, so each round is measured from its own
    // starting count.
    int passes_before = dsk1->Count(DeviceEvent::kOpenRefused);
    std::int64_t start = host::NowMs();

    ReconnectBox(app_->link);

    EXPECT_EQ(dsk1->Count(DeviceEvent::kOpenRefused) - passes_before, 1);
    EXPECT_EQ(host::NowMs() - start, 400);
    EXPECT_EQ(app_->link.DiscoveryFailures, failures + 1);
    EXPECT_EQ(app_->link.LinkUp, 0);
    EXPECT_EQ(app_->link.BoxHandle, INVALID_HANDLE_VALUE);
  }
}

TEST_F(ReconnectTest, BoxBackAfterThreeFailedPasses) {
  auto dsk2 = AddDevice(2, "VARDELO0002");
  dsk2->opens_to_refuse = 3;
  std::int64_t start = host::NowMs();

  ReconnectBox(app_->link);

  EXPECT_EQ(dsk2->Count(DeviceEvent::kOpenRefused) + dsk2->Count(DeviceEvent::kOpen), 4);
  // The successful fourth pass neither adds to the failure count nor resets it.
  EXPECT_EQ(app_->link.DiscoveryFailures, 3u);
  EXPECT_EQ(app_->link.LinkUp, 1);
  EXPECT_TRUE(dsk2->IsOpen());
  EXPECT_EQ(host::NowMs() - start, 200 + 4 * 200);  // also waits after the good pass
}

TEST_F(ReconnectTest, GivesUpAtThirtyOneFailedPasses) {
  // With no device added every pass fails: 29 becomes 30, then 31, where the loop stops.
  app_->link.DiscoveryFailures = 29;

  ReconnectBox(app_->link);

  EXPECT_EQ(app_->link.DiscoveryFailures, 31u);
  EXPECT_EQ(app_->link.LinkUp, 0);
}

TEST_F(ReconnectTest, ClosesTheOpenBoxFirst) {
  auto dsk1 = AddDevice(1, "VARDELO0001");
  DiscoverBox(app_->link);
  ASSERT_TRUE(dsk1->IsOpen());
  // Drops the events of the first discovery, so the journal must begin with the close made by
  // ReconnectBox.
  journal_->clear();

  ReconnectBox(app_->link);

  ASSERT_GE(journal_->size(), 2u);
  EXPECT_EQ((*journal_)[0].kind, DeviceEvent::kClose);
  EXPECT_EQ((*journal_)[1].kind, DeviceEvent::kOpen);
  // The first 200 ms wait lies between closing the old handle and trying to open the device again.
  EXPECT_EQ((*journal_)[1].time_ms - (*journal_)[0].time_ms, 200);
  EXPECT_EQ(app_->link.LinkUp, 1);
  EXPECT_EQ(app_->link.DiscoveryFailures, 0u);
}

}  // namespace
