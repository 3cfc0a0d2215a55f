// The one table of media files: each name's kind and how it is sent, in any case.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "media/MediaTypes.h"

namespace {

using media::Delivery;
using media::MediaKind;

TEST(MediaTypesTest, EachNameHasItsKindAndDelivery) {
  struct Case {
    const char* name;
    std::optional<Delivery> delivery;  // nothing: not a media file
  };
  const Case cases[] = {
      {"song.mp3", Delivery::AsItIs},
      {"Song.Mp3", Delivery::AsItIs},
      {"/var/mobile/Media/iTunes_Control/Music/F01/LOUD.MP3", Delivery::AsItIs},
      {"a.flac", Delivery::Transcoded},
      {"a.M4A", Delivery::Transcoded},
      {"book.m4b", Delivery::Transcoded},
      {"raw.aac", Delivery::Transcoded},
      {"a.OGG", Delivery::Transcoded},
      {"a.opus", Delivery::Transcoded},
      {"a.wav", Delivery::Transcoded},
      {"a.AIFF", Delivery::Transcoded},
      {"a.wma", Delivery::Transcoded},
      {"bought.m4p", Delivery::Protected},
      {"IMG_0001.JPG", Delivery::Drawn},
      {"pxl.jpg", Delivery::Drawn},
      {"IMG.HEIC", Delivery::Drawn},
      {"scan.Tiff", Delivery::Drawn},
      {"IMG_0001.THM", std::nullopt},
      {"notes.txt", std::nullopt},
      {"a.mp3x", std::nullopt},
      {"a.mp", std::nullopt},
      {"archive.tar.gz", std::nullopt},
      {"noextension", std::nullopt},
      {".mp3", std::nullopt},
      {"folder.mp3/", std::nullopt},
      {"folder.mp3/file", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const media::MediaType* type = media::MediaTypeOf(c.name);
    ASSERT_EQ(type != nullptr, c.delivery.has_value()) << c.name;
    if (!type) {
      EXPECT_FALSE(media::IsSongName(c.name) || media::IsPictureName(c.name)) << c.name;
      continue;
    }
    EXPECT_EQ(type->delivery, *c.delivery) << c.name;
    const bool picture = *c.delivery == Delivery::Drawn;
    EXPECT_EQ(type->kind, picture ? MediaKind::Picture : MediaKind::Song) << c.name;
    EXPECT_EQ(type->contentType, picture ? "image/jpeg" : "audio/mpeg") << c.name;
    EXPECT_EQ(media::IsPictureName(c.name), picture) << c.name;
    EXPECT_EQ(media::IsSongName(c.name), !picture) << c.name;
  }
}

}  // namespace
