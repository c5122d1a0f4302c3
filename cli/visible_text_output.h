// The sink of the engine's lines during a console run. The engine's debug lines hold
// texts from the service and the test servers as they came (names, hosts, answer bodies,
// failure messages); on the way to the terminal each goes through visibleText, so that
// none of them can act on it. The engine writes no colours or redraws of its own, so a
// whole line can go through.
#pragma once

#include <string_view>

#include "sdk/platform/output.h"

class VisibleTextOutput final : public com::quorvex::qvxsdk::Output {
 public:
  /// Writes to `target`, which must outlive this object.
  explicit VisibleTextOutput(com::quorvex::qvxsdk::Output& target) : target_(target) {}

  /// Writes visibleText(text).
  void write(std::string_view text) override;
  /// The target's line of visibleText(text): the line's own newline stays a newline.
  void line(std::string_view text) override;

 private:
  com::quorvex::qvxsdk::Output& target_;
};
