// The preferences file and the credential file as the application loads them at launch
// and writes them back; the first byte chooses which file the rest becomes.
#include <filesystem>

#include "fuzz/FuzzSupport.h"
#include "os/credentials/credentials.h"
#include "os/fs/fs.h"
#include "prefs/TervanePrefs.h"

namespace {

// A corrupt file is moved aside under a new name; the next input starts from a clean folder.
void EmptyFolder(const char* phoneFolder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(*os::fs::HostPath(phoneFolder), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::QuietLog();
  fuzz_support::UseTemporaryDeviceRoot();
  if (size == 0) return 0;
  std::string_view contents = fuzz_support::Bytes(data + 1, size - 1);
  EmptyFolder("/var/mobile/Library/Preferences");
  EmptyFolder("/var/mobile/Library/Keychains");
  if (data[0] & 1) {
    fuzz_support::WritePhoneFile("/var/mobile/Library/Keychains/" + std::string(TervanePrefs::appId) + ".json",
                                 contents);
    os::Credentials credentials(TervanePrefs::appId);
    credentials.Find("652-0001");
    credentials.Store("652-0002", "1234567890");
  } else {
    fuzz_support::WritePhoneFile("/var/mobile/Library/Preferences/" + std::string(TervanePrefs::appId) + ".json",
                                 contents);
    TervanePrefs prefs;
    prefs.LoadPreferences();
    prefs.SetDirty(true);
    prefs.SavePreferences();
    TervanePrefs reloaded;
    reloaded.LoadPreferences();
    if (reloaded.GetTivos().size() > TervanePrefs::kMaxTivos) __builtin_trap();
  }
  return 0;
}
