// The TiVos' record (pinned keys, series rules, what the rules brought) as the transfer desk
// reads it back at a start: whatever a damaged or edited file holds, what it can read or
// nothing, never a crash.
#include "fuzz/FuzzSupport.h"
#include "transfers/DeskRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (std::optional<DeskRecord> read = ParseDeskRecord(std::string(fuzz_support::Bytes(data, size)))) {
    // What is read back writes out and reads back the same.
    std::optional<DeskRecord> again = ParseDeskRecord(DeskRecordText(*read));
    if (!again || again->keys.size() != read->keys.size() || again->rules.size() != read->rules.size() ||
        again->brought != read->brought)
      __builtin_trap();
  }
  return 0;
}
