/*
 * Publishes a failure as stage -1 with its error, keeping every other field through publish.
 */
#include "sdk/engine/quorvex_publish.h"

#include <utility>

namespace com::quorvex::qvxsdk {

void publishError(StateHolder<SpeedtestState>& state, QuorvexError error) {
  publish(state, [&error](SpeedtestState& next) {
    next.stage = STAGE_ERROR;
    next.error = error;
  });
}

}  // namespace com::quorvex::qvxsdk
