// The metadata file beside a transferred recording, in the "key : value" lines pyTivo and
// the tools around it read ("Show - Episode.TiVo.txt").
#pragma once

#include <string>

#include "tivo/NowPlaying.h"

std::string MetadataText(const Recording& recording);
