// The code points that a terminal shows as nothing at all: Unicode's default-ignorable
// code points and format characters (tags, fillers, soft hyphen, invisible operators,
// direction controls...). A name made of them, or holding them, reads as another.
#pragma once

#include <span>

namespace com::quorvex::qvxsdk {

struct CodePointRange {
  char32_t first;
  char32_t last;  ///< included
};

/// Every Default_Ignorable_Code_Point and every code point of general category Cf, but
/// the joiners U+200C and U+200D and the variation selectors U+FE00 to U+FE0F, which shape
/// the characters around them and hide nothing; in ascending order, disjoint. Generated
/// from Unicode's data files by scripts/hidden-code-points.py.
std::span<const CodePointRange> hiddenCodePointRanges();

}  // namespace com::quorvex::qvxsdk
