// Helpers shared by the tests of the engine's calls: a wall clock that follows a script
// of ping probes, the engine pointed at the local test service, and state recorders.
#pragma once

#include <asio/awaitable.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sdk/engine/quorvex.h"
#include "sdk/platform/clock.h"
#include "sdk/platform/state_holder.h"
#include "tests/support/http_test_fixture.h"

namespace com::quorvex::qvxsdk::engine_test {

using Probes = std::vector<std::optional<int32_t>>;  // a sample, or none for a failed probe

inline constexpr std::optional<int32_t> FAILED_PROBE = std::nullopt;
inline constexpr int64_t PROBE_SEND_TIME = 1'797'230'958'000;  // 2026-12-14T06:49:18Z

/// The wall clock as a script of probes, sent one second apart: each probe reads it when
/// its request is about to be sent and, when answered, once more `sample` ms later.
/// Readings beyond the script repeat the last one.
class ProbeClock final : public Clock {
 public:
  /// `unscripted`: the reading (ms) while nothing is scripted.
  explicit ProbeClock(int64_t unscripted = 0) : unscripted_(unscripted) {}

  int64_t monotonicMs() override { return systemClock().monotonicMs(); }

  WallTime wallNow() override {
    int64_t ms = 0;
    size_t call = 0;
    {
      std::lock_guard lock(mutex_);
      ms = readings_.empty() ? unscripted_ : readings_[std::min(next_, readings_.size() - 1)];
      call = ++next_;
    }
    if (onRead) onRead(call);
    return WallTime{ms / 1000, static_cast<int32_t>(ms % 1000) * 1'000'000};
  }

  /// Probes sent from PROBE_SEND_TIME on. `readingsBefore`: readings taken before the first
  /// probe (the caller's start time).
  void script(const Probes& probes, int readingsBefore = 0) {
    std::lock_guard lock(mutex_);
    readings_.insert(readings_.end(), readingsBefore, PROBE_SEND_TIME);
    nextSend_ = PROBE_SEND_TIME;
    append(probes);
  }

  /// Probes sent after the ones scripted so far.
  void scriptMore(const Probes& probes) {
    std::lock_guard lock(mutex_);
    append(probes);
  }

  /// Called after every reading with its number (1 for the first), on the reader's thread.
  std::function<void(size_t)> onRead;

 private:
  void append(const Probes& probes) {
    for (const auto& sample : probes) {
      readings_.push_back(nextSend_);
      if (sample) readings_.push_back(nextSend_ + *sample);
      nextSend_ += 1000;
    }
  }

  const int64_t unscripted_;
  std::mutex mutex_;
  std::vector<int64_t> readings_;
  size_t next_ = 0;
  int64_t nextSend_ = PROBE_SEND_TIME;
};

/// Queues one answer of the ping path per probe: failed probes lose their connection.
inline void queuePingAnswers(test::TestService& service, const Probes& probes) {
  for (const auto& sample : probes) {
    test::Answer answer;
    if (!sample) {
      answer.body = "0123456789";
      answer.dropAfterBytes = 0;
    }
    service.queueAnswer("GET", test::PING_UPLOAD_PATH, answer);
  }
}

/// Points the engine at the local test service with a fresh session record.
inline void useTestService(Quorvex& engine, const test::TestService& service,
                           std::string apiKey = "") {
  engine.hostName = service.apiHost();
  engine.apiKey = std::move(apiKey);
  engine.session = QuorvexSession{};
}

inline test::Answer jsonAnswer(std::string body, int status = 200) {
  test::Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// Collects every state a subscriber is handed.
struct StateRecorder {
  std::vector<SpeedtestState>* seen;
  asio::awaitable<void> operator()(SpeedtestState state) const {
    seen->push_back(std::move(state));
    co_return;
  }
};

inline asio::awaitable<void> recordStates(std::shared_ptr<StateHolder<SpeedtestState>> state,
                                          std::vector<SpeedtestState>* seen) {
  StateRecorder recorder{seen};
  co_await state->subscribe(recorder);
}

}  // namespace com::quorvex::qvxsdk::engine_test
