// Record descriptions: one table per record type from which its text form, equality, hash
// and JSON form are derived (text_form.h, record_equality.h, record_hash.h, json.h).
//
// How to describe a record (include "sdk/records/record.h"): give the plain struct a
// static constexpr `describe()` that returns recordDescription(type name, one entry per
// field in declaration order), and a hidden-friend operator== that calls recordEquals.
// toText, hashCode, encodeJson and decodeJson then work on it as on every record:
//
//   struct Config {
//     bool help = false;
//     std::optional<std::string> server;
//     static constexpr auto describe() {
//       return recordDescription("Config", field("help", &Config::help),
//                                field("server", &Config::server));
//     }
//     friend bool operator==(const Config& a, const Config& b) { return recordEquals(a, b); }
//   };
//
// Adding a field: declare the member (its initialiser is its default) and add its one
// entry to `describe()`; text form, equality, hash and JSON follow without other changes.
//
// Entries:
//   field(name, &T::member)            no default: required when read, always written.
//   fieldWithDefault(name, &T::member) the default is the member's value in a value-
//                                      initialised T: a missing key gives it, and the
//                                      JSON writer leaves the field out while it holds it.
//   ....masked()                       the text form shows the value through maskApiKey;
//                                      JSON writes it as it is.
// A field may be absent when its type is std::optional<...> (text "null", JSON null).
// Value types: std::string, int32_t, double, bool, std::vector<V>,
// std::shared_ptr<std::vector<V>> (a shared list; compared by content), std::optional<V>
// and other described records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace com::quorvex::qvxsdk {

/// One field of a record: its name (the JSON key and the text-form label) and its member.
template <class Record, class Value>
struct FieldDescription {
  using RecordType = Record;
  using ValueType = Value;

  std::string_view name;
  Value Record::*member;
  bool hasDefault = false;
  bool secret = false;

  /// The same field, shown masked in debug forms.
  constexpr FieldDescription masked() const {
    FieldDescription copy = *this;
    copy.secret = true;
    return copy;
  }
};

template <class Record, class Value>
constexpr FieldDescription<Record, Value> field(std::string_view name, Value Record::*member) {
  return {name, member, false, false};
}

template <class Record, class Value>
constexpr FieldDescription<Record, Value> fieldWithDefault(std::string_view name,
                                                           Value Record::*member) {
  return {name, member, true, false};
}

/// The type name and the fields in declaration order.
template <class... Fields>
struct RecordDescription {
  std::string_view typeName;
  std::tuple<Fields...> fields;

  static constexpr std::size_t fieldCount = sizeof...(Fields);
};

template <class... Fields>
constexpr RecordDescription<Fields...> recordDescription(std::string_view typeName,
                                                         Fields... fields) {
  return {typeName, std::tuple<Fields...>(fields...)};
}

template <class T>
concept DescribedRecord = requires {
  T::describe();
};

/// The description of T, built at compile time.
template <DescribedRecord T>
inline constexpr auto descriptionOf = T::describe();

/// The name used in reading failures: "com.quorvex.qvxsdk." and the type name.
template <DescribedRecord T>
std::string serialNameOf() {
  return "com.quorvex.qvxsdk." + std::string(descriptionOf<T>.typeName);
}

/// A value-initialised record: the source of every field's default.
template <DescribedRecord T>
const T& defaultRecord() {
  static const T value{};
  return value;
}

/// Calls `visit(field)` for each field of T in declaration order.
template <DescribedRecord T, class Visit>
constexpr void forEachField(Visit&& visit) {
  std::apply([&visit](const auto&... fields) { (visit(fields), ...); }, descriptionOf<T>.fields);
}

/// Calls `visit(field)` in order until one returns true; returns whether one did.
template <DescribedRecord T, class Visit>
constexpr bool anyField(Visit&& visit) {
  return std::apply([&visit](const auto&... fields) { return (visit(fields) || ...); },
                    descriptionOf<T>.fields);
}

}  // namespace com::quorvex::qvxsdk
