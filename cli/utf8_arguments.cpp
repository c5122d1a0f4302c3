#include "cli/utf8_arguments.h"

#include "sdk/records/utf8.h"

std::string decodeUtf8Argument(std::string_view bytes) {
  namespace qvx = com::quorvex::qvxsdk;
  std::string text;
  text.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    const qvx::Utf8Step step = qvx::decodeUtf8(bytes, pos);
    qvx::appendUtf8(text, step.codePoint);
    pos += step.length;
  }
  return text;
}

std::vector<std::string> decodeArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(decodeUtf8Argument(argv[i]));
  return arguments;
}
