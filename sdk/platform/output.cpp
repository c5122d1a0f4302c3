#include "sdk/platform/output.h"

#include <unistd.h>
#include <cerrno>

namespace com::quorvex::qvxsdk {

void StdoutOutput::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or broken standard output: nothing more can be shown
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace com::quorvex::qvxsdk
