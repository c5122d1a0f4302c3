// The random token that keeps every ping probe and chunk request out of caches.
#pragma once

namespace com::quorvex::qvxsdk {

/// Digits of the token: the "random-no-cache" value of a ping probe and the "r" value of
/// a chunk request.
inline constexpr int CHUNK_TOKEN_DIGITS = 16;

}  // namespace com::quorvex::qvxsdk
