// The ping series: small HTTP GET probes against a test server, each timed from the
// moment its request is about to be sent to the arrival of the whole answer.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>

#include "sdk/platform/state_holder.h"
#include "sdk/records/pings_result.h"
#include "sdk/records/quorvex_server.h"
#include "sdk/records/speedtest_state.h"

namespace com::quorvex::qvxsdk {

/// Probes `server.url` `count` times, one after another, on one ping client, and returns
/// every sample (-1 for a failed probe: no probe failure, not even a cancellation of the
/// calling task, ends the series), the smallest positive sample (-1 when none) and, with
/// `publishJitter`, the running jitter. Outside loss mode, once a probe has failed by
/// the ping client's time limit, the series sends no further request: each remaining
/// probe fails with that same failure (a -1, with its usual debug line).
///
/// With a `state`: `publishPing` publishes each successful sample as `ping`, then
/// `publishJitter` the new jitter as `jitter`. With `debug`: a start line, a line per
/// probe and the samples at the end.
///
/// `lossMode` (the loss probe; needs `state`): after each probe its sample is set on
/// `lossCounter` (when given), and while the stage is the download stage the series
/// repeats as a nested series of `count` probes with the flags cleared, each with its
/// own start line; the samples lines of all repetitions come at the end, innermost
/// first. Repetitions run one after another: each one's client is closed right after
/// its probe, and the memory held does not grow with their number (the samples of
/// repetitions are kept for the debug lines only, up to a cap). A repetition stops after
/// a probe that failed by the cancellation of the calling task.
asio::awaitable<PingsResult> sendPings(QuorvexServer server, int32_t count,
                                       std::shared_ptr<StateHolder<SpeedtestState>> state,
                                       bool publishPing, bool publishJitter, bool lossMode,
                                       std::shared_ptr<QueuedHolder<int32_t>> lossCounter,
                                       bool debug);

}  // namespace com::quorvex::qvxsdk
