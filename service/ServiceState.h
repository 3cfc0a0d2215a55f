// Where a run of the service stands.
#pragma once

enum class ServiceState {
  kStopped,   // nothing runs (a start that failed ends here too)
  kLoading,   // the port is claimed and the catalogues are being read; nothing is accepted yet
  kServing,   // connections are accepted, the shares announced, the folders followed
  kStopping,  // told to stop; connections are being ended
};
