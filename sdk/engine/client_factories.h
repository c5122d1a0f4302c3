// The four HTTP clients of the engine: the API client, the ping client and the two
// transfer clients. Each factory call makes a new, independent client (its own
// connections); the caller owns it and closes it.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/platform/http_client.h"

namespace com::quorvex::qvxsdk {

/// Whole-request time limit of the download and upload clients.
inline constexpr int64_t TRANSFER_TIME_LIMIT_MS = 60000;

/// The attribute under which the ping client's send hook stores the send time
/// (wall clock, epoch milliseconds).
inline constexpr const char* ON_CALL_TIME_KEY = "onCallTimeKey";

/// The whole-request time limits of the clients, in milliseconds. Process-wide; tests
/// shorten them.
struct ClientTimeLimits {
  int64_t ping = 60000;
  int64_t transfer = TRANSFER_TIME_LIMIT_MS;
  /// A generous bound on each API exchange, so that an API host that accepts the
  /// connection and never answers cannot hang the program.
  int64_t api = 60000;
};

ClientTimeLimits& clientTimeLimits();

/// The API client: JSON negotiation ("Accept: application/json") and the API limit.
std::unique_ptr<HttpClient> getHttpClient();
/// The ping client: the ping limit and a send hook that stamps ON_CALL_TIME_KEY.
std::unique_ptr<HttpClient> getPingClient();
/// The download client: the transfer limit and bulk transfers (large buffers).
std::unique_ptr<HttpClient> getDownloadClient();
/// The upload client: the transfer limit and bulk transfers (large buffers).
std::unique_ptr<HttpClient> getUploadClient();

}  // namespace com::quorvex::qvxsdk
