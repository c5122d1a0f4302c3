#include "sdk/platform/http_transfer.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "sdk/platform/http_tls.h"
#include "sdk/platform/redirect_target.h"
#include "sdk/platform/tcp_connection_info.h"
#include "sdk/records/trimmed.h"

namespace com::quorvex::qvxsdk {

namespace {

/// Readings of where a request and its body begin are taken again while an ACK comes
/// between their reads (see readTcpConnectionInfo()): the first clean one is exact, so
/// the count of a whole body comes out whole. Only after that many does a bound stand,
/// which leaves the ACK's worth out of the count.
constexpr int WRITTEN_READING_TRIES = 3;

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
      easy_(curl_easy_init()),
      uploadCount_(request_.body ? request_.body->length : 0) {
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
  pool_->trackSockets(e);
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
    // What has moved is what the server's TCP acknowledged (see reportUpload()); the
    // transfer finds its socket when the connection is chosen, and libcurl's sent count
    // is the fallback where TCP does not tell.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::onTransferInfo);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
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
    // The count by the end (see leaveConnection()). The request is over: a refusal of
    // this last report changes nothing.
    curl_off_t sent = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_SIZE_UPLOAD_T, &sent);
    uploadCount_.setHandedToSocket(sent);
    (void)reportUploadUpTo(uploadCount_.count());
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

// The count of an upload (see UploadByteCount) is what the server's TCP acknowledged
// (tcpi_bytes_acked) past the point where the body began in the socket's stream. That is
// the same for HTTP and HTTPS, and does not depend on how libcurl buffers and writes: its
// own sent count moves per write of its upload buffer (over TLS per SSL_write of up to
// 2 MiB, long after the ciphertext was queued).
void HttpTransfer::readAcknowledged() {
  if (socket_ == CURL_SOCKET_BAD || !uploadCount_.bodyBegun()) return;
  if (const std::optional<int64_t> acked = readTcpConnectionInfo(socket_).bytesAcked) {
    uploadCount_.acknowledged(*acked);
  }
}

bool HttpTransfer::reportUpload() {
  readAcknowledged();
  return reportUploadUpTo(uploadCount_.count());
}

bool HttpTransfer::reportUploadUpTo(int64_t total) {
  const int64_t length = request_.body ? request_.body->length : 0;
  while (sentReported_ < total) {
    sentReported_ = std::min(total, sentReported_ + PROGRESS_STEP_BYTES);
    if (!request_.onUploadProgress(sentReported_, length)) {
      cancelledByProgress_ = true;
      return false;
    }
  }
  return true;
}

void HttpTransfer::leaveSocket() {
  readAcknowledged();
  socket_ = CURL_SOCKET_BAD;
}

void HttpTransfer::leaveConnection() {
  if (socket_ != CURL_SOCKET_BAD) {
    // What TCP acknowledged by the end, the response's own arrival included (it carries
    // the acknowledgement of all that the server read); a response alone proves nothing,
    // as a server may answer before it reads the body.
    readAcknowledged();
    if (const std::optional<int64_t> at = uploadCount_.countedUpTo()) {
      pool_->setCountedUpTo(socket_, *at);
    }
  }
  pool_->unclaim(this);
  socket_ = CURL_SOCKET_BAD;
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
  UploadByteCount& count = transfer.uploadCount_;
  if (!count.bodyBegun() && transfer.sendOffset_ == 0) {
    // The first body bytes: everything written to the socket so far came before the body
    // (an upper bound of it: an error then leaves bytes out of the count).
    count.beginBody(
        transfer.socket_ != CURL_SOCKET_BAD
            ? readTcpConnectionInfo(transfer.socket_, WRITTEN_READING_TRIES).writtenAtMost
            : std::nullopt);
  }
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
  count.setBodyTaken(transfer.sendOffset_);
  return done;
}

int HttpTransfer::onSeek(void* self, curl_off_t offset, int origin) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  const int64_t length = transfer.request_.body ? transfer.request_.body->length : 0;
  if (origin != SEEK_SET || offset < 0 || offset > length) return CURL_SEEKFUNC_CANTSEEK;
  transfer.sendOffset_ = offset;
  transfer.uploadCount_.setBodyTaken(offset);
  return CURL_SEEKFUNC_OK;
}

int HttpTransfer::onTransferInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  // No system call here: TCP's count is read on the I/O thread's timer.
  auto& transfer = *static_cast<HttpTransfer*>(self);
  transfer.uploadCount_.setHandedToSocket(sent);
  return transfer.reportUploadUpTo(transfer.uploadCount_.count()) ? 0 : 1;
}

int HttpTransfer::onPrerequest(void* self, char* peerIp, char* localIp, int peerPort,
                               int localPort) {
  // The connection is chosen now, fresh or kept from an earlier request of the pool (or
  // a fresh one again when libcurl retries on it after a kept one failed): the count
  // begins anew there, and the reports stay where they were until it passes them.
  auto& transfer = *static_cast<HttpTransfer*>(self);
  HttpConnectionPool& pool = *transfer.pool_;
  pool.unclaim(&transfer);
  transfer.socket_ = pool.socketBetween(localIp, localPort, peerIp, peerPort);
  TcpConnectionInfo info;
  std::optional<int64_t> countedUpTo;
  if (transfer.socket_ != CURL_SOCKET_BAD) {
    pool.claim(transfer.socket_, &transfer);
    info = readTcpConnectionInfo(transfer.socket_, WRITTEN_READING_TRIES);
    countedUpTo = pool.countedUpTo(transfer.socket_);
  }
  // The bytes written so far end where this request begins (their lower bound: an error
  // then leaves bytes out of the count).
  transfer.uploadCount_.beginRequest(info.writtenAtLeast, countedUpTo);
  if (info.bytesAcked) transfer.uploadCount_.acknowledged(*info.bytesAcked);
  return CURL_PREREQFUNC_OK;
}

}  // namespace com::quorvex::qvxsdk
