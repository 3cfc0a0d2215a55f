// The transfers record as the queue reads it back at a start: whatever a damaged or edited
// file holds, jobs it can read whole or none, never a crash.
#include "fuzz/FuzzSupport.h"
#include "transfers/TransferRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(fuzz_support::Bytes(data, size));
  if (std::optional<std::vector<SavedTransfer>> saved = ParseTransferRecord(text)) {
    // What is read back writes out and reads back the same.
    std::optional<std::vector<SavedTransfer>> again = ParseTransferRecord(TransferRecordText(*saved));
    if (!again || again->size() != saved->size()) __builtin_trap();
    for (size_t i = 0; i < saved->size(); ++i) {
      if ((*again)[i].status.id != (*saved)[i].status.id || (*again)[i].recording.title != (*saved)[i].recording.title)
        __builtin_trap();
    }
  }
  return 0;
}
