// JSON reading driven by record descriptions, in one pass over the input without an
// intermediate tree. Keys may come in any order; a later duplicate wins; a missing key
// takes the field's default, and missing fields without one fail with the exact message
// "Field 'x' is required for type with serial name '...', but it was missing at path: $.a".
//
// Robustness: every input ends in a value or a JsonException. Nesting (also inside
// skipped values) is bounded by the settings' maxDepth; numbers of any length are parsed
// in linear time; invalid UTF-8 inside texts and keys is read as U+FFFD per maximal
// invalid subpart, and so is a lone surrogate escape; raw control characters and NUL
// bytes inside quoted texts are kept as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "sdk/records/json_settings.h"
#include "sdk/records/record_description.h"
#include "sdk/records/value_kinds.h"

namespace com::quorvex::qvxsdk {

/// A cursor over one JSON document with the current path for messages.
class JsonReader {
 public:
  JsonReader(std::string_view input, const JsonSettings& settings)
      : input_(input), settings_(settings) {}

  /// True when the next value is the unquoted literal null.
  bool peekNull();
  /// Consumes the unquoted literal null when it comes next.
  bool consumeNull();

  /// A quoted text or, when lenient, an unquoted token taken literally.
  std::string readText();
  /// A number, also one in quotes; refused when outside the int32 range.
  int32_t readInt32();
  /// A number, also one in quotes or without fraction; refused when not finite.
  double readDouble();
  bool readBool();

  /// Expects '{'; `what` names the expected object in a failure.
  void beginObject(std::string_view what);
  /// Moves to entry `index` of the open object and reads its key and ':'; false once
  /// the object has closed.
  bool nextKey(std::size_t index);
  std::string_view key() const { return key_; }
  /// Skips the value of a key that the record does not have (or refuses it when the
  /// settings do not ignore unknown keys).
  void skipUnknownValue();

  void beginArray();
  /// Moves to element `index` of the open array; false once the array has closed.
  bool nextElement(std::size_t index);

  /// The path of the value being read: `name` must outlive its segment.
  void pushKey(std::string_view name) { path_.push_back({name, 0, false}); }
  void pushIndex(std::size_t index) { path_.push_back({{}, index, true}); }
  void popPath() { path_.pop_back(); }
  /// "$", ".key" per member, "[i]" per list position.
  std::string path() const;

  /// Fails with `message`, the current offset and the path.
  [[noreturn]] void fail(const std::string& message) const;
  /// Fails with `message` and " at path: " and the path, nothing else.
  [[noreturn]] void failAtPath(const std::string& message) const;
  /// Only whitespace may follow the value.
  void finish();

 private:
  struct PathSegment {
    std::string_view key;
    std::size_t index;
    bool isIndex;
  };

  [[noreturn]] void failAt(std::size_t offset, const std::string& message) const;
  void skipWhitespace();
  /// The next byte, or -1 at the end of the input.
  int peekChar() const;
  bool atTokenChar() const;
  std::string describeNext() const;
  /// Expects `open` ('{' or '['); `what` names the expected value in a failure.
  void beginContainer(char open, std::string_view what);
  /// Moves past the ',' before entry `index` of the open container; false once `close`
  /// has ended it.
  bool nextEntry(std::size_t index, char close);
  void enterContainer();
  std::string_view readToken();
  void readQuoted(std::string* out);
  std::size_t plainRunEnd(std::size_t from) const;
  void readEscape(std::string* out);
  uint32_t readHexUnit();
  std::string_view readScalarChars();
  void skipValue();

  std::string_view input_;
  JsonSettings settings_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::vector<PathSegment> path_;
  std::string key_;
  std::string unknownKey_;
  std::string scratch_;
};

/// "Field 'a' is required ..." or "Fields [a, b] are required ..." without the path.
std::string missingFieldsMessage(const std::vector<std::string_view>& names,
                                 const std::string& serialName);

template <class T>
T readValue(JsonReader& reader);

/// What a value of T is, for failure messages.
template <class T>
std::string expectedKind() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "a text";
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return "an integer";
  } else if constexpr (std::is_same_v<T, double>) {
    return "a number";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "a boolean";
  } else if constexpr (isListValue<T> || isSharedListValue<T>) {
    return "an array";
  } else if constexpr (DescribedRecord<T>) {
    return "an object of type '" + serialNameOf<T>() + "'";
  } else {
    static_assert(unsupportedValue<T>, "unsupported field type");
  }
}

template <class List>
List readList(JsonReader& reader) {
  reader.beginArray();
  List items;
  for (std::size_t i = 0; reader.nextElement(i); ++i) {
    reader.pushIndex(i);
    items.push_back(readValue<typename List::value_type>(reader));
    reader.popPath();
  }
  return items;
}

template <std::size_t I, DescribedRecord T, std::size_t N>
bool readFieldIfNamed(JsonReader& reader, T& record, std::array<bool, N>& seen) {
  constexpr const auto& field = std::get<I>(descriptionOf<T>.fields);
  if (reader.key() != field.name) return false;
  using Value = typename std::remove_cvref_t<decltype(field)>::ValueType;
  reader.pushKey(field.name);
  record.*field.member = readValue<Value>(reader);
  reader.popPath();
  seen[I] = true;
  return true;
}

template <DescribedRecord T, std::size_t N, std::size_t... I>
bool readNamedField(JsonReader& reader, T& record, std::array<bool, N>& seen,
                    std::index_sequence<I...>) {
  return (readFieldIfNamed<I>(reader, record, seen) || ...);
}

template <DescribedRecord T, std::size_t N>
void checkRequiredFields(JsonReader& reader, const std::array<bool, N>& seen) {
  std::vector<std::string_view> missing;
  std::size_t i = 0;
  forEachField<T>([&](const auto& field) {
    if (!field.hasDefault && !seen[i]) missing.push_back(field.name);
    ++i;
  });
  if (!missing.empty()) reader.failAtPath(missingFieldsMessage(missing, serialNameOf<T>()));
}

template <DescribedRecord T>
T readRecord(JsonReader& reader) {
  constexpr std::size_t count = descriptionOf<T>.fieldCount;
  reader.beginObject(expectedKind<T>());
  T record{};
  std::array<bool, count> seen{};
  for (std::size_t i = 0; reader.nextKey(i); ++i) {
    if (!readNamedField(reader, record, seen, std::make_index_sequence<count>{})) {
      reader.skipUnknownValue();
    }
  }
  checkRequiredFields<T>(reader, seen);
  return record;
}

template <class T>
T readValue(JsonReader& reader) {
  if constexpr (isOptionalValue<T>) {
    if (reader.consumeNull()) return std::nullopt;
    return T(readValue<typename T::value_type>(reader));
  } else {
    if (reader.peekNull()) reader.fail("Expected " + expectedKind<T>() + " but found null");
    if constexpr (std::is_same_v<T, std::string>) {
      return reader.readText();
    } else if constexpr (std::is_same_v<T, int32_t>) {
      return reader.readInt32();
    } else if constexpr (std::is_same_v<T, double>) {
      return reader.readDouble();
    } else if constexpr (std::is_same_v<T, bool>) {
      return reader.readBool();
    } else if constexpr (isListValue<T>) {
      return readList<T>(reader);
    } else if constexpr (isSharedListValue<T>) {
      return std::make_shared<typename T::element_type>(readList<typename T::element_type>(reader));
    } else if constexpr (DescribedRecord<T>) {
      return readRecord<T>(reader);
    } else {
      static_assert(unsupportedValue<T>, "unsupported field type");
    }
  }
}

}  // namespace com::quorvex::qvxsdk
