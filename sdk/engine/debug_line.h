// The engine's debug lines: each goes out as one line of the program's output.
#pragma once

#include <string_view>

#include "sdk/platform/services.h"

namespace com::quorvex::qvxsdk {

/// Writes `text` and a newline to the current output.
inline void debugLine(std::string_view text) {
  services().output->line(text);
}

}  // namespace com::quorvex::qvxsdk
