// The HTTP(S) client: libcurl driven by a few I/O threads, each with a curl multi handle;
// every request is an awaitable, cancellable operation of the event loop.
//
// What callers can rely on:
// - A client is its own connection pool: a fresh client opens fresh connections, the
//   requests of one client may reuse its connections (HTTP/1.1 keep-alive), and closing
//   it drops them. A connection that the server closed, or on which bytes were left
//   after a response, is never reused.
// - execute() returns only after the whole response has arrived; a response of any
//   status is a response. Redirects are followed for GET and HEAD only (bounded), never
//   for other methods, which get the 3xx as their response; a request can ask for every
//   3xx as its response, with the address it points to, and follow it itself.
// - Failures throw Failure (failure.h) with a clear message that names the host and what
//   failed. A whole-request time limit that expires throws a Failure whose message is
//   "Request timeout has expired [url=<full url with query>, request_timeout=<ms> ms]".
// - Cancelling the awaiting task aborts the request at once (also when it is stalled)
//   and the call fails with the cancellation.
// - "Accept: */*" is sent when the request sets no Accept header; a request body goes
//   out with "Content-Type: application/octet-stream" (unless the request sets a
//   Content-Type) and its length; no "Expect: 100-continue" wait.
// - TLS certificates are always verified against the system store found the way
//   OpenSSL finds it by default (so SSL_CERT_FILE / SSL_CERT_DIR apply).
#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace com::quorvex::qvxsdk {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

/// Per-call attributes: set by the send-stage hook, kept on the finished call.
using CallAttributes = std::map<std::string, int64_t, std::less<>>;

/// Progress of one request's body: the running total of body bytes moved so far and the
/// body's total length when known. A response body moves as it is received. A request
/// body has moved as far as the server's TCP has acknowledged it, counted from where the
/// body begins on the connection (the request head is not in it), never beyond what
/// libcurl has taken of the body (over HTTPS the acknowledged bytes are ciphertext, up to
/// 0.2% more than the body bytes they carry). It is read every 10 ms while the request
/// runs, whatever libcurl does, and once more at its end: a response that comes before
/// the server read the body does not make the body count. What of an earlier upload's
/// body the server acknowledged only after that upload's response is counted first by
/// the next upload on the same connection, whose total may exceed its own length by that
/// much. Where the system does not tell what TCP acknowledged, it is the body bytes
/// handed to the socket. Called on the client's I/O threads, in steps of at most a few
/// KiB; the calls of one request never overlap, and the total never goes down. Returning
/// false cancels the request: the call then fails.
using ProgressCallback = std::function<bool(int64_t total, std::optional<int64_t> length)>;

/// A request body of `length` bytes taken from `bytes`, repeated from its start as often
/// as needed (so one block can serve bodies of any size without copies). `bytes` must
/// not be empty when `length` is above 0.
struct HttpBody {
  std::shared_ptr<const std::string> bytes;
  int64_t length = 0;
};

/// Redirects followed at most by one request (GET and HEAD), or by a caller that follows
/// them itself.
inline constexpr long MAX_REDIRECTS = 10;

struct HttpRequest {
  std::string method = "GET";
  /// The full address as text, parsed by the client (scheme, host, optional port, path,
  /// query). A text that does not parse fails the call.
  std::string url;
  HttpHeaders headers;
  std::optional<HttpBody> body;
  /// Count the response body and drop it as it arrives instead of keeping it.
  bool discardBody = false;
  /// False: a GET or HEAD gets a 3xx as its response too (HttpResponse::redirectUrl).
  /// libcurl sends every header of the request again on the redirects it follows, to any
  /// host; a caller with a secret in a header follows redirects itself.
  bool followRedirects = true;
  /// This request's whole-request time limit, in place of the client's.
  std::optional<int64_t> timeoutMs;
  ProgressCallback onDownloadProgress;
  ProgressCallback onUploadProgress;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;  // empty when the request asked to discard it
  CallAttributes attributes;
  /// Where a 3xx response that was not followed points: its Location made absolute and
  /// encoded as libcurl's own following would send it (raw spaces and all); none for
  /// other responses.
  std::optional<std::string> redirectUrl;
  /// The smoothed round-trip time, in microseconds, of the connection the response came
  /// on, as TCP measured it by the response's end; none when the system does not tell or
  /// the connection was not kept.
  std::optional<int64_t> roundTripUs;
};

struct HttpClientConfig {
  /// Whole-request time limit: sending, waiting and reading the whole body.
  std::optional<int64_t> timeoutMs;
  /// Adds "Accept: application/json" to every request (the API client).
  bool jsonNegotiation = false;
  /// The send-stage hook: runs for every request just before it is sent, on the event
  /// loop, and may write the call's attributes.
  std::function<void(CallAttributes&)> onSend;
  /// Limit on the response body kept in memory (bodies that are not discarded); a larger
  /// body fails the call.
  int64_t maxBodyBytes = 64 * 1024 * 1024;
  /// Bulk transfers (the measurement streams) read and send through large buffers, which
  /// keeps fast links fast; other requests keep libcurl's small default buffers, which
  /// cost far less to set up for each of thousands of short requests.
  bool bulkTransfers = false;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientConfig config);
  ~HttpClient();  // closes
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// Sends the request and waits for the whole response. Event-loop thread only.
  asio::awaitable<HttpResponse> execute(HttpRequest request);
  /// Releases the client's connections. Later calls fail. Idempotent.
  void close();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

/// True when `failure` is that of a request that ran on a connection kept from an earlier
/// request of its client and failed before any byte of the response body arrived. What
/// the earlier answer left behind can be to blame (stray bytes after it that came too
/// late to be seen, a close by the server that crossed the request), so the same request
/// on a fresh connection (a fresh client) may well pass. A cancellation, a refusal by a
/// progress callback, a body over the limit and any failure on a fresh connection are
/// never such failures; a time-out can be one (whether it is worth another try is the
/// caller's call).
bool failedEarlyOnKeptConnection(const std::exception_ptr& failure);

/// Percent-encodes a path: every byte outside the unreserved set and "/" is encoded.
std::string encodePath(std::string_view path);
/// Percent-encodes one path segment: every byte outside the unreserved set is encoded,
/// "/" too, so the result stays one segment whatever the text holds.
std::string encodePathSegment(std::string_view segment);
/// Percent-encodes a query name or value (application/x-www-form-urlencoded style with
/// %20 for a space).
std::string encodeQueryComponent(std::string_view text);

}  // namespace com::quorvex::qvxsdk
