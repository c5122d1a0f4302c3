// The cells that the main task shares with the state renderer during a test run. All of
// them are touched on the event loop only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "sdk/platform/runtime.h"

struct RunCells {
  /// The test task, once the main task has started it.
  std::shared_ptr<std::optional<com::quorvex::qvxsdk::Job>> testJob =
      std::make_shared<std::optional<com::quorvex::qvxsdk::Job>>();
  /// The stage of the last value rendered in console mode.
  std::shared_ptr<int32_t> lastStage = std::make_shared<int32_t>(0);
  /// The renderer's own task, stored by its starter before its first wait.
  std::shared_ptr<std::optional<com::quorvex::qvxsdk::Job>> renderer =
      std::make_shared<std::optional<com::quorvex::qvxsdk::Job>>();
};

/// Ends a test run: cancels the test task when there is one, then the renderer. Both end
/// at their next wait; calling it again does no harm.
inline void stopRun(const RunCells& cells) {
  if (*cells.testJob) (*cells.testJob)->cancel();
  if (*cells.renderer) (*cells.renderer)->cancel();
}
