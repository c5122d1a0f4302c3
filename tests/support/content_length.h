// The Content-Length of a request head, for the test servers that read requests off a
// raw socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace com::quorvex::qvxsdk::test {

/// The Content-Length of `head` (the request line and the header lines, each ended by
/// CRLF; the blank line may follow): 0 when there is none, none when its value is not a
/// number of 0 or more. The name matches in any case; spaces and tabs before the value
/// are skipped.
std::optional<int64_t> contentLengthOf(std::string_view head);

}  // namespace com::quorvex::qvxsdk::test
