// JSON writing driven by record descriptions. A field without a default is always
// written; a field with a default only while it differs from it (absent differs from a
// present default and is written as null). Texts escape the quotation mark, the backslash
// and every control character: C0 as JSON's short forms or "\u00xx", and DEL and the C1
// controls (U+0080 to U+009F) as "\u007f" and "\u0080" to "\u009f", since the output goes
// to terminals that act on them. Everything else is written as it is, in UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sdk/records/json_settings.h"
#include "sdk/records/record_description.h"
#include "sdk/records/record_equality.h"
#include "sdk/records/value_kinds.h"

namespace com::quorvex::qvxsdk {

/// Builds one JSON document in memory; layout follows the settings.
class JsonWriter {
 public:
  explicit JsonWriter(const JsonSettings& settings) : settings_(settings) {}

  const JsonSettings& settings() const { return settings_; }

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  void text(std::string_view value);
  void number(int32_t value);
  /// Throws JsonException for NaN and infinities.
  void number(double value);
  void boolean(bool value);
  void null();

  std::string take() { return std::move(out_); }

 private:
  void beginValue();
  void beginContainer(char open);
  void endContainer(char close);
  void newLine(std::size_t level);

  const JsonSettings& settings_;
  std::string out_;
  std::vector<bool> hasEntries_;  // one per open container
  bool afterKey_ = false;
  std::string_view lastKey_;
};

template <class T>
void writeValue(JsonWriter& writer, const T& value);

template <class T>
void writeList(JsonWriter& writer, const std::vector<T>& items) {
  writer.beginArray();
  for (const T& item : items) writeValue(writer, item);
  writer.endArray();
}

template <DescribedRecord T>
void writeRecord(JsonWriter& writer, const T& record) {
  writer.beginObject();
  forEachField<T>([&](const auto& field) {
    const auto& value = record.*field.member;
    const bool omit = field.hasDefault && !writer.settings().encodeDefaults &&
                      valueEquals(value, defaultRecord<T>().*field.member);
    if (omit) return;
    writer.key(field.name);
    writeValue(writer, value);
  });
  writer.endObject();
}

template <class T>
void writeValue(JsonWriter& writer, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    writer.text(value);
  } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, double>) {
    writer.number(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    writer.boolean(value);
  } else if constexpr (isOptionalValue<T>) {
    if (!value) return writer.null();
    writeValue(writer, *value);
  } else if constexpr (isListValue<T>) {
    writeList(writer, value);
  } else if constexpr (isSharedListValue<T>) {
    writeList(writer, sharedListItems(value));
  } else if constexpr (DescribedRecord<T>) {
    writeRecord(writer, value);
  } else {
    static_assert(unsupportedValue<T>, "unsupported field type");
  }
}

}  // namespace com::quorvex::qvxsdk
