// The content providers a run of the service shares: the photos and the music of the
// media folders, configured from the preferences and with their catalogues loaded.
#pragma once

#include <memory>

#include "photos/RenderSlots.h"
#include "tivo/ContentProviders.h"

class TervanePrefs;

// Photos first, then music: the order in which they are asked whether they claim a
// path. The photo renders of every run hold `renderSlots`, which must outlive them.
std::shared_ptr<const ContentProviders> LoadSharedMedia(TervanePrefs& prefs, RenderSlots& renderSlots);
