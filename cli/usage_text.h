// The usage text that help, a bad command line or a missing option value print.
#pragma once

#include <string>

/// 25 lines joined by "\n", with no newline at the end.
std::string usageText();
