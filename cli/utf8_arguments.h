// Process arguments arrive as bytes; the program works on UTF-8 text. An invalid byte
// sequence becomes U+FFFD, one per maximal subpart (the longest prefix of a well-formed
// sequence, or a single byte that starts none), as Unicode recommends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The bytes decoded as UTF-8 and encoded again, each invalid sequence replaced.
std::string decodeUtf8Argument(std::string_view bytes);

/// The arguments after the program name, each decoded.
std::vector<std::string> decodeArguments(int argc, const char* const* argv);
