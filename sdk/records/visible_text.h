// Texts that came from outside (the service, a test server, a failure's message) on their
// way to a terminal. A terminal acts on control characters: ESC and the C1 controls start
// sequences that clear the screen, retitle the window, hide text or write the clipboard,
// and a bare CR or BEL changes what the user sees. Characters that print nothing or turn
// the direction of the text around them (a right-to-left override) make a name or an
// address read as something else. Shown through visibleText, such a text can only ever
// print characters, and none of them hidden.
#pragma once

#include <string>
#include <string_view>

namespace com::quorvex::qvxsdk {

/// `text` with every control character and every character that hides or turns text
/// written as a visible escape, everything else byte for byte as it is:
/// - C0 controls (U+0000 to U+001F, line feed and tab included) and DEL (U+007F) as "\x"
///   and two lowercase hex digits ("\x1b" for ESC);
/// - C1 controls (U+0080 to U+009F) as "\u" and four lowercase hex digits ("\u009b");
/// - the same way, the line and paragraph separators U+2028 and U+2029, and Unicode's
///   default-ignorable and format characters (hiddenCodePointRanges: direction marks,
///   embeddings, overrides and isolates, zero-width space, word joiner, soft hyphen,
///   fillers, tags, variation selectors from 17 on...): "\u202e", and above U+FFFF "\U" and eight
///   lowercase hex digits ("\U000e0041"). Letters of right-to-left scripts, combining marks, the
///   joiners U+200C and U+200D and the variation selectors 1 to 16 stay as they are;
/// - a byte 80..9F that is not part of well-formed UTF-8 as "\x" and its two hex digits,
///   so that a terminal reading bytes as Latin-1 cannot take it for a C1 control either.
///   Other bytes of ill-formed sequences stay as they are (they can only show as U+FFFD
///   or as a printable Latin-1 character).
std::string visibleText(std::string_view text);

}  // namespace com::quorvex::qvxsdk
