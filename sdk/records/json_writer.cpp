#include "sdk/records/json_writer.h"

#include <cmath>

#include "sdk/records/number_text.h"
#include "sdk/records/utf8.h"

namespace com::quorvex::qvxsdk {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Escapes per character; everything else, '/' and non-ASCII included, stays as it is.
void appendEscaped(std::string& out, char c) {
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
      out += "\\u00";
      out += HEX_DIGITS[(c >> 4) & 0xF];
      out += HEX_DIGITS[c & 0xF];
  }
}

bool needsEscape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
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
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!needsEscape(static_cast<unsigned char>(value[i]))) continue;
    out_.append(value.substr(runStart, i - runStart));
    appendEscaped(out_, value[i]);
    runStart = i + 1;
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
