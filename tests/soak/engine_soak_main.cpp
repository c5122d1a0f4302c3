// Runs the engine's whole test many times in one process against the in-process test
// service, and shows that the process's open descriptors and resident memory stay level
// from run to run: whatever one test leaves behind (a connection, a client, a buffer, a
// task) adds up here.
//
//   quorvex-engine-soak [--runs N]      (default 20; about 20 s per run)
//
// Each run is what the console does, through the library only: a fresh engine and a fresh
// event loop, selectServer, runSpeedtest on the chosen server, and a subscriber of the
// published state that cancels the test once it sees the done or the error stage. The
// first runs warm up what is made once per process (the certificate store, the upload
// block, the HTTP I/O threads) and are left out of the verdict. The figures are the whole
// process's, the in-process service included; "heap" is what malloc has handed out and
// not taken back, which a leak of memory raises whatever the allocator caches; it is judged
// like the resident size.
#include <malloc.h>

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sdk/engine/geo_position.h"
#include "sdk/engine/quorvex.h"
#include "sdk/platform/failure.h"
#include "sdk/platform/output.h"
#include "sdk/platform/runtime.h"
#include "sdk/platform/services.h"
#include "sdk/platform/state_holder.h"
#include "sdk/records/quorvex_session.h"
#include "sdk/records/speedtest_state.h"
#include "tests/support/test_service.h"

namespace {

namespace qvx = com::quorvex::qvxsdk;
using qvx::Job;
using qvx::Quorvex;
using qvx::SpeedtestState;
using qvx::test::TestService;

constexpr int64_t RUN_BOUND_MS = 120'000;
constexpr int WARM_UP_RUNS = 2;
constexpr int64_t FLAT_FDS = 2;
constexpr double FLAT_RSS_MIB = 8.0;
/// Connections closed at the end of a run are released on the HTTP I/O threads and by
/// the service's threads, a moment after the loop has ended.
constexpr auto SETTLE_TIME = std::chrono::milliseconds(250);

/// Drops everything: the engine's progress would otherwise flood the terminal.
class DiscardOutput final : public qvx::Output {
 public:
  void write(std::string_view) override {}
};

/// The tasks of one run and how it ended. Event loop only.
struct RunControl {
  std::optional<Job> starter;
  std::optional<Job> test;
  std::optional<Job> watcher;
  std::optional<Job> deadline;
  bool ended = false;
  int32_t finalStage = qvx::STAGE_IDLE;
  bool timedOut = false;
  std::string failure;

  /// Cancels every task of the run; they end at their next wait.
  void stopAll() {
    ended = true;
    for (std::optional<Job>* job : {&starter, &test, &watcher, &deadline}) {
      if (*job) (*job)->cancel();
    }
  }
};

/// The state subscriber: stops the run at the first done or error stage.
struct StageWatcher {
  std::shared_ptr<RunControl> control;

  asio::awaitable<void> operator()(const SpeedtestState& state) {
    const bool finished = state.stage == qvx::STAGE_DONE || state.stage == qvx::STAGE_ERROR;
    if (!control->ended && finished) {
      control->finalStage = state.stage;
      control->stopAll();
    }
    co_return;
  }
};

asio::awaitable<void> watchStages(std::shared_ptr<qvx::StateHolder<SpeedtestState>> state,
                                  std::shared_ptr<RunControl> control) {
  StageWatcher watcher{control};
  co_await state->subscribe(watcher);
}

asio::awaitable<void> deadline(std::shared_ptr<RunControl> control) {
  co_await qvx::sleepMs(RUN_BOUND_MS);
  control->timedOut = true;
  control->stopAll();
}

/// Selects a server and starts the test on it. The engine publishes its own failures; a
/// failure that escapes it anyway ends the run here.
asio::awaitable<void> startTest(Quorvex* engine, std::shared_ptr<RunControl> control) {
  const qvx::Executor executor = co_await asio::this_coro::executor;
  const std::optional<std::string> none;
  const std::optional<qvx::GeoPosition> geo;
  std::optional<qvx::QuorvexServer> server;
  try {
    server = co_await engine->selectServer(none, geo, none, none);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    if (qvx::isCancellation(failure)) throw;
    control->failure = qvx::failureText(failure);
    control->stopAll();
    co_return;
  }
  if (server && !control->ended)
    control->test = qvx::launch(executor, engine->runSpeedtest(*server));
}

asio::awaitable<void> oneRun(Quorvex* engine, std::shared_ptr<RunControl> control) {
  const qvx::Executor executor = co_await asio::this_coro::executor;
  control->watcher = qvx::launch(executor, watchStages(engine->state, control));
  control->deadline = qvx::launch(executor, deadline(control));
  control->starter = qvx::launch(executor, startTest(engine, control));
}

/// By default glibc raises its mmap and trim thresholds once large blocks (the logged
/// upload bodies, transfer buffers) have been freed; then every thread arena (up to 8 per
/// core, and the service alone runs 64 threads) keeps several MiB it no longer uses, and
/// the resident size swings by 20 to 40 MiB from run to run with whichever threads served
/// what, hiding any real trend. Fixed thresholds give freed memory back at once, so the
/// resident size follows what is in use.
void useFixedMallocThresholds() {
  constexpr int THRESHOLD_BYTES = 256 * 1024;
  mallopt(M_MMAP_THRESHOLD, THRESHOLD_BYTES);
  mallopt(M_TRIM_THRESHOLD, THRESHOLD_BYTES);
}

/// Open descriptors of this process, without the one used to list them.
int64_t openDescriptors() {
  int64_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count - 1;
}

/// VmRSS of this process in KiB, or -1 when it cannot be read.
int64_t residentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

struct RunFigures {
  int32_t finalStage = 0;
  double seconds = 0;
  int64_t fds = 0;
  int64_t rssKib = 0;
  int64_t heapKib = 0;
  int64_t requests = 0;
  std::string problem;
};

RunFigures runOnce(TestService& service) {
  Quorvex engine;
  engine.hostName = service.apiHost();
  engine.session = qvx::QuorvexSession{};
  auto control = std::make_shared<RunControl>();
  const auto started = std::chrono::steady_clock::now();
  qvx::runEventLoop([&engine, control] { return oneRun(&engine, control); });

  RunFigures figures;
  figures.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  figures.finalStage = control->finalStage;
  if (control->timedOut) figures.problem = "still running after the bound";
  if (!control->failure.empty()) figures.problem = "failure: " + control->failure;
  if (figures.finalStage == qvx::STAGE_ERROR) {
    const SpeedtestState last = engine.state->value();
    figures.problem = "error stage: " + (last.error ? last.error->message : std::string("?"));
  }
  return figures;
}

/// Bytes handed out by malloc and not yet freed, in all arenas, in KiB: the memory in use,
/// whatever the allocator keeps cached per thread.
int64_t heapInUseKib() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>((info.uordblks + info.hblkhd) / 1024);
}

/// Counts and clears the service's log first: it keeps request bodies, which are not the
/// engine's memory and must not pile up across runs.
void measureAfterRun(TestService& service, RunFigures& figures) {
  figures.requests = static_cast<int64_t>(service.requestCount());
  service.clearRequests();
  std::this_thread::sleep_for(SETTLE_TIME);
  figures.fds = openDescriptors();
  figures.rssKib = residentKib();
  figures.heapKib = heapInUseKib();
}

double mib(int64_t kib) {
  return static_cast<double>(kib) / 1024.0;
}

void printRun(int run, const RunFigures& figures) {
  std::printf("%4d %6d %8.1f %5lld %10lld %9.1f %9.1f %9lld\n", run, figures.finalStage,
              figures.seconds, static_cast<long long>(figures.fds),
              static_cast<long long>(figures.rssKib), mib(figures.rssKib), mib(figures.heapKib),
              static_cast<long long>(figures.requests));
  if (!figures.problem.empty()) std::printf("     run %d: %s\n", run, figures.problem.c_str());
  std::fflush(stdout);
}

/// Prints min, max and spread of one series; true when the spread is within `limit`.
bool judge(const char* name, const std::vector<double>& values, double limit, const char* unit) {
  double low = values.front();
  double high = values.front();
  for (const double value : values) {
    low = std::min(low, value);
    high = std::max(high, value);
  }
  const bool flat = high - low <= limit;
  std::printf("%-10s min %9.1f  max %9.1f  spread %7.1f %s (limit %.0f) -> %s\n", name, low, high,
              high - low, unit, limit, flat ? "flat" : "NOT flat");
  return flat;
}

/// The verdict over the runs after the warm-up (at least the last run is judged).
bool judgeSeries(const std::vector<RunFigures>& all) {
  const size_t skip = std::min<size_t>(WARM_UP_RUNS, all.size() - 1);
  std::vector<double> fds;
  std::vector<double> rssMib;
  std::vector<double> heapMib;
  for (size_t i = skip; i < all.size(); ++i) {
    fds.push_back(static_cast<double>(all[i].fds));
    rssMib.push_back(mib(all[i].rssKib));
    heapMib.push_back(mib(all[i].heapKib));
  }
  std::printf("\nafter the warm-up (runs %zu to %zu):\n", skip + 1, all.size());
  const bool fdsFlat = judge("fds", fds, static_cast<double>(FLAT_FDS), "");
  const bool rssFlat = judge("RSS", rssMib, FLAT_RSS_MIB, "MiB");
  const bool heapFlat = judge("heap", heapMib, FLAT_RSS_MIB, "MiB");
  return fdsFlat && rssFlat && heapFlat;
}

int parseRuns(int argc, char** argv) {
  if (argc == 1) return 20;
  if (argc == 3 && std::string_view(argv[1]) == "--runs") {
    const int runs = std::atoi(argv[2]);
    if (runs >= 1) return runs;
  }
  std::fprintf(stderr, "usage: quorvex-engine-soak [--runs N]   (N >= 1, default 20)\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = parseRuns(argc, argv);
  useFixedMallocThresholds();
  TestService service;
  // Before the first HTTP client: the certificate store follows this variable.
  setenv("SSL_CERT_FILE", service.caFile().c_str(), 1);
  DiscardOutput discard;
  const qvx::ScopedServices quiet(qvx::Services{&discard, nullptr, nullptr});

  std::printf("test service at %s; before the first run: %lld fds, %lld KiB\n",
              service.apiHost().c_str(), static_cast<long long>(openDescriptors()),
              static_cast<long long>(residentKib()));
  std::printf("%4s %6s %8s %5s %10s %9s %9s %9s\n", "run", "stage", "seconds", "fds", "rss-KiB",
              "rss-MiB", "heap-MiB", "requests");
  std::vector<RunFigures> all;
  bool allDone = true;
  for (int run = 1; run <= runs; ++run) {
    RunFigures figures = runOnce(service);
    measureAfterRun(service, figures);
    printRun(run, figures);
    allDone = allDone && figures.finalStage == qvx::STAGE_DONE && figures.problem.empty();
    all.push_back(figures);
  }
  const bool flat = judgeSeries(all);
  std::printf("verdict: %s, %s\n", flat ? "flat" : "NOT flat",
              allDone ? "every run reached stage 5" : "a run FAILED");
  service.stop();
  return allDone && flat ? 0 : 1;
}
