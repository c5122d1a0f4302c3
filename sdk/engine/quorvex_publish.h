// Publishing changes of the engine's test state. Every change is a compare-and-set loop
// on a copy of the current value that replaces only the named fields; a failure is
// published as stage -1 with its error, every other field kept.
#pragma once

#include "sdk/platform/state_holder.h"
#include "sdk/records/quorvex_error.h"
#include "sdk/records/speedtest_state.h"

namespace com::quorvex::qvxsdk {

/// Applies `change` to a copy of the current state and stores it by compare-and-set,
/// retrying on a fresh copy when another update came in between.
template <class Change>
void publish(StateHolder<SpeedtestState>& state, Change change) {
  state.update([&change](const SpeedtestState& current) {
    SpeedtestState next = current;
    change(next);
    return next;
  });
}

/// Stage -1 with `error`, whatever the current stage.
void publishError(StateHolder<SpeedtestState>& state, QuorvexError error);

}  // namespace com::quorvex::qvxsdk
