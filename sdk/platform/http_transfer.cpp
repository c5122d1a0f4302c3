#include "sdk/platform/http_transfer.h"

#include <openssl/ssl.h>
#include <sys/ioctl.h>
#if defined(__linux__)
#include <linux/sockios.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "sdk/platform/http_tls.h"
#include "sdk/platform/redirect_target.h"

namespace com::quorvex::qvxsdk {

namespace {

uint64_t nextTransferId() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

/// Parses the address for the messages of failures (host and port); refuses what
/// libcurl could not send.
HttpFailureContext parseTarget(const std::string& url, std::optional<int64_t> timeoutMs) {
  CurlUrl parsed(curl_url());
  if (!parsed) throw std::bad_alloc();
  const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) throw invalidUrlFailure(url, curl_url_strerror(rc));
  const std::string scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") {
    throw invalidUrlFailure(url, "only http and https are supported");
  }
  std::string host = urlPart(parsed.get(), CURLUPART_HOST);
  const std::string port = urlPart(parsed.get(), CURLUPART_PORT);
  if (!port.empty()) host += ":" + port;
  return HttpFailureContext{url, host, timeoutMs};
}

void appendHeader(CurlList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) throw std::bad_alloc();
  list.release();
  list.reset(grown);
}

}  // namespace

HttpTransfer::HttpTransfer(HttpRequest request, const HttpClientConfig& config,
                           std::shared_ptr<HttpConnectionPool> pool)
    : id_(nextTransferId()),
      request_(std::move(request)),
      context_(
          parseTarget(request_.url, request_.timeoutMs ? request_.timeoutMs : config.timeoutMs)),
      maxBodyBytes_(config.maxBodyBytes),
      pool_(std::move(pool)),
      easy_(curl_easy_init()) {
  if (!easy_) throw std::bad_alloc();
  if (request_.body && request_.body->length > 0 &&
      (!request_.body->bytes || request_.body->bytes->empty())) {
    throw Failure("IllegalArgumentException", "A request body needs bytes to repeat");
  }
  applyRequest(config);
  applyMethod();
  applyHeaders(config);
}

void HttpTransfer::applyRequest(const HttpClientConfig& config) {
  CURL* e = easy_.get();
  curl_easy_setopt(e, CURLOPT_PRIVATE, this);
  curl_easy_setopt(e, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // The program takes no settings from the environment: no proxy variables either.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  // A client's requests run one after another (a transfer stream keeps one connection
  // for all of its chunks), so HTTP/2 multiplexing would gain nothing, and its flow
  // control can hold a single fast stream back.
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_);
  if (config.bulkTransfers) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);
  applyTrustSettings(e);
  if (context_.timeoutMs) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(*context_.timeoutMs));
  }
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpTransfer::onWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
}

void HttpTransfer::applyMethod() {
  CURL* e = easy_.get();
  const std::string& method = request_.method;
  const bool get = method == "GET";
  const bool head = method == "HEAD";
  // Other methods get a 3xx as their response.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, (get || head) && request_.followRedirects ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  if (head) {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    return;
  }
  if (get && !request_.body) return;
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  const int64_t length = request_.body ? request_.body->length : 0;
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
  // Always our own reader: libcurl's default one would read standard input.
  curl_easy_setopt(e, CURLOPT_READFUNCTION, &HttpTransfer::onRead);
  curl_easy_setopt(e, CURLOPT_READDATA, this);
  curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &HttpTransfer::onSeek);
  curl_easy_setopt(e, CURLOPT_SEEKDATA, this);
  if (length > 0) curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, SEND_BUFFER_BYTES);
  if (request_.onUploadProgress) {
    // The sent count of the progress meter counts bytes handed to the socket (the read
    // callback would run ahead of it by a whole send buffer); what the server has
    // acknowledged of them needs the socket, which libcurl gives only through these
    // callbacks while a transfer runs.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::onTransferInfo);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &HttpTransfer::onSocketOption);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &HttpTransfer::onPrerequest);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
  }
}

void HttpTransfer::applyHeaders(const HttpClientConfig& config) {
  bool hasAccept = false;
  bool hasJsonAccept = false;
  bool hasContentType = false;
  for (const auto& [name, value] : request_.headers) {
    if (equalsIgnoringCase(name, "Accept")) {
      hasAccept = true;
      hasJsonAccept = hasJsonAccept || value == "application/json";
    }
    hasContentType = hasContentType || equalsIgnoringCase(name, "Content-Type");
    // "Name;" is libcurl's form of a header with an empty value.
    appendHeader(headerList_, value.empty() ? name + ";" : name + ": " + value);
  }
  if (config.jsonNegotiation && !hasJsonAccept) {
    appendHeader(headerList_, "Accept: application/json");
    hasAccept = true;
  }
  if (!hasAccept) appendHeader(headerList_, "Accept: */*");
  if (!hasContentType) {
    // An empty "Content-Type:" removes the form type libcurl gives every POST.
    appendHeader(headerList_,
                 request_.body ? "Content-Type: application/octet-stream" : "Content-Type:");
  }
  // No "Expect: 100-continue" round trip (libcurl waits up to a second for it).
  appendHeader(headerList_, "Expect:");
  curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, headerList_.get());
}

void HttpTransfer::attachPool() {
  curl_easy_setopt(easy_.get(), CURLOPT_SHARE, pool_->handle());
}

std::exception_ptr HttpTransfer::outcome(CURLcode code, HttpResponse& response) {
  if (cancelledByProgress_) return std::make_exception_ptr(progressCancelFailure());
  if (bodyTooLarge_) {
    return std::make_exception_ptr(bodyTooLargeFailure(context_.host, maxBodyBytes_));
  }
  if (code != CURLE_OK) {
    Failure failure = transferFailure(code, errorBuffer_, context_);
    // A request that went out while no connection was opened for it ran on one kept from
    // an earlier request (libcurl's own second try after a dead kept connection opens
    // one and counts it; a failed name lookup or connect sends nothing).
    long connects = -1;
    long requestBytes = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_NUM_CONNECTS, &connects);
    curl_easy_getinfo(easy_.get(), CURLINFO_REQUEST_SIZE, &requestBytes);
    if (connects == 0 && requestBytes > 0 && received_ == 0) {
      return std::make_exception_ptr(KeptConnectionFailure(std::move(failure)));
    }
    return std::make_exception_ptr(std::move(failure));
  }
  if (request_.onUploadProgress) {
    // The response is here, so whatever was sent has arrived. The request is over: a
    // refusal of this last report changes nothing.
    curl_off_t sent = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_SIZE_UPLOAD_T, &sent);
    acknowledged_ = std::max<int64_t>(acknowledged_, sent);
    (void)reportUpload(sent);
  }
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  response.headers = std::move(responseHeaders_);
  response.body = std::move(body_);
  char* redirect = nullptr;
  curl_easy_getinfo(easy_.get(), CURLINFO_REDIRECT_URL, &redirect);
  if (redirect) {
    // libcurl gives an absolute Location that does not parse as it is (one with a raw
    // space) as it came, where its own following would encode it: encode it that way.
    char* asked = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &asked);
    response.redirectUrl =
        redirectTarget(asked ? asked : request_.url, redirect).value_or(redirect);
  }
  return nullptr;
}

bool HttpTransfer::tlsBytesLeft() const {
  return tlsState_ && SSL_has_pending(static_cast<const SSL*>(tlsState_)) == 1;
}

void HttpTransfer::noteTlsState() {
  curl_tlssessioninfo* session = nullptr;
  if (curl_easy_getinfo(easy_.get(), CURLINFO_TLS_SSL_PTR, &session) == CURLE_OK && session &&
      session->backend == CURLSSLBACKEND_OPENSSL) {
    tlsState_ = session->internals;
  } else {
    tlsState_ = nullptr;
  }
}

bool HttpTransfer::keepBody(const char* data, size_t size) {
  if (static_cast<int64_t>(body_.size() + size) > maxBodyBytes_) {
    bodyTooLarge_ = true;
    return false;
  }
  const auto& length = *receiveLength_;
  if (body_.empty() && length && *length <= maxBodyBytes_) {
    body_.reserve(static_cast<size_t>(*length));
  }
  body_.append(data, size);
  return true;
}

bool HttpTransfer::reportDownload(size_t size) {
  const int64_t end = received_ + static_cast<int64_t>(size);
  if (!request_.onDownloadProgress) {
    received_ = end;
    return true;
  }
  while (received_ < end) {
    received_ = std::min(end, received_ + PROGRESS_STEP_BYTES);
    if (!request_.onDownloadProgress(received_, *receiveLength_)) {
      cancelledByProgress_ = true;
      return false;
    }
  }
  return true;
}

int64_t HttpTransfer::acknowledged(int64_t sentTotal) {
#if defined(SIOCOUTQ)
  // The send queue holds what was handed to the socket and not yet acknowledged by the
  // server's TCP (the request head included, which is sent first and so only makes the
  // count lower for a moment). Over TLS it holds ciphertext, a little more than the
  // plain bytes it carries: the difference then undercounts by that little, and is kept
  // within [last count, bytes sent]. The ioctl is a system call of 1-2 us (measured on
  // a loaded VM): once per 64 KiB it would take a quarter of a core at 10 GB/s, once a
  // millisecond it takes 0.15% at any rate, and a count at most 1 ms old is plenty for
  // samples 100 ms apart.
  if (socket_ == CURL_SOCKET_BAD) return sentTotal;
  const auto now = std::chrono::steady_clock::now();
  if (now - queueReadAt_ >= SEND_QUEUE_READ_INTERVAL) {
    int queued = 0;
    if (::ioctl(socket_, SIOCOUTQ, &queued) != 0) return sentTotal;
    queueReadAt_ = now;
    acknowledged_ = std::max(acknowledged_, sentTotal - queued);
  }
  return std::min(acknowledged_, sentTotal);
#else
  // No way to read the send queue on this system: count the bytes handed to the socket.
  return sentTotal;
#endif
}

bool HttpTransfer::reportUpload(int64_t sentTotal) {
  const int64_t length = request_.body ? request_.body->length : 0;
  while (sentReported_ < sentTotal) {
    sentReported_ = std::min(sentTotal, sentReported_ + PROGRESS_STEP_BYTES);
    if (!request_.onUploadProgress(sentReported_, length)) {
      cancelledByProgress_ = true;
      return false;
    }
  }
  return true;
}

size_t HttpTransfer::onWrite(char* data, size_t, size_t size, void* self) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  if (!transfer.receiveLength_) {
    // Known once the final response's headers are in; redirect bodies never get here.
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    transfer.receiveLength_.emplace(length >= 0 ? std::optional<int64_t>(length) : std::nullopt);
  }
  if (!transfer.request_.discardBody && !transfer.keepBody(data, size)) return 0;
  return transfer.reportDownload(size) ? size : 0;
}

size_t HttpTransfer::onHeader(char* data, size_t, size_t size, void* self) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  const std::string_view line(data, size);
  if (line == "\r\n" || line == "\n") {
    // The end of a head; the last one is the final response's, on its connection.
    transfer.noteTlsState();
    return size;
  }
  if (line.starts_with("HTTP/")) {
    transfer.responseHeaders_.clear();  // a new response of a redirect chain begins
    return size;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    transfer.responseHeaders_.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                           std::string(trimmed(line.substr(colon + 1))));
  }
  return size;
}

size_t HttpTransfer::onRead(char* buffer, size_t, size_t size, void* self) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  if (!transfer.request_.body) return 0;
  const HttpBody& body = *transfer.request_.body;
  const size_t wanted =
      std::min(size, static_cast<size_t>(std::max<int64_t>(body.length - transfer.sendOffset_, 0)));
  const std::string& block = *body.bytes;
  size_t done = 0;
  while (done < wanted) {
    const size_t at =
        static_cast<size_t>(transfer.sendOffset_ + static_cast<int64_t>(done)) % block.size();
    const size_t piece = std::min(wanted - done, block.size() - at);
    std::memcpy(buffer + done, block.data() + at, piece);
    done += piece;
  }
  transfer.sendOffset_ += static_cast<int64_t>(done);
  return done;
}

int HttpTransfer::onSeek(void* self, curl_off_t offset, int origin) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  const int64_t length = transfer.request_.body ? transfer.request_.body->length : 0;
  if (origin != SEEK_SET || offset < 0 || offset > length) return CURL_SEEKFUNC_CANTSEEK;
  transfer.sendOffset_ = offset;
  return CURL_SEEKFUNC_OK;
}

int HttpTransfer::onTransferInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  return transfer.reportUpload(transfer.acknowledged(sent)) ? 0 : 1;
}

int HttpTransfer::onSocketOption(void* self, curl_socket_t socket, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) static_cast<HttpTransfer*>(self)->pool_->remember(socket);
  return CURL_SOCKOPT_OK;
}

int HttpTransfer::onPrerequest(void* self, char*, char*, int, int localPort) {
  // The connection is chosen now, fresh or kept from an earlier request of the pool.
  auto& transfer = *static_cast<HttpTransfer*>(self);
  transfer.socket_ = transfer.pool_->socketAt(localPort);
  return CURL_PREREQFUNC_OK;
}

}  // namespace com::quorvex::qvxsdk
