// Fuzz target for the JSON reader: any input must end in a record or a JsonException
// (no crash, no sanitizer report, no runaway time or memory). Both answer records of the
// service are read under the lenient settings, the way the API client reads them; a record
// that reads is written back, which must not fail either.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sdk/records/json.h"
#include "sdk/records/result_result.h"
#include "sdk/records/servers_result.h"

namespace qvx = com::quorvex::qvxsdk;

namespace {

template <class T>
void readAndWrite(std::string_view input) {
  try {
    const T record = qvx::decodeJson<T>(input, qvx::httpJson);
    // A record read from JSON holds only finite numbers, so writing cannot fail, and
    // reading the written form must give the same record back.
    const std::string written = qvx::encodeJson(record, qvx::httpJson);
    if (!(qvx::decodeJson<T>(written, qvx::httpJson) == record)) __builtin_trap();
    (void)qvx::toText(record);
    (void)qvx::hashCode(record);
  } catch (const qvx::JsonException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  readAndWrite<qvx::ServersResult>(input);
  readAndWrite<qvx::ResultResult>(input);
  return 0;
}
