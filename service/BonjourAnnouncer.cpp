/*
 * Turns the settings into two DNS-SD service records and publishes them. Announce reads the
 * settings anew at each call, and a port it can't use gives the publisher an empty list.
 */
#include "service/BonjourAnnouncer.h"

#include "os/log/log.h"
#include "prefs/TervanePrefs.h"
#include "tivo/ContainerQuery.h"
#include "tivo/IntegerValue.h"
#include "tivo/TextCodecs.h"

using os::Level;
using os::Log;

std::vector<os::dnssd::Service> BonjourAnnouncer::ServicesOf(TervanePrefs& prefs) {
  const std::string portText = prefs.GetNetworkPort();
  const int port = IntegerValue(portText);
  // Turning the number back into text rejects what a range check alone lets through: "080" read as
  // 80 becomes "80", which differs. The range also keeps the cast to uint16_t below from losing
  // bits.
  if (port <= 0 || port > 65535 || std::to_string(port) != portText) {
    Log(Level::Error, "Bonjour: the port \"%s\" is not a port number; nothing is announced", portText.c_str());
    return {};
  }
  const std::string identity = "tsn=" + prefs.GetGUID();
  auto share = [&](const std::string& name, const char* type) {
    // The path exactly as the root container's Url gives it (there escaped for XML too).
    std::string path = "path=" + std::string(kQueryContainerUrl) + queryValueEscape(name);
    return os::dnssd::Service{name, type, static_cast<uint16_t>(port), {"protocol=http", path, identity}};
  };
  return {share(prefs.GetPhotosContainer(), "_tivo-photos._tcp"), share(prefs.GetMusicContainer(), "_tivo-music._tcp")};
}

void BonjourAnnouncer::Announce() { publisher_.Publish(ServicesOf(prefs_)); }
