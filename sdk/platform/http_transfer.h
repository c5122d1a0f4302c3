// One request on its way: a libcurl easy handle configured from an HttpRequest, the
// callbacks that receive its headers and body and send its request body, and the
// outcome built when libcurl reports it done.
//
// Built on the event loop; from add() to its end it belongs to one I/O thread, which
// runs every callback, so the callbacks need no locks. The pool's sockets belong to that
// thread too: a transfer that never reached it (refused before it was handed over) is
// freed on the event loop and must not touch them, so the transfer leaves its socket
// when the I/O thread says so (leaveConnection()), never in its destructor.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "sdk/platform/curl_handles.h"
#include "sdk/platform/http_client.h"
#include "sdk/platform/http_completion.h"
#include "sdk/platform/http_connection_pool.h"
#include "sdk/platform/http_failure.h"
#include "sdk/platform/upload_byte_count.h"

namespace com::quorvex::qvxsdk {

/// Progress is reported in steps of at most this many bytes.
inline constexpr int64_t PROGRESS_STEP_BYTES = 4096;
/// Read buffer of a transfer: large reads keep plain HTTP fast on fast links.
inline constexpr long RECEIVE_BUFFER_BYTES = 512 * 1024;
/// Send buffer of a transfer with a body (libcurl's maximum).
inline constexpr long SEND_BUFFER_BYTES = 2 * 1024 * 1024;

class HttpTransfer final : public HttpSocketUser {
 public:
  /// Configures the easy handle. Throws Failure when the address does not parse.
  HttpTransfer(HttpRequest request, const HttpClientConfig& config,
               std::shared_ptr<HttpConnectionPool> pool);
  ~HttpTransfer() = default;
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  CURL* easy() const { return easy_.get(); }
  const std::shared_ptr<HttpConnectionPool>& pool() const { return pool_; }
  uint64_t id() const { return id_; }

  /// Set once, before the transfer goes to its I/O thread.
  std::unique_ptr<HttpCompletion> completion;

  /// Attaches the connection pool; the I/O thread calls it before adding the handle.
  void attachPool();
  /// The response when libcurl finished with `code` == CURLE_OK, else the failure.
  /// Moves the kept body out. An upload's last report comes from the reading that
  /// leaveConnection() took.
  std::exception_ptr outcome(CURLcode code, HttpResponse& response);

  /// An upload whose progress is reported: its I/O thread calls reportUpload() on a
  /// steady timer while it runs.
  bool reportsUpload() const { return static_cast<bool>(request_.onUploadProgress); }
  /// Reads what TCP has acknowledged of the body and reports it. False when the
  /// progress callback refused it: the transfer is then to be cancelled. I/O thread,
  /// outside libcurl's callbacks.
  bool reportUpload();

  void leaveSocket() override;
  /// Takes the last reading of the socket it holds, if any, notes in the pool where the
  /// count stopped, and hands the socket back. I/O thread (or once it has ended): when
  /// libcurl is done with the transfer, while the descriptor is still the connection's
  /// (the worker may then replace a connection that it drops), and before the transfer
  /// is freed.
  void leaveConnection();

  /// True when the TLS layer of the connection that the last response came on holds
  /// bytes it has read and not handed out (bytes after the response, which a peek on the
  /// socket cannot see). Call only while that connection is known to be open (it is in
  /// the pool's cache): the TLS state belongs to it.
  bool tlsBytesLeft() const;

 private:
  void applyRequest(const HttpClientConfig& config);
  void applyMethod();
  void applyHeaders(const HttpClientConfig& config);
  bool keepBody(const char* data, size_t size);
  bool reportDownload(size_t size);
  bool reportUploadUpTo(int64_t total);
  void readAcknowledged();
  void noteTlsState();

  static size_t onWrite(char* data, size_t one, size_t size, void* self);
  static size_t onHeader(char* data, size_t one, size_t size, void* self);
  static size_t onRead(char* buffer, size_t one, size_t size, void* self);
  static int onSeek(void* self, curl_off_t offset, int origin);
  static int onTransferInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent);
  static int onPrerequest(void* self, char* peerIp, char* localIp, int peerPort, int localPort);

  uint64_t id_;
  HttpRequest request_;
  HttpFailureContext context_;
  int64_t maxBodyBytes_;
  std::shared_ptr<HttpConnectionPool> pool_;
  CurlList headerList_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  CurlEasy easy_;  // after what it points to, so that it goes first

  HttpHeaders responseHeaders_;
  std::string body_;
  int64_t received_ = 0;
  std::optional<std::optional<int64_t>> receiveLength_;  // read once, at the first piece
  int64_t sendOffset_ = 0;  // body bytes taken by libcurl: its position in the body
  int64_t sentReported_ = 0;
  // Upload only: the connection's socket while this transfer holds it, and the count.
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  UploadByteCount uploadCount_;
  // The OpenSSL state (SSL*) of the connection that the last response head came on, read
  // while libcurl still ties the connection to the handle (not after the transfer).
  void* tlsState_ = nullptr;
  bool cancelledByProgress_ = false;
  bool bodyTooLarge_ = false;
};

}  // namespace com::quorvex::qvxsdk
