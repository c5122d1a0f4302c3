/*
 * Builds each engine HTTP client from a fresh config whose time limit is read from the
 * process-wide ClientTimeLimits when the factory is called.
 */
#include "sdk/engine/client_factories.h"

#include "sdk/platform/clock.h"
#include "sdk/platform/services.h"

namespace com::quorvex::qvxsdk {

namespace {

std::unique_ptr<HttpClient> bulkClient() {
  HttpClientConfig config;
  config.timeoutMs = clientTimeLimits().transfer;
  config.bulkTransfers = true;
  return std::make_unique<HttpClient>(std::move(config));
}

/// The send-stage hook of the ping client: the moment the probe is about to be sent.
void stampCallTime(CallAttributes& attributes) {
  // operator[] replaces any earlier value under ON_CALL_TIME_KEY, and the stamp is wall-clock
  // epoch time rather than monotonic time.
  attributes[ON_CALL_TIME_KEY] = epochMillis(services().clock->wallNow());
}

}  // namespace

ClientTimeLimits& clientTimeLimits() {
  // A function-local static is built on first use and is the one object every caller sees, so a
  // limit shortened by a test holds for every later factory call.
  static ClientTimeLimits limits;
  return limits;
}

std::unique_ptr<HttpClient> getHttpClient() {
  HttpClientConfig config;
  config.timeoutMs = clientTimeLimits().api;
  config.jsonNegotiation = true;
  return std::make_unique<HttpClient>(std::move(config));
}

std::unique_ptr<HttpClient> getPingClient() {
  HttpClientConfig config;
  config.timeoutMs = clientTimeLimits().ping;
  config.onSend = &stampCallTime;
  return std::make_unique<HttpClient>(std::move(config));
}

std::unique_ptr<HttpClient> getDownloadClient() {
  return bulkClient();
}

std::unique_ptr<HttpClient> getUploadClient() {
  return bulkClient();
}

}  // namespace com::quorvex::qvxsdk
