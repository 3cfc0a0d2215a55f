// The Turing cipher against the test vectors its authors published with it: a stream's
// first 20 bytes and its bytes at 9999, the cipher re-keyed with its own output 999,999
// times, and re-IVed with it 999,999 times.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/tivo/Turing.h"

namespace {

using media::tivo::Turing;
using media::tivo::TuringStream;

std::span<const uint8_t> Bytes(const char* text) {
  return {reinterpret_cast<const uint8_t*>(text), std::char_traits<char>::length(text)};
}

std::string Hex(const uint8_t* bytes, size_t size) {
  std::string text;
  char pair[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", bytes[i]);
    text += pair;
  }
  return text;
}

// The first `size` bytes of the stream, `skip` bytes in.
std::vector<uint8_t> Stream(std::span<const uint8_t> key, std::span<const uint8_t> iv, size_t skip, size_t size) {
  TuringStream stream;
  EXPECT_TRUE(stream.Start(key, iv));
  stream.Skip(skip);
  std::vector<uint8_t> bytes(size, 0);
  stream.Apply(bytes.data(), bytes.size());
  return bytes;
}

TEST(TuringTest, ThePublishedVectors) {
  const uint8_t zeroIv[4] = {};
  std::vector<uint8_t> first = Stream(Bytes("test key 128bits"), zeroIv, 0, 20);
  EXPECT_EQ(Hex(first.data(), 20), "69 66 26 bb dc 6e 09 f6 da 9a ba b5 b5 6c 14 87 82 46 df 18");
  std::vector<uint8_t> later = Stream(Bytes("test key 128bits"), zeroIv, 9999, 20);
  EXPECT_EQ(Hex(later.data(), 20), "5d a8 8c ed 8a a6 55 ba 78 08 ef f8 cf 32 63 c0 75 e4 40 3c");

  // Keyed with its own first 20 bytes, 999,999 times, from the stream above.
  Turing cipher;
  uint8_t block[Turing::kBlockBytes] = {};
  std::copy(first.begin(), first.end(), block);
  for (int i = 0; i < 999999; ++i) {
    ASSERT_TRUE(cipher.Key({block, 20}));
    ASSERT_TRUE(cipher.Iv({}));
    cipher.Generate(block);
  }
  EXPECT_EQ(Hex(block, 20), "62 a4 e8 a7 b0 49 6d 45 9e 00 d5 5e 98 21 41 55 f9 68 81 8c");

  // One key, its IV each time the first 4 bytes of the last output.
  ASSERT_TRUE(cipher.Key(Bytes("test key 128bits")));
  ASSERT_TRUE(cipher.Iv({}));
  std::fill(std::begin(block), std::end(block), 0);
  cipher.Generate(block);
  for (int i = 0; i < 999999; ++i) {
    ASSERT_TRUE(cipher.Iv({block, 4}));
    cipher.Generate(block);
  }
  EXPECT_EQ(Hex(block, 20), "7e 37 ee 34 9c 06 14 72 20 cb b9 d3 f1 db c5 d0 ac 0f d5 cf");
}

TEST(TuringTest, LengthsTheCipherDoesNotTakeAreRefusedAndPiecesMeetTheWhole) {
  Turing cipher;
  const uint8_t bytes[52] = {};
  EXPECT_FALSE(cipher.Iv({bytes, 4})) << "an IV before any key";
  for (size_t length : {0u, 3u, 17u, 36u}) EXPECT_FALSE(cipher.Key({bytes, length})) << length;
  ASSERT_TRUE(cipher.Key({bytes, 20}));
  EXPECT_FALSE(cipher.Iv({bytes, 6}));
  EXPECT_FALSE(cipher.Iv({bytes, 32}));  // 20 + 32 > 48
  EXPECT_TRUE(cipher.Iv({bytes, 28}));

  // The stream XORed in pieces of any size is the stream XORed whole.
  const std::vector<uint8_t> whole = Stream(Bytes("test key 128bits"), {bytes, 4}, 0, 1000);
  TuringStream pieces;
  ASSERT_TRUE(pieces.Start(Bytes("test key 128bits"), {bytes, 4}));
  std::vector<uint8_t> data(1000, 0);
  size_t at = 0;
  for (size_t piece : {1u, 19u, 20u, 300u, 341u, 7u}) {
    pieces.Apply(data.data() + at, piece);
    at += piece;
  }
  pieces.Skip(2);
  at += 2;
  pieces.Apply(data.data() + at, data.size() - at);
  for (size_t i = 0; i < data.size(); ++i) {
    if (i >= 688 && i < 690) continue;  // skipped
    ASSERT_EQ(data[i], whole[i]) << i;
  }
}

}  // namespace
