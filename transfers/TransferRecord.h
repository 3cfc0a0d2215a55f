// The queue's record on disk: every job with what it needs to run again (its TiVo's
// identity, address, port and pinned key, its recording) and how it stands, as JSON. A
// MAK is a secret and is never written here: it comes from the credential store by the
// TiVo's identity when a job runs again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "transfers/TransferQueue.h"

struct SavedTransfer {
  TransferStatus status;
  TivoAccess access;  // its mak left empty
  Recording recording;
};

std::string TransferRecordText(const std::vector<SavedTransfer>& transfers);
// Nothing when the text is not such a record; a job it cannot read whole is left out.
std::optional<std::vector<SavedTransfer>> ParseTransferRecord(const std::string& text);
