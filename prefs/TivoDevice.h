// The record of one TiVo or other TiVoConnect peer. Records are shared by reference:
// the preferences' device list holds them, and the HTTP service and the screens see
// and edit those very records (under the preferences' lock). Any field may be unset.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

struct TivoDevice {
  std::optional<std::string> address;       // dotted IPv4, as this system saw it
  std::optional<std::string> swversion;     // from its beacon
  std::optional<std::string> identity;      // the key by which devices are merged
  std::optional<std::string> machine_name;  // its name
  std::optional<std::string> platform;
  std::optional<std::string> services;
  std::optional<std::string> mak;  // the Media Access Key the user entered; secret
  // When this system last heard from the device, as the preferences count sightings;
  // never stored. The least recently seen device is dropped when the list is full.
  uint64_t lastSeen = 0;
  // The wall-clock time of that sighting; 0 when not seen since launch. Never stored.
  std::time_t seenAt = 0;
};

using TivoDeviceRef = std::shared_ptr<TivoDevice>;
