#include "service/SharedMedia.h"

#include <cstdlib>

#include "music/Music.h"
#include "photos/Photos.h"
#include "platform/fs/fs.h"
#include "platform/log/log.h"
#include "prefs/TervanePrefs.h"

using platform::Level;
using platform::Log;

std::shared_ptr<const ContentProviders> LoadSharedMedia(TervanePrefs& prefs, RenderSlots& renderSlots) {
  platform::fs::SetLinksOutAllowed(prefs.GetLinksOut());
  auto photos = std::make_shared<Photos>();
  photos->setRenderSlots(&renderSlots);
  photos->setRootContainer(prefs.GetPhotosContainer());
  photos->setJPEGQuality(std::strtof(prefs.GetPhotosJPEGQuality().c_str(), nullptr));
  auto music = std::make_shared<Music>();
  music->setRootContainer(prefs.GetMusicContainer());
  music->setMp3Bitrate(prefs.GetMusicBitrate());
  Log(Level::Info, "Loading Multimedia entries.");
  photos->LoadPhotoEntries();
  music->LoadMusicEntries();

  auto providers = std::make_shared<ContentProviders>();
  providers->Add(photos);
  providers->Add(music);
  return providers;
}
