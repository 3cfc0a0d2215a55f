// The JSON interface of the transfers, for scripts and headless machines (the README's
// "Transfers" section lists it):
//
//   GET    /api/tivos                          the TiVos, each with how its list stands
//   GET    /api/tivos/ID/recordings[?refresh=1] its list (read first when never read)
//   POST   /api/tivos/ID/refresh               reads its list again, in the background
//   PUT    /api/tivos/ID/mak     {"mak": "..."} stores its Media Access Key (never echoed)
//   DELETE /api/tivos/ID/certificate           forgets its pinned certificate key
//   GET    /api/transfers                      every transfer: state, bytes, total, rate, error
//   POST   /api/transfers {"tivo": ID, "id": RECORDING, "format": "playable" or "tivo"}
//   DELETE /api/transfers/N                    cancels one
//   POST   /api/transfers/N/retry              queues one that failed again
//   GET    /api/rules, POST /api/rules {"tivo": ID, "id": RECORDING, "format": ...} (its series),
//   DELETE /api/rules/ID/SERIES
//
// Errors are {"error": "..."} with 400 (malformed), 404 (no such thing) or 409 (not now).
//
// Threads: any thread; a first read of a list waits for it.
#pragma once

#include "base/api/ApiCall.h"

class TransferDesk;

class TransfersApi {
 public:
  explicit TransfersApi(TransferDesk& desk) : desk_(desk) {}

  ApiAnswer Answer(const ApiCall& call);

 private:
  TransferDesk& desk_;
};
