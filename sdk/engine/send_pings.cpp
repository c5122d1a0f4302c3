// The ping series. Loss mode repeats the series while the download runs; each repetition
// behaves as a series nested in the one before it (its own start line, the samples lines
// of all of them at the end, innermost first). Here the repetitions run as a loop over an
// explicit stack instead of as nested calls: a waiting series keeps no client open, and
// the waiting series that repeated right after their first probe, all alike, share one
// entry. So a download phase of any length holds one probe connection at a time and
// a bounded amount of memory and stack.
#include "sdk/engine/send_pings.h"

#include <exception>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "sdk/engine/client_factories.h"
#include "sdk/engine/debug_line.h"
#include "sdk/engine/jitter.h"
#include "sdk/engine/quorvex_publish.h"
#include "sdk/engine/request_token.h"
#include "sdk/platform/failure.h"
#include "sdk/platform/http_client.h"
#include "sdk/platform/services.h"
#include "sdk/records/number_text.h"

namespace com::quorvex::qvxsdk {
namespace {

/// How many first samples of waiting loss-mode repetitions are kept for the debug lines.
constexpr size_t MAX_KEPT_SAMPLES = size_t{1} << 20;

using StateRef = std::shared_ptr<StateHolder<SpeedtestState>>;
using CounterRef = std::shared_ptr<QueuedHolder<int32_t>>;

/// What all series of one call share.
struct SeriesSettings {
  QuorvexServer server;
  int32_t count = 0;
  StateRef state;
  CounterRef lossCounter;
  bool lossMode = false;
  bool debug = false;
};

/// One series of probes: the call itself, or a loss-mode repetition of it.
struct Series {
  bool repetition = false;
  bool publishPing = false;
  bool publishJitter = false;
  /// A repetition's samples serve only its debug line.
  bool keepSamples = true;
  /// Probes made so far, failed ones included.
  int32_t done = 0;
  std::vector<int32_t> samples;
  int32_t best = -1;
  Jitter jitter;
  std::shared_ptr<HttpClient> client;
  /// False when the series' samples were not kept (beyond the cap): no samples line.
  bool listed = true;
  /// On the first unlisted series of a run: how many series of the run went unlisted.
  size_t unlistedCount = 0;
  /// Outside loss mode, once a probe has run out its time limit: that failure, which each
  /// remaining probe of the series takes without a request (a silent server would hold
  /// every one of them for the whole limit).
  std::exception_ptr timedOut;
};

/// Repetitions that repeated right after their first probe: alike but for that sample,
/// so any number of them takes one entry.
struct RepetitionRun {
  size_t count = 0;
  /// Their first samples, outermost first (debug only); a prefix of the run when capped.
  std::vector<int32_t> firstSamples;
  bool unlistedReported = false;
};

/// Series that wait for a repetition inside them to end, innermost last.
using WaitingSeries = std::vector<std::variant<Series, RepetitionRun>>;

struct ProbeOutcome {
  int32_t sample = -1;
  std::exception_ptr failure;
  bool cancelled = false;
};

Series startSeries(const SeriesSettings& settings, bool repetition, bool publishPing,
                   bool publishJitter) {
  if (settings.debug) {
    debugLine("-- sendPing || " + settings.server.name +
              ", count: " + std::to_string(settings.count));
  }
  Series series;
  series.repetition = repetition;
  series.publishPing = publishPing;
  series.publishJitter = publishJitter;
  series.keepSamples = !repetition || settings.debug;
  series.client = getPingClient();
  return series;
}

std::string probeUrl(const QuorvexServer& server) {
  return server.url + "?random-no-cache=" + randomDigits(*services().random, CHUNK_TOKEN_DIGITS);
}

// From the send-stage stamp to now: both ends on the wall clock.
int32_t sampleOf(const HttpResponse& response) {
  const int64_t now = epochMillis(services().clock->wallNow());
  const auto stamp = response.attributes.find(ON_CALL_TIME_KEY);
  if (stamp == response.attributes.end()) {
    throw Failure("IllegalStateException", "The ping call carries no send time");
  }
  return static_cast<int32_t>(now - stamp->second);
}

/// One probe: GET on the URL on the series' client; its round-trip time. Throws on failure.
asio::awaitable<int32_t> probe(std::shared_ptr<HttpClient> client, std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.discardBody = true;
  const HttpResponse response = co_await client->execute(std::move(request));
  co_return sampleOf(response);
}

void addSample(Series& series, int32_t sample) {
  if (series.keepSamples) series.samples.push_back(sample);
  if (sample > 0 && (series.best == -1 || sample < series.best)) series.best = sample;
}

void takeSuccess(Series& series, const SeriesSettings& settings, int32_t sample) {
  if (series.publishPing && settings.state) {
    publish(*settings.state, [sample](SpeedtestState& next) { next.ping = sample; });
  }
  if (series.publishJitter) {
    const double jitter = series.jitter.step(series.done, sample);
    if (settings.state) {
      publish(*settings.state, [jitter](SpeedtestState& next) { next.jitter = jitter; });
    }
  }
  if (settings.debug) debugLine("-- sendPing || ping: " + std::to_string(sample));
  addSample(series, sample);
}

/// Books one probe of `series`; returns its sample.
int32_t takeOutcome(Series& series, const SeriesSettings& settings, const ProbeOutcome& outcome) {
  ++series.done;
  if (!outcome.failure) {
    takeSuccess(series, settings, outcome.sample);
    return outcome.sample;
  }
  if (settings.debug) {
    debugLine("-- sendPing || error: " + failureMessage(outcome.failure).value_or("null"));
  }
  addSample(series, -1);
  return -1;
}

/// Loss mode after a probe: the sample goes to the loss counter; the series repeats while
/// the stage is the download stage, unless the calling task has been cancelled.
bool repeatsAfter(const SeriesSettings& settings, int32_t sample, bool cancelled) {
  if (settings.lossCounter) settings.lossCounter->set(sample);
  return !cancelled && settings.state && settings.state->value().stage == STAGE_DOWNLOAD;
}

void park(WaitingSeries& waiting, Series&& series) {
  if (!series.repetition || series.done != 1) {
    waiting.emplace_back(std::move(series));
    return;
  }
  if (waiting.empty() || !std::holds_alternative<RepetitionRun>(waiting.back())) {
    waiting.emplace_back(RepetitionRun{});
  }
  auto& run = std::get<RepetitionRun>(waiting.back());
  const bool prefix = run.firstSamples.size() == run.count;
  if (series.keepSamples && prefix && run.firstSamples.size() < MAX_KEPT_SAMPLES) {
    run.firstSamples.push_back(series.samples.front());
  }
  ++run.count;
}

Series resumeFromRun(RepetitionRun& run, bool debug) {
  Series series;
  series.repetition = true;
  series.keepSamples = debug;
  series.done = 1;
  if (!debug) return series;
  if (run.firstSamples.size() == run.count) {
    series.samples.push_back(run.firstSamples.back());
    run.firstSamples.pop_back();
  } else {
    series.listed = false;
    if (!run.unlistedReported) series.unlistedCount = run.count - run.firstSamples.size();
    run.unlistedReported = true;
  }
  return series;
}

/// The innermost waiting series, taken off `waiting`.
Series resume(WaitingSeries& waiting, bool debug) {
  if (auto* parked = std::get_if<Series>(&waiting.back())) {
    Series series = std::move(*parked);
    waiting.pop_back();
    return series;
  }
  auto& run = std::get<RepetitionRun>(waiting.back());
  Series series = resumeFromRun(run, debug);
  if (--run.count == 0) waiting.pop_back();
  return series;
}

void closeClient(Series& series) {
  if (series.client) series.client->close();
  series.client.reset();
}

void finishSeries(Series& series, bool debug) {
  if (debug && series.listed) debugLine("-- sendPing || pings: " + listText(series.samples));
  if (debug && series.unlistedCount > 0) {
    debugLine("-- sendPing || pings not kept for " + std::to_string(series.unlistedCount) +
              " series");
  }
  closeClient(series);
}

PingsResult resultOf(Series& series) {
  PingsResult result;
  result.bestPing = series.best;
  result.pings = std::move(series.samples);
  result.jitter = series.jitter.value();
  return result;
}

}  // namespace

asio::awaitable<PingsResult> sendPings(QuorvexServer server, int32_t count, StateRef state,
                                       bool publishPing, bool publishJitter, bool lossMode,
                                       CounterRef lossCounter, bool debug) {
  SeriesSettings settings;
  settings.server = std::move(server);
  settings.count = count;
  settings.state = std::move(state);
  settings.lossCounter = std::move(lossCounter);
  settings.lossMode = lossMode;
  settings.debug = debug;

  Series current = startSeries(settings, false, publishPing, publishJitter);
  WaitingSeries waiting;
  bool cancelled = false;
  for (;;) {
    if (current.done >= settings.count) {
      finishSeries(current, settings.debug);
      if (waiting.empty()) break;
      current = resume(waiting, settings.debug);
      continue;
    }
    ProbeOutcome outcome;
    if (current.timedOut) {
      outcome.failure = current.timedOut;
    } else {
      if (!current.client) current.client = getPingClient();
      std::shared_ptr<HttpClient> client = current.client;
      std::string url = probeUrl(settings.server);
      try {
        // Also a cancelled caller: awaiting fails at once, and the probe counts as failed.
        outcome.sample = co_await probe(client, url);
      } catch (...) {
        outcome.failure = std::current_exception();
        outcome.cancelled = isCancellation(outcome.failure);
      }
      if (!settings.lossMode && isRequestTimeout(outcome.failure)) {
        current.timedOut = outcome.failure;
      }
    }
    cancelled = cancelled || outcome.cancelled;
    const int32_t sample = takeOutcome(current, settings, outcome);
    if (settings.lossMode && repeatsAfter(settings, sample, cancelled)) {
      // The repetition runs inside this series; only one probe connection at a time.
      closeClient(current);
      park(waiting, std::move(current));
      current = startSeries(settings, true, false, false);
    }
  }
  co_return resultOf(current);
}

}  // namespace com::quorvex::qvxsdk
