// Pictures turned and mirrored in memory: the eight ways an EXIF orientation says the
// stored pixels stand, and the turns of a drawing among them.
#pragma once

#include "media/imaging/imaging.h"
#include "media/imaging/jpeg/pixels.h"

namespace media::imaging {

// The EXIF orientation (1 to 8) whose righting is that of `orientation` (1 to 8; any
// other counts as 1) followed by `turn`: one pass does both.
int Combined(int orientation, Turn turn);

// `stored` set upright as EXIF orientation `orientation` says (1 to 8; 1 returns it as it
// is). The result is the size with the orientation applied.
Pixels Upright(Pixels stored, int orientation);

}  // namespace media::imaging
