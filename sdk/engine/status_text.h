// The text of a response status for error details: the code, a blank and the reason
// phrase from the client's own table, whatever phrase the server sent.
#pragma once

#include <string>
#include <string_view>

namespace com::quorvex::qvxsdk {

/// The reason phrase of `code`, or "Unknown Status Code" for a code not in the table.
std::string_view reasonPhrase(int code);

/// "404 Not Found"; "599 Unknown Status Code".
std::string statusText(int code);

}  // namespace com::quorvex::qvxsdk
