/*
 * Forwards each write and line to the target only after visibleText has transformed the text.
 */
#include "cli/visible_text_output.h"

#include "sdk/records/visible_text.h"

void VisibleTextOutput::write(std::string_view text) {
  target_.write(com::quorvex::qvxsdk::visibleText(text));
}

void VisibleTextOutput::line(std::string_view text) {
  target_.line(com::quorvex::qvxsdk::visibleText(text));
}
