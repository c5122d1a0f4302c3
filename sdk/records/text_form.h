// Debug text form derived from a record's description: "Type(name=value, ...)", texts as
// they are (no quotes), numbers in their text form, lists "[a, b]", absent "null". The
// hash lives in record_hash.h and comes with this header.
#pragma once

#include <ostream>
#include <string>
#include <type_traits>

#include "sdk/records/api_key_mask.h"
#include "sdk/records/number_text.h"
#include "sdk/records/record_description.h"
#include "sdk/records/record_hash.h"
#include "sdk/records/utf8.h"
#include "sdk/records/value_kinds.h"

namespace com::quorvex::qvxsdk {

template <class T>
void appendText(std::string& out, const T& value);

template <class T>
void appendListText(std::string& out, const std::vector<T>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    appendText(out, items[i]);
  }
  out += ']';
}

template <class Field, class Value>
void appendFieldText(std::string& out, const Field& field, const Value& value) {
  if constexpr (std::is_same_v<Value, std::string>) {
    if (field.secret) return appendText(out, maskApiKey(value));
  } else if constexpr (std::is_same_v<Value, std::optional<std::string>>) {
    if (field.secret && value) return appendText(out, maskApiKey(*value));
  }
  appendText(out, value);
}

template <class T>
void appendText(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    appendSanitizedUtf8(out, value);
  } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, double>) {
    out += numberText(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (isOptionalValue<T>) {
    if (value) return appendText(out, *value);
    out += "null";
  } else if constexpr (isListValue<T>) {
    appendListText(out, value);
  } else if constexpr (isSharedListValue<T>) {
    appendListText(out, sharedListItems(value));
  } else if constexpr (DescribedRecord<T>) {
    out += descriptionOf<T>.typeName;
    out += '(';
    bool first = true;
    forEachField<T>([&](const auto& field) {
      if (!first) out += ", ";
      first = false;
      out += field.name;
      out += '=';
      appendFieldText(out, field, value.*field.member);
    });
    out += ')';
  } else {
    static_assert(unsupportedValue<T>, "unsupported field type");
  }
}

/// The debug text form of a record, a list of records or any field value.
template <class T>
std::string toText(const T& value) {
  std::string out;
  appendText(out, value);
  return out;
}

/// Streams a record's text form (test failure messages, debug output).
template <DescribedRecord T>
std::ostream& operator<<(std::ostream& out, const T& record) {
  return out << toText(record);
}

}  // namespace com::quorvex::qvxsdk
