// The listing writer: the bytes of the document frame, and how it sends them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/CapturingSink.h"
#include "tivo/ListingWriter.h"

using testing_support::CapturingSink;

namespace {

TEST(ListingWriterTest, FrameOfAListing) {
  CapturingSink out;
  {
    ListingWriter writer(out);
    writer.ReplyHead("2009-01-15 00:30:00 -0000");
    writer.ContainerStart(Page{.start = 2, .count = 1, .asked = 1, .total = 3}, "A &amp; B", 7);
    writer.Element(4, "Empty", "");
    writer.ContainerEnd();
  }
  EXPECT_EQ(out.written,
            "HTTP/1.0 200 OK\r\nServer: Tervane/1.0\r\nDate: 2009-01-15 00:30:00 -0000\r\n"
            "Content-Type: text/xml\r\nConnection: close\r\n\r\n"
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<TiVoContainer>\r\n"
            "    <ItemStart>2</ItemStart>\r\n    <ItemCount>1</ItemCount>\r\n    <Details>\r\n"
            "       <Title>A &amp; B</Title>\r\n"
            "        <ContentType>x-container/folder</ContentType>\r\n"
            "        <SourceFormat>x-container/folder</SourceFormat>\r\n"
            "        <TotalItems>3</TotalItems>\r\n    </Details>\r\n"
            "    <Empty></Empty>\r\n</TiVoContainer>\r\n");
  EXPECT_EQ(out.writes, 1);  // everything went in one send
}

TEST(ListingWriterTest, ALongListingGoesOutInBufferSizedSendsInOrder) {
  CapturingSink out;
  std::string expected;
  {
    ListingWriter writer(out);
    for (int i = 0; i < 20000; ++i) {
      std::string line = "item " + std::to_string(i);
      writer.Line(4, line);
      expected += "    " + line + "\r\n";
    }
    std::string huge(3 * ListingWriter::kBufferBytes, 'h');  // larger than the buffer: sent as it is
    writer << huge;
    expected += huge;
  }
  EXPECT_EQ(out.written, expected);
  EXPECT_LE(out.writes, static_cast<int>(expected.size() / (ListingWriter::kBufferBytes / 2)) + 2);
}

TEST(ListingWriterTest, NothingIsSentAfterAFailedSend) {
  CapturingSink out;
  out.failFromWrite = 1;
  ListingWriter writer(out);
  std::string line(ListingWriter::kBufferBytes - 10, 'x');
  for (int i = 0; i < 5; ++i) writer << line;
  EXPECT_FALSE(writer.Flush());
  EXPECT_EQ(out.writes, 1);
  EXPECT_EQ(out.written, "");
}

}  // namespace
