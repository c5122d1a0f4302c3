// The one masked form of an API key, used wherever a debug text or debug JSON would show
// the key. It never reveals a short key and at most the last four characters of a long
// one.
#pragma once

#include <string>
#include <string_view>

namespace com::quorvex::qvxsdk {

/// "" for an empty key; "****" for a key shorter than 12 characters (code points);
/// otherwise "****" followed by the key's last four characters.
std::string maskApiKey(std::string_view key);

}  // namespace com::quorvex::qvxsdk
