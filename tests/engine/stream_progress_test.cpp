/*
 * Checks StreamProgress, a callable given a transfer's running byte total. It adds the growth
 * since its previous call to a shared ByteCounter. It returns whether the transfer may go on,
 * which holds only while the state's stage is the one given at construction.
 */
#include "sdk/engine/stream_progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace com::quorvex::qvxsdk {
namespace {

int32_t stageOf(const SpeedtestState& s) {
  return s.stage;
}

std::shared_ptr<StateHolder<SpeedtestState>> stateAtStage(int32_t stage) {
  SpeedtestState initial;
  initial.stage = stage;
  return std::make_shared<StateHolder<SpeedtestState>>(initial, &stageOf);
}

TEST(TransferStreamProgress, AddsOnlyWhatMovedSinceTheLastCall) {
  auto state = stateAtStage(STAGE_DOWNLOAD);
  auto counter = std::make_shared<ByteCounter>(1000);
  StreamProgress progress(state, counter, STAGE_DOWNLOAD);
  struct Step {
    int64_t total;
    int64_t added;
  } steps[] = {{4096, 4096}, {8192, 4096}, {8192, 0}, {12000, 3808}};
  int64_t expected = 1000;
  for (const auto& step : steps) {
    EXPECT_TRUE(progress(step.total, std::nullopt));
    expected += step.added;
    EXPECT_EQ(counter->value(), expected) << "total " << step.total;
    EXPECT_EQ(progress.lastTotal(), step.total);
  }
  // The next request has a callback of its own that starts again from 0.
  StreamProgress next(state, counter, STAGE_DOWNLOAD);
  // A new callback starts from 0, so its first total of 100 adds 100. The second argument does not
  // change the count.
  EXPECT_TRUE(next(100, 5000));
  EXPECT_EQ(counter->value(), expected + 100);
}

TEST(TransferStreamProgress, CancelsItsRequestOnceTheStageIsNotItsOwn) {
  const int32_t otherStages[] = {STAGE_ERROR, STAGE_UPLOAD, STAGE_SAVING};
  for (int32_t stage : otherStages) {
    auto counter = std::make_shared<ByteCounter>(0);
    StreamProgress progress(stateAtStage(stage), counter, STAGE_DOWNLOAD);
    // In another stage the call returns false, nothing is counted, and lastTotal stays 0.
    EXPECT_FALSE(progress(4096, std::nullopt)) << "stage " << stage;
    EXPECT_EQ(counter->value(), 0);
    EXPECT_EQ(progress.lastTotal(), 0);
  }
}

TEST(TransferStreamProgress, SeesAStageChangeBetweenPieces) {
  auto state = stateAtStage(STAGE_UPLOAD);
  auto counter = std::make_shared<ByteCounter>(0);
  StreamProgress progress(state, counter, STAGE_UPLOAD);
  EXPECT_TRUE(progress(65536, std::nullopt));
  SpeedtestState moved = state->value();
  moved.stage = STAGE_SAVING;
  state->set(moved);
  // Once the stage has moved, the 131072 total is refused and not counted, leaving 65536.
  EXPECT_FALSE(progress(131072, std::nullopt));
  EXPECT_EQ(counter->value(), 65536);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
