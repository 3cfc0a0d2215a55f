#include "http/ClientRegistration.h"

#include "discovery/Beacon.h"
#include "os/log/LineLimit.h"
#include "os/log/log.h"
#include "prefs/TervanePrefs.h"
#include "prefs/TivoDevice.h"

using os::Level;
using os::Log;

namespace {

// A peer making up identities would write one of these per request.
os::LineLimit strangerLine;

}  // namespace

void ClientRegistration::Register(const HttpRequest& request, const std::optional<std::string>& address) const {
  std::optional<std::string> identity = request.Header("TiVo_TCD_ID");
  if (!identity) identity = request.Header("tsn");
  if (!identity) {
    Log(Level::Debug, "got a nil identity");
    return;
  }
  // Nothing a peer sends may grow the known devices without bound or put separators
  // into the stored list: an identity of another form is served but never recorded.
  if (!TervanePrefs::IsPlausibleIdentity(*identity)) {
    Log(Level::Error, "Ignoring a client identity of an unexpected form (%zu bytes)", identity->size());
    return;
  }
  std::optional<TivoDevice> known = prefs_ ? prefs_->SeeTivo(*identity) : std::nullopt;
  std::optional<std::string> name = known ? known->machine_name : std::nullopt;
  if (address && !name) {
    // The exchange runs outside the preferences' lock: it can take seconds.
    bool skipped = false;
    TivoDeviceRef device = beacon_ ? beacon_->ExchangeBeacons(*address, &skipped) : nullptr;
    // One under way, or one that failed a moment ago: nothing to do or tell now.
    if (skipped) return;
    // Recorded only as what it says it is when asked: a peer cannot make up identities
    // in its requests and have each remembered.
    if (device && !TervanePrefs::IsSameIdentity(device->identity.value_or(""), *identity)) {
      strangerLine.Log(Level::Error, "Not recording the client at %s: it calls itself %s, its beacon %s",
                       address->c_str(), identity->c_str(), device->identity.value_or("nothing").c_str());
      return;
    }
    if (device) {
      device->identity = *identity;
      device->address = *address;
      name = device->machine_name;
      if (prefs_) {
        Log(Level::Info, "adding tivo (%s) with identity %s", device->machine_name.value_or("").c_str(),
            identity->c_str());
        // Two first requests of a new TiVo may both have run the exchange; one entry is kept.
        prefs_->AddNewTivoDevice(*device);
      }
      Log(Level::Debug, "Successful connection with %s (%s), identity %s", name.value_or("").c_str(), address->c_str(),
          identity->c_str());
    }
  }
  if (!address || !name) Log(Level::Error, "Could not exchange beacons with the client.");
}
