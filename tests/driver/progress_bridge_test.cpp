/*
 * Drives the progress functions against a user interface that records each dialog call as a line
 * of text, then compares the lines and the record's fields. The first report creates and fills the
 * dialog, later ones only update it and ask about cancelling, and teardown, finish or the record's
 * destructor closes it. Each test declares the interface before the record, so the record is
 * destroyed first, while the interface it tears down through still exists.
 */
#include "driver/progress_bridge.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/recording_ui.h"

namespace {

using ::testing::ElementsAre;
using testing_support::RecordingUserInterface;

// Fills the caller's own record and returns it, so the call can stand inside ReportProgress. The
// other lines stay empty and therefore cause no dialog calls.
ProgressRecord& Prepare(ProgressRecord& record, int animation) {
  record.animation = animation;
  record.title = CCWideString::FromUTF8("Sky Lands");
  record.line1 = CCWideString::FromUTF8("Removing Sky Lands");
  return record;
}

TEST(ProgressBridgeTest, TheFirstReportCreatesTheDialog) {
  RecordingUserInterface ui;
  ProgressRecord record;
  Prepare(record, 164);
  EXPECT_EQ(ReportProgress(record, 0, 100), 0);
  // Both amounts exceed 32 bits: cut to that width, 5000000000 would arrive as 705032704. The 7
  // and 8 show up in none of the recorded calls.
  EXPECT_EQ(ProgressCallback(5000000000ull, 10000000000ull, 7, 8, &record), 0);
  EXPECT_EQ(record.done, 5000000000ull);
  EXPECT_EQ(record.total, 10000000000ull);
  EXPECT_NE(record.animation_library, nullptr);
  TeardownProgress(record);
  EXPECT_EQ(record.dialog, nullptr);
  EXPECT_EQ(record.animation_library, nullptr);
  EXPECT_THAT(ui.dialog_calls,
              ElementsAre("create", "animation library set 164", "title Sky Lands",
                          "line 1 Removing Sky Lands", "start auto", "progress 0/100", "cancelled? no",
                          "progress 5000000000/10000000000", "cancelled? no", "stop", "destroy"));
}

TEST(ProgressBridgeTest, LinesAreSetInOrderAndEmptyOnesAreLeftOut) {
  RecordingUserInterface ui;
  ProgressRecord record;
  record.line2 = CCWideString::FromUTF8("second");
  record.line1_second = CCWideString::FromUTF8("replaces line 1");
  ReportProgress(record, 1, 2);
  // Animation 0 loads no library and sets no animation; no title.
  EXPECT_THAT(ui.dialog_calls, ElementsAre("create", "line 2 second", "line 1 replaces line 1", "start auto",
                                           "progress 1/2", "cancelled? no"));
  EXPECT_EQ(record.animation_library, nullptr);
}

// The answer 2 means cancelled and 0 means go on. Both entry points give the same answer, and the
// single creation attempt shows that cancelled reports keep using the existing dialog.
TEST(ProgressBridgeTest, CancelMakesEveryLaterReportAnswerTwo) {
  RecordingUserInterface ui;
  ProgressRecord record;
  Prepare(record, 170);
  EXPECT_EQ(ReportProgress(record, 0, 100), 0);
  ui.cancelled = true;
  EXPECT_EQ(ProgressCallback(10, 100, 0, 0, &record), 2);
  EXPECT_EQ(ProgressCallback(20, 100, 0, 0, &record), 2);
  EXPECT_EQ(ReportProgress(record, 30, 100), 2);
  EXPECT_NE(record.dialog, nullptr);  // the dialog stays until teardown
  EXPECT_EQ(ui.creation_attempts, 1);
}

// Teardown clears the dialog pointer, so a repeated call finds nothing to close; "stop" and
// "destroy" must each be recorded once.
TEST(ProgressBridgeTest, TeardownWithoutReportOrTwiceIsHarmless) {
  RecordingUserInterface ui;
  {
    ProgressRecord record;
    TeardownProgress(record);
    EXPECT_TRUE(ui.dialog_calls.empty());
    ReportProgress(Prepare(record, 164), 0, 100);
    TeardownProgress(record);
    TeardownProgress(record);
  }  // and the destructor, a third time
  EXPECT_EQ(std::count(ui.dialog_calls.begin(), ui.dialog_calls.end(), "stop"), 1);
  EXPECT_EQ(std::count(ui.dialog_calls.begin(), ui.dialog_calls.end(), "destroy"), 1);
}

TEST(ProgressBridgeTest, TheRecordsDestructionTearsDown) {
  RecordingUserInterface ui;
  {
    // The inner scope ends the record while the interface is still there to be read.
    ProgressRecord record;
    ReportProgress(Prepare(record, 164), 0, 100);
  }
  EXPECT_THAT(std::vector<std::string>(ui.dialog_calls.end() - 2, ui.dialog_calls.end()),
              ElementsAre("stop", "destroy"));
}

TEST(ProgressBridgeTest, AFailedCreationDropsTheReportAndTheNextOneRetries) {
  RecordingUserInterface ui;
  // Attempts one and two fail and the third succeeds, so the first two reports answer 0 although
  // cancelled is already set, and the third answers 2.
  ui.failing_creations = 2;
  ui.cancelled = true;  // not asked while there is no dialog
  ProgressRecord record;
  Prepare(record, 164);
  EXPECT_EQ(ReportProgress(record, 0, 100), 0);
  EXPECT_EQ(ProgressCallback(1, 100, 0, 0, &record), 0);
  EXPECT_EQ(record.done, 0u);  // dropped reports store nothing
  EXPECT_EQ(record.animation_library, nullptr);
  EXPECT_EQ(ProgressCallback(2, 100, 0, 0, &record), 2);
  EXPECT_EQ(record.done, 2u);
  // The title, animation and line are set only once a dialog exists, so the failed attempts leave
  // nothing but their own entries.
  EXPECT_THAT(
      ui.dialog_calls,
      ElementsAre("create failed", "create failed", "create", "animation library set 164", "title Sky Lands",
                  "line 1 Removing Sky Lands", "start auto", "progress 2/100", "cancelled? yes"));
  TeardownProgress(record);
  // A report after teardown creates a new dialog.
  ProgressCallback(3, 100, 0, 0, &record);
  // Two failures, one success and the new dialog after teardown make four attempts.
  EXPECT_EQ(ui.creation_attempts, 4);
}

TEST(ProgressBridgeTest, FinishTellsTheOutcomeThenTearsDown) {
  RecordingUserInterface ui;
  ProgressRecord record;
  FinishProgress(record, 5);  // no dialog: nothing to tell
  EXPECT_TRUE(ui.dialog_calls.empty());
  ReportProgress(Prepare(record, 164), 0, 100);
  // The outcome has to be told before "stop", while the dialog still exists. The 5 passed earlier,
  // without a dialog, was recorded nowhere.
  FinishProgress(record, 1223);
  EXPECT_EQ(record.dialog, nullptr);
  EXPECT_EQ(record.animation_library, nullptr);
  EXPECT_THAT(std::vector<std::string>(ui.dialog_calls.end() - 3, ui.dialog_calls.end()),
              ElementsAre("outcome 1223", "stop", "destroy"));
}

// Without a record there is nowhere to keep a dialog, so the callback answers 0 and makes no
// dialog call.
TEST(ProgressBridgeTest, TheCallbackWithoutUserDataAnswersContinue) {
  RecordingUserInterface ui;
  EXPECT_EQ(ProgressCallback(1, 2, 0, 0, nullptr), 0);
  EXPECT_TRUE(ui.dialog_calls.empty());
}

}  // namespace
