// The one settings object: the server's settings and the list of known TiVo devices,
// loaded from the preferences store at start-up and written back at the end when
// anything changed. Every setting is held and handed out as text; readers convert.
//
// Locking: one private lock guards every field and the device list; every operation
// takes it for its own short step and hands out copies, so callers never hold it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/credentials/credentials.h"
#include "os/preferences/preferences.h"
#include "prefs/TivoDevice.h"

class TervanePrefs {
 public:
  // The preferences domain.
  static constexpr const char* appId = "com.marrowfen.Tervane";

  TervanePrefs();
  TervanePrefs(const TervanePrefs&) = delete;
  TervanePrefs& operator=(const TervanePrefs&) = delete;

  // Sets every field from the defaults and the store; on a first run writes the
  // defaults at once. A stored value that breaks its setting's rule (SettingRules.h)
  // leaves the default in place, with an error line. The first operation called.
  void LoadPreferences();
  // Writes the settings and the device list when dirty; MAKs go to the credential store.
  void SavePreferences();
  // Puts every setting back to its default and marks the object dirty; keeps the devices.
  void DefaultSettings();

  // The phone's identifier, copied.
  std::string LoadGUID();
  // The phone's name as 8-bit text (see the implementation for the conversion).
  std::string LoadName();

  // At most this many devices are known; a new one beyond it replaces the least recently
  // seen device, one without a MAK when there is such a device.
  static constexpr size_t kMaxTivos = 100;
  // An identity as TiVos and TiVoConnect peers send it: 1 to 64 letters, digits and
  // "-_.:{}". Anything else (separators, control bytes, very long text) is refused.
  static bool IsPlausibleIdentity(const std::string& identity);
  // Whether two identities name the same TiVo: a beacon's "tsn:652-0001-..." and a
  // request's "6520001..." do. Compared without a "tsn:" prefix, dashes or case.
  static bool IsSameIdentity(const std::string& a, const std::string& b);

  // A copy of the known devices, in list order.
  std::vector<TivoDevice> GetTivos();
  // Merges `device` into the list by identity, or appends a copy of it (see kMaxTivos).
  // A device whose identity is neither unset, empty nor plausible is refused with an
  // error line.
  void AddTivoDevice(const TivoDevice& device);
  // Appends a copy of `device` unless one with its identity is known already. False when
  // it was known or refused (as AddTivoDevice refuses). At most one device is kept per
  // address: one known there before is forgotten, or, when it has a MAK, kept without
  // its address (it has moved).
  bool AddNewTivoDevice(const TivoDevice& device);
  // A copy of the known device with `identity`, marked as seen now; nothing when there
  // is none.
  std::optional<TivoDevice> SeeTivo(const std::string& identity);
  // Stores `mak` for the first known device with `identity` and marks the preferences
  // changed. False when no device has that identity.
  bool SetTivoMak(const std::optional<std::string>& identity, const std::string& mak);

  std::string GetGUID();
  std::string GetName();
  void SetName(const std::string& value);
  std::string GetNetworkBroadcast();
  void SetNetworkBroadcast(const std::string& value);
  std::string GetNetworkPort();
  void SetNetworkPort(const std::string& value);
  std::string GetPhotosContainer();
  void SetPhotosContainer(const std::string& value);
  std::string GetPhotosJPEGQuality();
  void SetPhotosJPEGQuality(const std::string& value);
  // The bit rate (kbit/s) of the MP3 that files of other formats are turned into; 320
  // unless the store holds another of MP3's rates.
  int GetMusicBitrate();
  // The host folder the recordings from the TiVos go into ("Transfers.Folder", an absolute
  // path written into the file by hand); empty: the default one.
  std::string GetTransfersFolder();
  std::string GetMusicContainer();
  void SetMusicContainer(const std::string& value);
  bool GetAutoStart();
  void SetAutoStart(bool value);
  // Whether files reached through a link that leads out of the shared folders are listed
  // and served ("Sharing.LinksOut", false unless the file says "true").
  bool GetLinksOut();
  void SetDirty(bool value);
  bool IsDirty();

 private:
  void SetDefaults();
  // Drops the least recently seen devices beyond kMaxTivos, keeping those with a MAK
  // first; the others keep their order. Under the lock.
  void TrimTivos();
  // Marks `device` as seen now. Under lock_.
  void See(TivoDevice& device);
  bool Refuses(const TivoDevice& device);
  // A setting read, or written and marked changed, under the lock.
  std::string Read(const std::string& field);
  void Write(std::string& field, const std::string& value);

  std::recursive_mutex lock_;  // guards every field below
  std::string GUID;
  std::string Name;
  std::string NetworkBroadcast;
  std::string NetworkPort;
  std::string MusicBitrate;
  std::string TransfersFolder;
  std::string PhotosContainer;
  std::string PhotosJPEGQuality;
  std::string MusicContainer;
  std::vector<TivoDeviceRef> tivos;
  bool autoStart = false;
  bool linksOut = false;
  bool dirty = false;
  uint64_t sightings = 0;  // counts sightings, for TivoDevice::lastSeen

  os::Preferences store_{appId};
  os::Credentials credentials_{appId};
};
