/*
 * Decodes process arguments into UTF-8 text, each argument's bytes sanitized by
 * appendSanitizedUtf8 into a new string.
 */
#include "cli/utf8_arguments.h"

#include "sdk/records/utf8.h"

std::string decodeUtf8Argument(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  com::quorvex::qvxsdk::appendSanitizedUtf8(text, bytes);
  return text;
}

std::vector<std::string> decodeArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  // Index 0, the program name, is skipped.
  for (int i = 1; i < argc; ++i) arguments.push_back(decodeUtf8Argument(argv[i]));
  return arguments;
}
