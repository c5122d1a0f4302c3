// JSON reading and writing of records, lists of records and optional records, under one
// of the two settings (json_settings.h). Both throw JsonException and produce nothing on
// failure.
#pragma once

#include <string>
#include <string_view>

#include "sdk/records/json_reader.h"
#include "sdk/records/json_settings.h"
#include "sdk/records/json_writer.h"

namespace com::quorvex::qvxsdk {

/// The JSON form of `value`: NaN and infinities are refused.
template <class T>
std::string encodeJson(const T& value, const JsonSettings& settings) {
  JsonWriter writer(settings);
  writeValue(writer, value);
  return writer.take();
}

/// Reads one JSON value of type T; only whitespace may follow it.
template <class T>
T decodeJson(std::string_view text, const JsonSettings& settings) {
  JsonReader reader(text, settings);
  T value = readValue<T>(reader);
  reader.finish();
  return value;
}

}  // namespace com::quorvex::qvxsdk
