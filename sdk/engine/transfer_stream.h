// The measuring streams of the transfer phases: one chunk request after another against
// the test server for as long as the test stays in the stream's own stage, each chunk
// sized from how long the one before took, every moved body byte added to the phase's
// byte counter. A stream fails the test (stage -1) only while its own stage is current;
// otherwise it ends quietly. Nothing is passed to the caller.
#pragma once

#include <asio/awaitable.hpp>

#include <memory>
#include <string>

#include "sdk/platform/state_holder.h"
#include "sdk/records/quorvex_server.h"
#include "sdk/records/speedtest_state.h"

namespace com::quorvex::qvxsdk {

/// GETs `server.garbage` with "?cors=true&r=<16 digits>&ckSize=<whole chunk size>" while
/// the stage is 2, starting with `chunkSize`.
asio::awaitable<void> downloadStream(std::string streamId, QuorvexServer server, double chunkSize,
                                     std::shared_ptr<StateHolder<SpeedtestState>> state,
                                     std::shared_ptr<ByteCounter> byteCounter, bool debug);

/// POSTs chunkSize MiB of random bytes to `server.url` with "?cors=true&r=<16 digits>"
/// while the stage is 3, starting with `chunkSize`.
asio::awaitable<void> uploadStream(std::string streamId, QuorvexServer server, double chunkSize,
                                   std::shared_ptr<StateHolder<SpeedtestState>> state,
                                   std::shared_ptr<ByteCounter> byteCounter, bool debug);

}  // namespace com::quorvex::qvxsdk
