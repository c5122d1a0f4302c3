// The random bytes every upload body is cut from. Bodies reach hundreds of MiB on a fast
// link, three streams at a time; instead of a fresh array per request, every body is this
// one block repeated up to the body's length by the HTTP client, so memory stays at the
// block's size whatever the chunk size.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace com::quorvex::qvxsdk {

/// 8 MiB: far larger than anything that could find the repetition in a body on its way
/// (no compression is asked for: the body goes out with "Content-Encoding: identity").
inline constexpr std::size_t UPLOAD_BLOCK_BYTES = 8 * 1024 * 1024;

/// The block, filled from services().random on first use. Event-loop thread only.
std::shared_ptr<const std::string> uploadBlock();

}  // namespace com::quorvex::qvxsdk
