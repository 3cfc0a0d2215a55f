#include "prefs/TervanePrefs.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_set>

#include "os/clock/clock.h"
#include "os/device/device.h"
#include "os/log/log.h"
#include "os/unicode/unicode.h"
#include "prefs/SettingRules.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;
using os::Level;
using os::Log;

constexpr const char* kName = "Name";
constexpr const char* kNetworkBroadcast = "Network.Broadcast";
constexpr const char* kNetworkPort = "Network.Port";
constexpr const char* kPhotosContainer = "Photos.Container";
constexpr const char* kPhotosJPEGQuality = "Photos.JPEGQuality";
constexpr const char* kMusicContainer = "Music.Container";
// Read only, like Sharing.LinksOut: a bit rate other than the default is written by hand.
constexpr const char* kMusicBitrate = "Music.Bitrate";
// Read only too: where the recordings from the TiVos go, when no --transfers says.
constexpr const char* kTransfersFolder = "Transfers.Folder";
constexpr const char* kAutoStart = "AutoStart";
constexpr const char* kTivoDevices = "TivoDevices";
// Read only: written by hand into the file by whoever wants links out of the shared folders served.
constexpr const char* kLinksOut = "Sharing.LinksOut";

// Stored device entries: address, swversion, identity, machine_name, platform, services, mak.
constexpr size_t kEntryFields = 7;
constexpr size_t kMakPosition = 6;

// An unset field prints as the empty string.
const char* Printable(const std::optional<std::string>& field) { return field ? field->c_str() : ""; }

// A stored value as the log shows it: a string as it is, anything else as JSON text.
std::string LogText(const os::PreferenceValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* foreign = std::get_if<os::ForeignValue>(&value)) return foreign->json;
  return nlohmann::json(std::get<os::StringTable>(value))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The identity under which a device's MAK is kept in the credential store. A device
// without one (unset, or the empty string an unset identity is stored as) keeps its MAK
// in memory only: keying by "" would hand one device's secret to every other such device.
std::optional<std::string> CredentialKey(const TivoDevice& device) {
  if (!device.identity || device.identity->empty()) return std::nullopt;
  return device.identity;
}

}  // namespace

TervanePrefs::TervanePrefs() = default;

void TervanePrefs::SetDefaults() {
  GUID = LoadGUID();
  Name = LoadName();
  NetworkBroadcast = "255.255.255.255";
  NetworkPort = "9032";
  PhotosContainer = "Photos on " + Name;
  MusicContainer = "Music on " + Name;
  PhotosJPEGQuality = "0.5";
  MusicBitrate = "320";
  TransfersFolder.clear();
  autoStart = false;
  linksOut = false;
}

void TervanePrefs::LoadPreferences() {
  Guard guard(lock_);
  tivos = {};
  tivos.reserve(10);
  dirty = false;
  // The container titles take the device's name here, before any stored name is read.
  SetDefaults();

  bool makInPreferencesFile = false;
  std::optional<std::vector<std::string>> keys = store_.CopyKeyList();
  if (!keys) {
    Log(Level::Info, "Could not load app preferences, building new one");
    store_.SetAppValue(kName, Name);
    store_.SetAppValue(kNetworkBroadcast, NetworkBroadcast);
    store_.SetAppValue(kNetworkPort, NetworkPort);
    store_.SetAppValue(kPhotosContainer, PhotosContainer);
    store_.SetAppValue(kPhotosJPEGQuality, PhotosJPEGQuality);
    store_.SetAppValue(kMusicContainer, MusicContainer);
    store_.SetAppValue(kAutoStart, std::string(autoStart ? "true" : "false"));
    store_.Synchronize();
  } else {
    Log(Level::Info, "App preferences loaded");
    std::pair<const char*, std::string*> settings[] = {
        {kName, &Name},
        {kNetworkBroadcast, &NetworkBroadcast},
        {kNetworkPort, &NetworkPort},
        {kPhotosContainer, &PhotosContainer},
        {kPhotosJPEGQuality, &PhotosJPEGQuality},
        {kMusicContainer, &MusicContainer},
        {kMusicBitrate, &MusicBitrate},
        {kTransfersFolder, &TransfersFolder},
    };
    for (const std::string& key : *keys) {
      std::optional<os::PreferenceValue> value = store_.CopyAppValue(key);
      if (!value) continue;

      if (key == kTivoDevices) {
        const auto* entries = std::get_if<os::StringTable>(&*value);
        if (!entries) {
          Log(Level::Error, "Ignoring stored %s: not a list of lists of strings", kTivoDevices);
          continue;
        }
        for (const auto& entry : *entries) {
          auto device = std::make_shared<TivoDevice>();
          std::optional<std::string>* fields[kEntryFields] = {
              &device->address,  &device->swversion, &device->identity, &device->machine_name,
              &device->platform, &device->services,  &device->mak};
          for (size_t i = 0; i < kMakPosition && i < entry.size(); ++i) *fields[i] = entry[i];
          // A MAK in the entry itself was left by an earlier store; the save at exit
          // moves it to the credential store and blanks it in the file.
          if (entry.size() > kMakPosition && !entry[kMakPosition].empty()) {
            device->mak = entry[kMakPosition];
            makInPreferencesFile = true;
          } else if (auto credentialKey = CredentialKey(*device)) {
            device->mak = credentials_.Find(*credentialKey);
          }
          Log(Level::Debug, "Loadng TivoDevice = %s", Printable(device->machine_name));
          device->lastSeen = ++sightings;
          tivos.push_back(std::move(device));
        }
        TrimTivos();
        continue;
      }

      if (os::IsLogged(Level::Debug)) {
        Log(Level::Debug, "Loaded pref: %s=%s", key.c_str(), LogText(*value).c_str());
      }
      const auto* text = std::get_if<std::string>(&*value);
      bool known = key == kAutoStart || key == kLinksOut;
      for (const auto& setting : settings) known = known || key == setting.first;
      if (!known) continue;
      if (!text) {
        Log(Level::Error, "Ignoring stored %s: not a string", key.c_str());
        continue;
      }
      if (auto problem = setting_rules::ProblemWith(key, *text)) {
        Log(Level::Error, "Ignoring stored %s \"%s\": %s The default stays in use.", key.c_str(), text->c_str(),
            problem->c_str());
        continue;
      }
      if (key == kAutoStart) autoStart = *text == "true";
      if (key == kLinksOut) linksOut = *text == "true";
      for (auto& [name, field] : settings) {
        if (key == name) *field = *text;
      }
    }
  }
  // A list cut down to its limit is written back at the end too.
  dirty = dirty || makInPreferencesFile;
}

void TervanePrefs::SavePreferences() {
  Guard guard(lock_);
  if (!dirty) return;

  os::StringTable entries;
  entries.reserve(tivos.size());
  for (const TivoDeviceRef& device : tivos) {
    std::vector<std::string>& entry = entries.emplace_back();
    for (const auto* field : {&device->address, &device->swversion, &device->identity, &device->machine_name,
                              &device->platform, &device->services}) {
      entry.push_back(field->value_or(""));
    }
    // The MAK never goes into the preferences file.
    entry.push_back("");
    if (auto key = CredentialKey(*device); key && device->mak) {
      if (device->mak->empty())
        credentials_.Remove(*key);
      else
        credentials_.Store(*key, *device->mak);
    }
    Log(Level::Debug, "saving tivo %s", Printable(device->machine_name));
  }
  // An empty list writes nothing, so a list stored earlier stays as it is.
  if (!tivos.empty()) store_.SetAppValue(kTivoDevices, std::move(entries));

  Log(Level::Debug, "Saving non-tivo preferences");
  store_.SetAppValue(kName, Name);
  store_.SetAppValue(kNetworkBroadcast, NetworkBroadcast);
  store_.SetAppValue(kNetworkPort, NetworkPort);
  store_.SetAppValue(kPhotosContainer, PhotosContainer);
  store_.SetAppValue(kPhotosJPEGQuality, PhotosJPEGQuality);
  store_.SetAppValue(kMusicContainer, MusicContainer);
  store_.SetAppValue(kAutoStart, std::string(autoStart ? "true" : "false"));
  store_.Synchronize();
}

void TervanePrefs::DefaultSettings() {
  Guard guard(lock_);
  SetDefaults();
  dirty = true;
}

std::string TervanePrefs::LoadGUID() { return os::device::UniqueIdentifier(appId); }

// The device's name as 8-bit text, walked by UTF-16 unit: 0..0xFE keep their value,
// U+2019 becomes an apostrophe, everything else (0xFF included, and each half of a
// surrogate pair) becomes '?'. At most 255 bytes. The bytes are read back as Latin-1.
std::string TervanePrefs::LoadName() {
  constexpr size_t kMaxBytes = 255;
  std::string bytes;
  for (char16_t unit : os::Utf8ToUtf16(os::device::Name())) {
    if (bytes.size() == kMaxBytes) break;
    if (unit <= 0xFE)
      bytes += static_cast<char>(unit);
    else if (unit == u'\u2019')
      bytes += '\'';
    else
      bytes += '?';
  }
  return os::Latin1ToUtf8(bytes);
}

std::vector<TivoDevice> TervanePrefs::GetTivos() {
  Guard guard(lock_);
  std::vector<TivoDevice> copies;
  copies.reserve(tivos.size());
  for (const TivoDeviceRef& device : tivos) copies.push_back(*device);
  return copies;
}

bool TervanePrefs::SetTivoMak(const std::optional<std::string>& identity, const std::string& mak) {
  Guard guard(lock_);
  for (const TivoDeviceRef& device : tivos) {
    if (device->identity == identity) {
      device->mak = mak;
      dirty = true;
      return true;
    }
  }
  return false;
}

bool TervanePrefs::IsPlausibleIdentity(const std::string& identity) {
  constexpr size_t kMaxIdentityBytes = 64;
  if (identity.empty() || identity.size() > kMaxIdentityBytes) return false;
  for (char c : identity) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!plain && std::string_view("-_.:{}").find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool TervanePrefs::IsSameIdentity(const std::string& a, const std::string& b) {
  auto core = [](std::string_view identity) {
    if (identity.size() >= 4 && (identity.substr(0, 4) == "tsn:" || identity.substr(0, 4) == "TSN:"))
      identity.remove_prefix(4);
    std::string text;
    for (char c : identity) {
      if (c != '-') text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
  };
  const std::string first = core(a);
  return !first.empty() && first == core(b);
}

bool TervanePrefs::Refuses(const TivoDevice& device) {
  // An empty identity is how an unset one is stored; such devices are kept as before.
  if (!device.identity || device.identity->empty() || IsPlausibleIdentity(*device.identity)) return false;
  Log(Level::Error, "Not adding a device with an implausible identity (%zu bytes)", device.identity->size());
  return true;
}

void TervanePrefs::TrimTivos() {
  if (tivos.size() <= kMaxTivos) return;
  std::vector<const TivoDevice*> ranked;
  ranked.reserve(tivos.size());
  for (const TivoDeviceRef& device : tivos) ranked.push_back(device.get());
  auto keptFirst = [](const TivoDevice* a, const TivoDevice* b) {
    bool aMak = a->mak && !a->mak->empty();
    bool bMak = b->mak && !b->mak->empty();
    if (aMak != bMak) return aMak;
    return a->lastSeen > b->lastSeen;
  };
  std::nth_element(ranked.begin(), ranked.begin() + kMaxTivos, ranked.end(), keptFirst);
  std::unordered_set<const TivoDevice*> dropped(ranked.begin() + kMaxTivos, ranked.end());
  Log(Level::Info, "Known devices are limited to %zu; forgetting the %zu seen least recently", kMaxTivos,
      dropped.size());
  std::erase_if(tivos, [&dropped](const TivoDeviceRef& device) { return dropped.contains(device.get()); });
  dirty = true;
}

bool TervanePrefs::AddNewTivoDevice(const TivoDevice& device) {
  Guard guard(lock_);
  if (Refuses(device)) return false;
  for (const TivoDeviceRef& known : tivos) {
    if (known->identity == device.identity) return false;
  }
  // One peer address cannot fill the list with identities of its own making.
  if (device.address) {
    std::erase_if(tivos, [&](const TivoDeviceRef& known) {
      if (known->address != device.address) return false;
      if (known->mak && !known->mak->empty()) {
        known->address.reset();
        return false;
      }
      Log(Level::Info, "Forgetting \"%s\" (%s): another TiVo answers at its address", Printable(known->machine_name),
          Printable(known->identity));
      return true;
    });
  }
  auto added = std::make_shared<TivoDevice>(device);
  See(*added);
  tivos.push_back(std::move(added));
  dirty = true;
  TrimTivos();
  return true;
}

void TervanePrefs::See(TivoDevice& device) {
  device.lastSeen = ++sightings;
  device.seenAt = os::Now();
}

std::optional<TivoDevice> TervanePrefs::SeeTivo(const std::string& identity) {
  Guard guard(lock_);
  for (const TivoDeviceRef& device : tivos) {
    if (device->identity == identity) {
      if (device->seenAt == 0) {
        Log(Level::Info, "TiVo \"%s\" (%s) is using this server", Printable(device->machine_name),
            Printable(device->address));
      }
      See(*device);
      return *device;
    }
  }
  return std::nullopt;
}

void TervanePrefs::AddTivoDevice(const TivoDevice& device) {
  Guard guard(lock_);
  Log(Level::Debug, "trying to add tivo (%s)", Printable(device.machine_name));
  if (Refuses(device)) return;

  TivoDeviceRef known;
  if (device.identity) {
    for (const TivoDeviceRef& candidate : tivos) {
      if (candidate->identity == device.identity) known = candidate;  // the last one wins
    }
  }
  dirty = true;
  if (!known) {
    auto added = std::make_shared<TivoDevice>(device);
    See(*added);
    tivos.push_back(std::move(added));
    TrimTivos();
    return;
  }
  See(*known);
  // Only the name, the address and the MAK follow a newer sighting, and only with a
  // value; the version, platform and services keep what was first seen.
  for (auto field : {&TivoDevice::machine_name, &TivoDevice::address, &TivoDevice::mak}) {
    const std::optional<std::string>& offered = device.*field;
    if (offered && !offered->empty()) (*known).*field = offered;
  }
}

std::string TervanePrefs::GetGUID() { return Read(GUID); }

std::string TervanePrefs::Read(const std::string& field) {
  Guard guard(lock_);
  return field;
}

void TervanePrefs::Write(std::string& field, const std::string& value) {
  Guard guard(lock_);
  field = value;
  dirty = true;
}

std::string TervanePrefs::GetName() { return Read(Name); }

void TervanePrefs::SetName(const std::string& value) { Write(Name, value); }

std::string TervanePrefs::GetNetworkBroadcast() { return Read(NetworkBroadcast); }

void TervanePrefs::SetNetworkBroadcast(const std::string& value) { Write(NetworkBroadcast, value); }

std::string TervanePrefs::GetNetworkPort() { return Read(NetworkPort); }

void TervanePrefs::SetNetworkPort(const std::string& value) { Write(NetworkPort, value); }

std::string TervanePrefs::GetPhotosContainer() { return Read(PhotosContainer); }

void TervanePrefs::SetPhotosContainer(const std::string& value) { Write(PhotosContainer, value); }

std::string TervanePrefs::GetPhotosJPEGQuality() { return Read(PhotosJPEGQuality); }

void TervanePrefs::SetPhotosJPEGQuality(const std::string& value) { Write(PhotosJPEGQuality, value); }

int TervanePrefs::GetMusicBitrate() { return std::stoi(Read(MusicBitrate)); }

std::string TervanePrefs::GetTransfersFolder() { return Read(TransfersFolder); }

std::string TervanePrefs::GetMusicContainer() { return Read(MusicContainer); }

void TervanePrefs::SetMusicContainer(const std::string& value) { Write(MusicContainer, value); }

bool TervanePrefs::GetAutoStart() {
  Guard guard(lock_);
  return autoStart;
}

void TervanePrefs::SetAutoStart(bool value) {
  Guard guard(lock_);
  autoStart = value;
  dirty = true;
}

bool TervanePrefs::GetLinksOut() {
  Guard guard(lock_);
  return linksOut;
}

void TervanePrefs::SetDirty(bool value) {
  Guard guard(lock_);
  dirty = value;
}

bool TervanePrefs::IsDirty() {
  Guard guard(lock_);
  return dirty;
}
