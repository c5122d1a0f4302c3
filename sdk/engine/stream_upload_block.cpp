/*
 * Builds the shared random upload block once and returns that same pointer on every call.
 */
#include "sdk/engine/stream_upload_block.h"

#include <span>

#include "sdk/platform/services.h"

namespace com::quorvex::qvxsdk {

namespace {

std::shared_ptr<const std::string> makeBlock() {
  auto block = std::make_shared<std::string>(UPLOAD_BLOCK_BYTES, '\0');
  services().random->fill(std::as_writable_bytes(std::span(block->data(), block->size())));
  return block;
}

}  // namespace

std::shared_ptr<const std::string> uploadBlock() {
  // A function-local static: makeBlock runs only on the first call, and later calls share its
  // block.
  static const std::shared_ptr<const std::string> block = makeBlock();
  return block;
}

}  // namespace com::quorvex::qvxsdk
