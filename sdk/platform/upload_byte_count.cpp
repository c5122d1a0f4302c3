/*
 * Keeps one upload's count between readings. beginRequest resets it and fixes where carried bytes
 * begin and end, beginBody fixes the body's start once, and acknowledged keeps the highest
 * reading. count then combines them. The count comes from TCP only once both a body start and an
 * acknowledged reading exist, and otherwise from libcurl's bytes handed to the socket.
 */
#include "sdk/platform/upload_byte_count.h"

#include <algorithm>

namespace com::quorvex::qvxsdk {

void UploadByteCount::beginRequest(std::optional<int64_t> writtenAtLeast,
                                   std::optional<int64_t> previousCountedUpTo) {
  requestStart_ = writtenAtLeast;
  // Nothing counted on the connection before: nothing to carry.
  carriedFrom_ =
      writtenAtLeast ? std::min(previousCountedUpTo.value_or(*writtenAtLeast), *writtenAtLeast) : 0;
  bodyBegun_ = false;
  bodyStart_.reset();
  acked_.reset();
}

void UploadByteCount::beginBody(std::optional<int64_t> writtenAtMost) {
  if (bodyBegun_) return;
  bodyBegun_ = true;
  bodyStart_ = writtenAtMost;
}

void UploadByteCount::acknowledged(int64_t bytesAcked) {
  acked_ = std::max(acked_.value_or(bytesAcked), bytesAcked);
}

int64_t UploadByteCount::carriable() const {
  return requestStart_ ? *requestStart_ - carriedFrom_ : 0;
}

int64_t UploadByteCount::count() const {
  if (!fromTcp()) return std::clamp<int64_t>(handedToSocket_, 0, bodyLength_);
  // Example: carriedFrom_ 80, requestStart_ 100, acked_ 150, bodyStart_ 130 give carried
  // clamp(150, 80, 100) - 80 = 20 and own 150 - 130 = 20, so 40 before the bound.
  const int64_t carried =
      requestStart_ ? std::clamp(*acked_, carriedFrom_, *requestStart_) - carriedFrom_ : 0;
  const int64_t own = std::max<int64_t>(*acked_ - *bodyStart_, 0);
  const int64_t most = carriable() + std::clamp<int64_t>(bodyTaken_, 0, bodyLength_);
  return std::clamp<int64_t>(carried + own, 0, most);
}

std::optional<int64_t> UploadByteCount::countedUpTo() const {
  return fromTcp() ? acked_ : std::nullopt;
}

}  // namespace com::quorvex::qvxsdk
