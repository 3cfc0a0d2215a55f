// Remembers the TiVos that make requests: a client whose identity header (TiVo_TCD_ID or
// tsn) is new is asked who it is with a beacon exchange, and recorded in the known
// devices when its beacon names the same identity. Runs after the reply has gone, on the
// connection's thread; the exchange is made at most once at a time per peer, and not
// again soon after one failed (Beacon::ExchangeBeacons), so a TiVo whose port 2190 never
// answers costs its requests nothing.
#pragma once

#include <optional>
#include <string>

#include "http/HttpRequest.h"

class Beacon;
class TervanePrefs;

class ClientRegistration {
 public:
  // Either may be null: nothing is then recorded or exchanged.
  ClientRegistration(TervanePrefs* prefs, Beacon* beacon) : prefs_(prefs), beacon_(beacon) {}

  // The client at `address` (dotted IPv4; nothing when unknown) sent `request`.
  void Register(const HttpRequest& request, const std::optional<std::string>& address) const;

 private:
  TervanePrefs* prefs_;
  Beacon* beacon_;
};
