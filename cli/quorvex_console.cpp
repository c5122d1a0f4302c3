/*
 * Wraps a text in red escape codes and hands it to the terminal service as one line.
 */
#include "cli/quorvex_console.h"

#include <string>

#include "sdk/platform/services.h"

void QuorvexConsole::printRed(std::string_view text) const {
  std::string red = "\x1b[31m";
  red.append(text);
  red.append("\x1b[0m\x1b[0m");
  com::quorvex::qvxsdk::services().terminal->line(red);
}
