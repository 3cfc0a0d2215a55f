// Small .TiVo recordings for the tests: a two-second MPEG-2 picture with MP2 sound made by
// ffmpeg, as a transport or a program stream, turned into a .TiVo file by the tests' own
// encoder (tests/support/tivo_encode.py), with the plain stream a decoder must give back.
#pragma once

#include <string>

namespace testing_support {

struct TivoRecording {
  std::string plain;     // host path of ffmpeg's stream
  std::string tivo;      // the .TiVo file
  std::string expected;  // what decrypting it gives: the plain stream as the TiVo would carry it
};

// Made in the host folder `folder` with the Media Access Key `mak`; fails the test when
// ffmpeg or the encoder does.
TivoRecording MakeTivoRecording(const std::string& folder, bool transportStream, const std::string& mak);

}  // namespace testing_support
