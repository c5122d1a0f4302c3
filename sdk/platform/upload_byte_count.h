// How many body bytes of one upload have reached the server, worked out from readings of
// the connection's TCP state and of libcurl's progress. No sockets and no clocks: the
// HTTP transfer takes the readings and reports the count.
//
// Positions are counts of bytes written to the connection's socket since it began (its
// stream). A request's head starts at the request's start, its body at the body's start,
// and the peer acknowledges a growing prefix of the stream. The count is, in order:
// - carried: what the previous upload on the connection left uncounted. A server may
//   answer before it has read a whole body; the rest is acknowledged after that upload's
//   response, and this one counts it, from where that count stopped up to this request's
//   start;
// - own: what is acknowledged past the body's start.
// It is bounded by what can be carried plus the body bytes libcurl has taken, and by what
// can be carried plus the body's length. So the ciphertext of TLS, which runs up to 0.2%
// ahead of the plain bytes it carries, never shows as more than the body.
//
// The readings' errors only ever leave bytes out: the request's start is taken as a lower
// bound of the bytes written (a higher one would take acknowledged bytes of this
// request's own head for carried ones), the body's start as an upper bound (a lower one
// would count the last bytes before the body, its head or carried bytes, as body too).
//
// Where TCP does not tell (another system, a socket that was not found, a reading that
// failed), the count is the body bytes libcurl has handed to the socket, which run ahead
// of the server by what waits in the socket's send queue.
//
// Tries: when libcurl sends a request once more on a fresh connection (a kept one turned
// out dead), beginRequest() comes again and the count starts over from 0; the reports of
// the request stay where they were until the new count passes them, so the first try is
// absorbed, not added. A request that failed and that its caller sends again is another
// upload: what the failed try counted stays counted, and the new one counts its whole
// body again.
#pragma once

#include <cstdint>
#include <optional>

namespace com::quorvex::qvxsdk {

class UploadByteCount {
 public:
  explicit UploadByteCount(int64_t bodyLength) : bodyLength_(bodyLength) {}

  /// The request goes out on a connection, fresh or kept: the count starts over.
  /// `writtenAtLeast`: the bytes written to the socket so far (a lower bound), none where
  /// TCP does not tell. `previousCountedUpTo`: where the count of the connection's
  /// previous upload stopped (countedUpTo()), none when none was counted on it.
  void beginRequest(std::optional<int64_t> writtenAtLeast,
                    std::optional<int64_t> previousCountedUpTo);
  /// libcurl takes the first body bytes: everything written to the socket so far came
  /// before the body. `writtenAtMost`: an upper bound of those bytes, none where TCP does
  /// not tell. Only the first call after beginRequest() counts.
  void beginBody(std::optional<int64_t> writtenAtMost);
  bool bodyBegun() const { return bodyBegun_; }

  /// A reading of the bytes the peer has acknowledged on the connection. One below an
  /// earlier reading changes nothing: the acknowledged prefix only grows.
  void acknowledged(int64_t bytesAcked);
  /// Body bytes libcurl has taken so far (its position in the body: back at 0 when it
  /// rewinds to send the body again).
  void setBodyTaken(int64_t bytes) { bodyTaken_ = bytes; }
  /// libcurl's count of body bytes handed to the socket.
  void setHandedToSocket(int64_t bytes) { handedToSocket_ = bytes; }

  /// The body bytes that have reached the server (carried ones first), between 0 and what
  /// can be carried plus the body's length.
  int64_t count() const;
  /// The position in the stream up to which acknowledged bytes are counted, for the next
  /// upload on the connection; none when this count did not come from TCP.
  std::optional<int64_t> countedUpTo() const;

 private:
  /// The most that this request can carry from the previous upload.
  int64_t carriable() const;
  bool fromTcp() const { return bodyStart_ && acked_; }

  int64_t bodyLength_;
  std::optional<int64_t> requestStart_;
  int64_t carriedFrom_ = 0;  // where carried bytes begin (the previous count's stop)
  bool bodyBegun_ = false;
  std::optional<int64_t> bodyStart_;
  std::optional<int64_t> acked_;  // the highest reading since the request began
  int64_t bodyTaken_ = 0;
  int64_t handedToSocket_ = 0;
};

}  // namespace com::quorvex::qvxsdk
