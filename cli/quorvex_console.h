// The console's helper: the red error line that the whole front end uses.
#pragma once

#include <string_view>

class QuorvexConsole {
 public:
  /// The parsed command line, defined beside its scan (cli/command_line.h).
  struct Config;

  /// Writes ESC "[31m", the text, ESC "[0m" twice, then the newline as a separate write.
  void printRed(std::string_view text) const;
};
