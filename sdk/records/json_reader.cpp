/*
 * Reads JSON by hand over a string_view with one position, pos_, that every method moves forward.
 * Callers read a record by calling beginObject then nextKey in a loop, or beginArray then
 * nextElement, with the scalar readers in between. Entering a container raises depth_, and
 * nextEntry lowers it at the closing bracket, which also bounds the recursion of skipValue.
 * Lenient settings accept unquoted tokens as texts and keys. Each failure throws JsonException
 * with a byte offset and a path built from path_.
 */
#include "sdk/records/json_reader.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "sdk/records/hex_digits.h"
#include "sdk/records/utf8.h"

namespace com::quorvex::qvxsdk {
namespace {

// Inputs longer than this show in a message cut short with "..." appended, so a message stays
// short whatever the input.
constexpr std::size_t MESSAGE_EXCERPT_BYTES = 40;

bool isWhitespace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// An unquoted token runs over everything but whitespace, control characters and the
// characters that structure JSON.
bool isTokenChar(unsigned char c) {
  // Bytes of 0x80 and above count as token characters, so a lenient unquoted token may hold UTF-8;
  // its readers pass it through appendSanitizedUtf8.
  if (c <= 0x20 || c == 0x7F) return false;
  switch (c) {
    case '"':
    case '\\':
    case ',':
    case ':':
    case '{':
    case '}':
    case '[':
    case ']':
      return false;
    default:
      return true;
  }
}

// A short, printable excerpt of input for a message.
std::string excerpt(std::string_view text) {
  std::string clean;
  appendSanitizedUtf8(clean, text.substr(0, MESSAGE_EXCERPT_BYTES));
  // Control bytes are replaced only after sanitizing, so an input newline or escape byte shows as
  // "?" and cannot break the message.
  for (char& c : clean) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (text.size() > MESSAGE_EXCERPT_BYTES) clean += "...";
  return "'" + clean + "'";
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks anything not a hex digit; readHexUnit turns it into a failure.
  return -1;
}

// For a decimal that std::from_chars reports as out of range: whether its magnitude is
// below 1 (an underflow, which reads as zero) rather than huge (an overflow).
bool isUnderflow(std::string_view number) {
  std::size_t i = number.starts_with('-') ? 1 : 0;
  // "0.004" reaches the 4 after three fraction digits, so order is -3; "1234" starts at 0 and
  // gains one for each later integer digit, ending at 3.
  long long order = 0;  // decimal order of the first nonzero digit
  long long fractionDigits = 0;
  bool afterPoint = false;
  bool found = false;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    if (number[i] == '.') {
      afterPoint = true;
      continue;
    }
    if (afterPoint) ++fractionDigits;
    if (!found && number[i] != '0') {
      found = true;
      order = afterPoint ? -fractionDigits : 0;
    } else if (found && !afterPoint) {
      ++order;
    }
  }
  long long exponent = 0;
  // When there is no exponent, i equals the size, so this test and the loop below find nothing and
  // the exponent stays 0.
  const bool negativeExponent = i + 1 < number.size() && number[i + 1] == '-';
  // The cap stops the accumulation before it can overflow; signs are skipped because only digits
  // are added. "1e-400" gives 0 + (-400) < 0, an underflow.
  for (std::size_t j = i + 1; j < number.size() && exponent < 1'000'000'000; ++j) {
    if (number[j] >= '0' && number[j] <= '9') exponent = exponent * 10 + (number[j] - '0');
  }
  return order + (negativeExponent ? -exponent : exponent) < 0;
}

}  // namespace

// One name gives "Field 'id' is required for type with serial name 'User', but it was missing".
// Several give "Fields [a, b] are ... they were missing", with the names unquoted. An empty list
// gives "Fields [] are ...".
std::string missingFieldsMessage(const std::vector<std::string_view>& names,
                                 const std::string& serialName) {
  const std::string type = " required for type with serial name '" + serialName + "', but ";
  if (names.size() == 1) {
    return "Field '" + std::string(names.front()) + "' is" + type + "it was missing";
  }
  std::string list = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += ", ";
    list += names[i];
  }
  return "Fields " + list + "] are" + type + "they were missing";
}

// Builds paths such as "$.items[2].name", with keys appended as they stand.
std::string JsonReader::path() const {
  std::string text = "$";
  for (const PathSegment& segment : path_) {
    if (segment.isIndex) {
      text += "[" + std::to_string(segment.index) + "]";
    } else {
      text += ".";
      text += segment.key;
    }
  }
  return text;
}

// Reports the current position; failAt takes an earlier offset so number and text errors can point
// at where their value began.
void JsonReader::fail(const std::string& message) const {
  failAt(pos_, message);
}

void JsonReader::failAt(std::size_t offset, const std::string& message) const {
  throw JsonException(message + " at offset " + std::to_string(offset) + " at path: " + path());
}

void JsonReader::failAtPath(const std::string& message) const {
  throw JsonException(message + " at path: " + path());
}

int JsonReader::peekChar() const {
  // -1 at the end of input never equals a character, so each comparison with it fails there.
  return pos_ < input_.size() ? static_cast<unsigned char>(input_[pos_]) : -1;
}

bool JsonReader::atTokenChar() const {
  return pos_ < input_.size() && isTokenChar(static_cast<unsigned char>(input_[pos_]));
}

void JsonReader::skipWhitespace() {
  while (pos_ < input_.size() && isWhitespace(static_cast<unsigned char>(input_[pos_]))) ++pos_;
}

std::string JsonReader::describeNext() const {
  if (pos_ >= input_.size()) return "end of input";
  const auto c = static_cast<unsigned char>(input_[pos_]);
  // Printable ASCII is shown quoted; anything else as "byte 0x" and two lower-case digits, so a
  // tab shows as "byte 0x09".
  if (c > 0x20 && c < 0x7F) return std::string("'") + char(c) + "'";
  std::string described = "byte 0x";
  appendHexDigits(described, c, 2);
  return described;
}

void JsonReader::enterContainer() {
  // Runs after the opening bracket is consumed. With maxDepth 2, a third nested opening fails,
  // reported just past that bracket.
  if (++depth_ > settings_.maxDepth) {
    fail("Nesting deeper than " + std::to_string(settings_.maxDepth) + " levels");
  }
}

// Returns an empty view when pos_ is not at a token character; callers check for that.
std::string_view JsonReader::readToken() {
  const std::size_t start = pos_;
  while (pos_ < input_.size() && isTokenChar(static_cast<unsigned char>(input_[pos_]))) ++pos_;
  return input_.substr(start, pos_ - start);
}

bool JsonReader::peekNull() {
  skipWhitespace();
  if (input_.substr(pos_, 4) != "null") return false;
  // "null" must end at a non-token character, so "nullx" is not null. Whitespace is skipped even
  // when the answer is false.
  return pos_ + 4 == input_.size() || !isTokenChar(static_cast<unsigned char>(input_[pos_ + 4]));
}

bool JsonReader::consumeNull() {
  if (!peekNull()) return false;
  pos_ += 4;
  return true;
}

uint32_t JsonReader::readHexUnit() {
  uint32_t unit = 0;
  for (int i = 0; i < 4; ++i) {
    // pos_ moves past each digit, so a bad third digit is reported at its own offset.
    const int digit = pos_ < input_.size() ? hexValue(input_[pos_]) : -1;
    if (digit < 0) fail("Expected four hexadecimal digits after \\u but found " + describeNext());
    unit = unit * 16 + uint32_t(digit);
    ++pos_;
  }
  return unit;
}

// After the backslash. A surrogate pair becomes one code point; a lone surrogate U+FFFD.
void JsonReader::readEscape(std::string* out) {
  if (pos_ >= input_.size()) fail("Unterminated text");
  const char c = input_[pos_++];
  char plain = 0;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      plain = c;
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      // Steps back so describeNext names the character after the backslash and the offset points
      // at it.
      --pos_;
      fail("Invalid escape sequence \\" + describeNext());
  }
  if (c != 'u') {
    if (out) *out += plain;
    return;
  }
  char32_t codePoint = readHexUnit();
  if (codePoint >= 0xD800 && codePoint <= 0xDBFF && input_.substr(pos_, 2) == "\\u") {
    const std::size_t afterHigh = pos_;
    pos_ += 2;
    const uint32_t low = readHexUnit();
    if (low >= 0xDC00 && low <= 0xDFFF) {
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
    } else {
      pos_ = afterHigh;  // the next escape stands on its own
    }
  }
  if (out) appendUtf8(*out, codePoint);  // a remaining surrogate becomes U+FFFD
}

// From the opening quote to past the closing one; `out` may be null to skip.
void JsonReader::readQuoted(std::string* out) {
  const std::size_t start = pos_++;
  // runStart marks the first byte not yet copied; flush copies from there to pos_ before an
  // escape, an invalid byte or the closing quote.
  std::size_t runStart = pos_;
  const auto flush = [&] {
    if (out) out->append(input_.substr(runStart, pos_ - runStart));
  };
  while (pos_ < input_.size()) {
    pos_ = plainRunEnd(pos_);
    if (pos_ >= input_.size()) break;
    const char c = input_[pos_];
    if (c == '"') {
      flush();
      ++pos_;
      return;
    }
    if (c == '\\') {
      flush();
      ++pos_;
      readEscape(out);
      runStart = pos_;
      continue;
    }
    // A valid multi-byte sequence stays in the run and is copied as is; an invalid one is replaced
    // with U+FFFD and its step.length bytes are skipped.
    const Utf8Step step = decodeUtf8(input_, pos_);  // a byte of 0x80 or above
    if (!step.valid) {
      flush();
      if (out) appendUtf8(*out, REPLACEMENT_CHARACTER);
      runStart = pos_ + step.length;
    }
    pos_ += step.length;
  }
  // An unterminated text is reported at its opening quote, not at the end of input.
  failAt(start, "Unterminated text");
}

// The end of the run of bytes from `from` that a text copies as they are: everything but
// the quote, the backslash and bytes of 0x80 or above. The hot loop of long texts.
std::size_t JsonReader::plainRunEnd(std::size_t from) const {
  const char* const begin = input_.data();
  const char* p = begin + from;
  const char* const end = begin + input_.size();
  while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) < 0x80) ++p;
  return static_cast<std::size_t>(p - begin);
}

std::string JsonReader::readText() {
  skipWhitespace();
  std::string text;
  if (peekChar() == '"') {
    readQuoted(&text);
    return text;
  }
  if (atTokenChar()) {
    if (!settings_.isLenient) fail("Expected a quoted text but found " + describeNext());
    appendSanitizedUtf8(text, readToken());
    return text;
  }
  // fail always throws, so no value is returned after it.
  fail("Expected a text but found " + describeNext());
}

std::string_view JsonReader::readScalarChars() {
  skipWhitespace();
  if (peekChar() == '"') {
    // scratch_ is reused, so a view into it stays valid only until the next quoted scalar. A
    // quoted number or boolean is accepted in either setting.
    scratch_.clear();
    readQuoted(&scratch_);
    return scratch_;
  }
  const std::string_view token = readToken();
  if (token.empty()) fail("Expected a number but found " + describeNext());
  return token;
}

int32_t JsonReader::readInt32() {
  skipWhitespace();
  const std::size_t start = pos_;
  const std::string_view chars = readScalarChars();
  int32_t value = 0;
  const char* end = chars.data() + chars.size();
  // from_chars accepts no leading '+' and no fraction or exponent, so "1.0" fails below. ptr ==
  // end separates "99999999999", which is out of range, from "99999999999x", which is no integer.
  const auto [ptr, ec] = std::from_chars(chars.data(), end, value);
  if (ec == std::errc::result_out_of_range && ptr == end) {
    failAt(start, "Number " + excerpt(chars) + " is out of the range of a 32-bit integer");
  }
  if (ec != std::errc{} || ptr != end)
    failAt(start, "Expected an integer but found " + excerpt(chars));
  return value;
}

double JsonReader::readDouble() {
  skipWhitespace();
  const std::size_t start = pos_;
  const std::string_view chars = readScalarChars();
  double value = 0;
  const char* end = chars.data() + chars.size();
  // The general format takes fixed and scientific forms but not hex; "inf" and "nan" parse here
  // and are refused by the finiteness check below.
  const auto [ptr, ec] = std::from_chars(chars.data(), end, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range && ptr == end) {
    // An underflow keeps its sign: "-1e-400" reads as -0.0.
    if (isUnderflow(chars)) return chars.starts_with('-') ? -0.0 : 0.0;
    failAt(start, "Number " + excerpt(chars) + " is too large for a 64-bit floating-point value");
  }
  if (ec != std::errc{} || ptr != end)
    failAt(start, "Expected a number but found " + excerpt(chars));
  if (!std::isfinite(value)) failAt(start, "Non-finite number " + excerpt(chars) + " is refused");
  return value;
}

bool JsonReader::readBool() {
  skipWhitespace();
  const std::size_t start = pos_;
  const std::string_view chars = readScalarChars();
  // Because readScalarChars also takes quoted text, "\"true\"" reads as true.
  if (chars == "true") return true;
  if (chars == "false") return false;
  failAt(start, "Expected a boolean but found " + excerpt(chars));
}

void JsonReader::beginObject(std::string_view what) {
  beginContainer('{', what);
}

bool JsonReader::nextKey(std::size_t index) {
  // Index 0 is the first entry, so a comma is only required from the second entry on.
  if (!nextEntry(index, '}')) return false;
  skipWhitespace();
  key_.clear();
  if (peekChar() == '"') {
    readQuoted(&key_);
  } else if (settings_.isLenient && atTokenChar()) {
    appendSanitizedUtf8(key_, readToken());
  } else {
    fail("Expected a key but found " + describeNext());
  }
  skipWhitespace();
  if (peekChar() != ':') {
    fail("Expected ':' after a key but found " + describeNext());
  }
  // Consumes the colon; the caller reads or skips the value next.
  ++pos_;
  return true;
}

void JsonReader::beginArray() {
  beginContainer('[', "an array");
}

bool JsonReader::nextElement(std::size_t index) {
  return nextEntry(index, ']');
}

void JsonReader::beginContainer(char open, std::string_view what) {
  skipWhitespace();
  if (peekChar() != open) {
    fail("Expected " + std::string(what) + " but found " + describeNext());
  }
  ++pos_;
  enterContainer();
}

bool JsonReader::nextEntry(std::size_t index, char close) {
  skipWhitespace();
  if (peekChar() == close) {
    ++pos_;
    // The closing bracket returns depth_ to the enclosing level.
    --depth_;
    return false;
  }
  // "[1,]" passes here, but the element read after the comma finds ']' and fails.
  if (index > 0) {
    if (peekChar() != ',') {
      fail(std::string("Expected ',' or '") + close + "' but found " + describeNext());
    }
    ++pos_;
  }
  return true;
}

void JsonReader::skipUnknownValue() {
  if (!settings_.ignoreUnknownKeys) fail("Unknown key " + excerpt(key_));
  // Any nested key read while skipping rewrites key_, so the name is kept apart in unknownKey_ for
  // the path.
  unknownKey_ = key_;
  pushKey(unknownKey_);
  skipValue();
  popPath();
}

// Recursion is bounded by maxDepth: each level enters a container first.
void JsonReader::skipValue() {
  skipWhitespace();
  const int c = peekChar();
  if (c == '{' || c == '[') {
    ++pos_;
    enterContainer();
    // One loop serves both containers: nextKey consumes the key and its colon, so each pass skips
    // exactly one value, and the closing bracket ends the loop.
    for (std::size_t i = 0; c == '{' ? nextKey(i) : nextElement(i); ++i) skipValue();
  } else if (c == '"') {
    readQuoted(nullptr);
  } else if (atTokenChar()) {
    const std::size_t start = pos_;
    const std::string_view token = readToken();
    double ignored = 0;
    const auto number = std::from_chars(token.data(), token.data() + token.size(), ignored);
    // A token counts as a number only if from_chars consumes all of it; strict settings refuse any
    // other bare word.
    const bool literal = token == "true" || token == "false" || token == "null" ||
                         number.ptr == token.data() + token.size();
    if (!literal && !settings_.isLenient) failAt(start, "Unexpected token " + excerpt(token));
  } else {
    fail("Expected a value but found " + describeNext());
  }
}

void JsonReader::finish() {
  skipWhitespace();
  // Only whitespace may follow the value; anything else is reported at its own offset.
  if (pos_ < input_.size())
    fail("Unexpected " + describeNext() + " after the end of the JSON value");
}

}  // namespace com::quorvex::qvxsdk
