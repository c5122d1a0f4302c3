/*
 * Turns each libcurl result code into a Failure with an exception-style type name and a message
 * naming the host, checking the codes in a fixed order, and builds the client's own failures.
 * failedEarlyOnKeptConnection inspects a stored exception only by rethrowing it and matching
 * KeptConnectionFailure.
 */
#include "sdk/platform/http_failure.h"

#include "sdk/platform/http_client.h"

namespace com::quorvex::qvxsdk {

namespace {

bool isTlsFailure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
      return true;
    default:
      return false;
  }
}

bool isBrokenConnection(CURLcode code) {
  switch (code) {
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return true;
    default:
      return false;
  }
}

}  // namespace

Failure transferFailure(CURLcode code, const std::string& detail, const HttpFailureContext& ctx) {
  // libcurl's error buffer is preferred; when it is empty, the generic text for the code stands
  // in.
  const std::string why = detail.empty() ? std::string(curl_easy_strerror(code)) : detail;
  const std::string& host = ctx.host;
  // A timeout becomes the request-timeout failure only when a timeout was set: with timeoutMs 5000
  // the message ends "request_timeout=5000 ms]". Without one it falls through to ConnectException
  // below.
  if (code == CURLE_OPERATION_TIMEDOUT && ctx.timeoutMs) {
    return timeoutFailure(ctx.url, *ctx.timeoutMs);
  }
  if (code == CURLE_COULDNT_RESOLVE_HOST) {
    return Failure("UnknownHostException", "Unable to resolve host " + host + ": " + why);
  }
  if (code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT) {
    return Failure("ConnectException", "Failed to connect to " + host + ": " + why);
  }
  // Handshake and certificate codes, pinned keys and revocation files included, give
  // SSLHandshakeException.
  if (isTlsFailure(code)) {
    return Failure("SSLHandshakeException", "TLS handshake with " + host + " failed: " + why);
  }
  // Send or receive errors, short or empty replies, HTTP/2 errors, malformed replies and
  // undecodable content all count as a connection that broke off.
  if (isBrokenConnection(code)) {
    return Failure("HttpException", "Connection to " + host + " broke off: " + why);
  }
  if (code == CURLE_TOO_MANY_REDIRECTS) {
    return Failure("HttpException", "Too many redirects from " + host + ": " + why);
  }
  // Addresses are checked before a transfer starts (only http and https), so
  // CURLE_UNSUPPORTED_PROTOCOL here is the answer's fault: one that is not HTTP at all, or
  // a redirect to another scheme. It falls through to a failed request.
  if (code == CURLE_URL_MALFORMAT) return invalidUrlFailure(ctx.url, why);
  // Every other code, CURLE_UNSUPPORTED_PROTOCOL included, ends here as a plain failed request.
  return Failure("HttpException", "Request to " + host + " failed: " + why);
}

Failure timeoutFailure(const std::string& url, int64_t timeoutMs) {
  return Failure(REQUEST_TIMEOUT_TYPE, "Request timeout has expired [url=" + url +
                                           ", request_timeout=" + std::to_string(timeoutMs) +
                                           " ms]");
}

Failure progressCancelFailure() {
  return Failure("HttpRequestCancelledException", "Request cancelled by its progress callback");
}

Failure bodyTooLargeFailure(const std::string& host, int64_t limit) {
  return Failure("HttpException", "Response body from " + host + " is larger than the limit of " +
                                      std::to_string(limit) + " bytes");
}

Failure invalidUrlFailure(const std::string& url, const std::string& detail) {
  return Failure("MalformedUrlException", "Invalid URL \"" + url + "\": " + detail);
}

bool failedEarlyOnKeptConnection(const std::exception_ptr& failure) {
  // A null pointer, or any other exception type including a plain Failure, answers false.
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const KeptConnectionFailure&) {
    return true;
  } catch (...) {
    return false;
  }
}

Failure closedClientFailure() {
  return Failure("ClientClosedException", "The HTTP client has been closed");
}

}  // namespace com::quorvex::qvxsdk
