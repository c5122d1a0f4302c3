// Loopback download throughput of the HTTP client: N streams side by side, each
// downloading the URL `rounds` times with a fresh client per request (as the download
// phase does), counting bytes through a progress callback into one shared atomic
// counter. Prints one line: bytes, seconds, GB/s and CPU seconds per GB.
//
//   http_download_bench URL [--streams N] [--rounds R] [--workers W]
#include <sys/resource.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "sdk/platform/failure.h"
#include "sdk/platform/http_client.h"
#include "sdk/platform/http_worker.h"

using namespace com::quorvex::qvxsdk;

namespace {

struct Settings {
  std::string url;
  int streams = 6;
  int rounds = 2;
  int workers = 0;
};

Settings parse(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--streams" && i + 1 < argc) {
      settings.streams = std::atoi(argv[++i]);
    } else if (arg == "--rounds" && i + 1 < argc) {
      settings.rounds = std::atoi(argv[++i]);
    } else if (arg == "--workers" && i + 1 < argc) {
      settings.workers = std::atoi(argv[++i]);
    } else {
      settings.url = arg;
    }
  }
  if (settings.url.empty()) {
    std::fprintf(stderr,
                 "usage: http_download_bench URL [--streams N] [--rounds R] [--workers W]\n");
    std::exit(2);
  }
  return settings;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

asio::awaitable<void> stream(Settings settings, std::atomic<int64_t>* counter, int* failures) {
  for (int round = 0; round < settings.rounds; ++round) {
    HttpClient client({});
    HttpRequest request;
    request.url = settings.url;
    request.discardBody = true;
    int64_t last = 0;
    // What the download stream's callback does: one atomic add per report.
    request.onDownloadProgress = [counter, &last](int64_t total, std::optional<int64_t>) {
      counter->fetch_add(total - last, std::memory_order_relaxed);
      last = total;
      return true;
    };
    try {
      const HttpResponse response = co_await client.execute(std::move(request));
      if (response.status != 200) ++*failures;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "request failed: %s\n", e.what());
      ++*failures;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = parse(argc, argv);
  if (settings.workers > 0) setHttpWorkerCount(settings.workers);
  asio::io_context loop;
  std::atomic<int64_t> counter{0};
  int failures = 0;
  const double cpuBefore = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < settings.streams; ++i) {
    asio::co_spawn(loop, stream(settings, &counter, &failures), asio::detached);
  }
  loop.run();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpuSeconds() - cpuBefore;
  const double gigabytes = static_cast<double>(counter.load()) / 1e9;
  std::printf("bytes=%lld seconds=%.3f GB/s=%.2f cpu-s/GB=%.3f failures=%d\n",
              static_cast<long long>(counter.load()), seconds, gigabytes / seconds, cpu / gigabytes,
              failures);
  return failures == 0 ? 0 : 1;
}
