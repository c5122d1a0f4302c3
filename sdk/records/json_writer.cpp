#include "sdk/records/json_writer.h"

#include <cmath>

#include "sdk/records/hex_digits.h"
#include "sdk/records/number_text.h"
#include "sdk/records/utf8.h"

namespace com::quorvex::qvxsdk {
namespace {

// Escapes per character; everything else, '/' and non-ASCII included, stays as it is.
void appendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      out += "\\u";
      appendHexDigits(out, c, 4);
  }
}

// The bytes at `pos` of valid UTF-8 that form one character written as an escape, or 0:
// the quotation mark, the backslash, the C0 controls and DEL, and the C1 controls
// U+0080 to U+009F (C2 80 to C2 9F), which an 8-bit terminal acts on like ESC.
std::size_t escapedLength(std::string_view value, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(value[pos]);
  if (byte < 0x20 || byte == '"' || byte == '\\' || byte == 0x7F) return 1;
  if (byte != 0xC2 || pos + 1 >= value.size()) return 0;
  const auto next = static_cast<unsigned char>(value[pos + 1]);
  return next >= 0x80 && next <= 0x9F ? 2 : 0;
}

}  // namespace

void JsonWriter::newLine(std::size_t level) {
  out_ += '\n';
  for (std::size_t i = 0; i < level; ++i) out_ += settings_.indent;
}

// Every value or key starts an entry of the enclosing container, unless it follows a key.
void JsonWriter::beginValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (hasEntries_.empty()) return;
  if (hasEntries_.back()) out_ += ',';
  hasEntries_.back() = true;
  if (settings_.prettyPrint) newLine(hasEntries_.size());
}

void JsonWriter::beginObject() {
  beginContainer('{');
}

void JsonWriter::endObject() {
  endContainer('}');
}

void JsonWriter::beginArray() {
  beginContainer('[');
}

void JsonWriter::endArray() {
  endContainer(']');
}

void JsonWriter::beginContainer(char open) {
  beginValue();
  out_ += open;
  hasEntries_.push_back(false);
}

void JsonWriter::endContainer(char close) {
  const bool hadEntries = hasEntries_.back();
  hasEntries_.pop_back();
  if (hadEntries && settings_.prettyPrint) newLine(hasEntries_.size());
  out_ += close;
}

void JsonWriter::key(std::string_view name) {
  text(name);
  out_ += settings_.prettyPrint ? ": " : ":";
  afterKey_ = true;
  lastKey_ = name;
}

void JsonWriter::text(std::string_view value) {
  beginValue();
  out_ += '"';
  std::string sanitized;
  if (!isValidUtf8(value)) {
    appendSanitizedUtf8(sanitized, value);
    value = sanitized;
  }
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < value.size();) {
    const std::size_t length = escapedLength(value, i);
    if (length == 0) {
      ++i;
      continue;
    }
    out_.append(value.substr(runStart, i - runStart));
    appendEscaped(out_, decodeUtf8(value, i).codePoint);
    i += length;
    runStart = i;
  }
  out_.append(value.substr(runStart));
  out_ += '"';
}

void JsonWriter::number(int32_t value) {
  beginValue();
  out_ += numberText(value);
}

void JsonWriter::number(double value) {
  if (!std::isfinite(value)) {
    std::string message = "Cannot write the non-finite number " + numberText(value) + " as JSON";
    if (!lastKey_.empty()) message += " (key '" + std::string(lastKey_) + "')";
    throw JsonException(message);
  }
  beginValue();
  out_ += numberText(value);
}

void JsonWriter::boolean(bool value) {
  beginValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  beginValue();
  out_ += "null";
}

}  // namespace com::quorvex::qvxsdk
