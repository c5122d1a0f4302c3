/*
 * Counts only growth of `total`, so a repeated or smaller total adds nothing twice.
 */
#include "sdk/engine/stream_progress.h"

namespace com::quorvex::qvxsdk {

bool StreamProgress::operator()(int64_t total, std::optional<int64_t> /*length*/) noexcept {
  if (state_->projected() != ownStage_) return false;
  if (total > lastTotal_) {
    byteCounter_->add(total - lastTotal_);
    lastTotal_ = total;
  }
  return true;
}

}  // namespace com::quorvex::qvxsdk
