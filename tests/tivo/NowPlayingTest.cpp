// Reading a TiVo's Now Playing page, and the XML reader under it with what a hostile or
// broken document holds.
#include <gtest/gtest.h>

#include <string>

#include "tivo/NowPlaying.h"
#include "tivo/XmlReader.h"

namespace {

// A page as a TiVo writes one: the container's details, a folder (a suggestions group),
// two recordings, and blanks between elements.
const std::string kPage = R"(<?xml version="1.0" encoding="utf-8"?>
<TiVoContainer xmlns="http://www.tivo.com/developer/calypso-protocol-1.6/">
  <Details>
    <ContentType>x-tivo-container/tivo-videos</ContentType>
    <Title>Now Playing</Title>
    <LastChangeDate>0x65A1B2C3</LastChangeDate>
    <TotalItems>3</TotalItems>
  </Details>
  <SortOrder>Type,CaptureDate</SortOrder>
  <ItemStart>0</ItemStart>
  <ItemCount>3</ItemCount>
  <Item>
    <Details>
      <ContentType>x-tivo-container/folder</ContentType>
      <Title>TiVo Suggestions</Title>
    </Details>
    <Links><Content><Url>https://10.0.0.5:443/TiVoConnect?Command=QueryContainer&amp;Container=%2FNowPlaying%2F0</Url></Content></Links>
  </Item>
  <Item>
    <Details>
      <ContentType>video/x-tivo-raw-tts</ContentType>
      <Title>Nature</Title>
      <EpisodeTitle>Owls &amp; Ravens</EpisodeTitle>
      <Description>Birds of the night. Copyright Tribune Media Services, Inc.</Description>
      <SourceChannel>702</SourceChannel>
      <SourceStation>KQEDDT</SourceStation>
      <CaptureDate>0x65A0F000</CaptureDate>
      <Duration>3600000</Duration>
      <SourceSize>4831838208</SourceSize>
      <HighDefinition>Yes</HighDefinition>
      <ProgramId>EP0123456789</ProgramId>
      <SeriesId>SH0123456</SeriesId>
    </Details>
    <Links>
      <Content><Url>http://10.0.0.5:80/download/Nature.TiVo?Container=%2FNowPlaying&amp;id=4242</Url></Content>
      <TiVoVideoDetails><Url>https://10.0.0.5:443/TiVoVideoDetails?id=4242</Url></TiVoVideoDetails>
    </Links>
  </Item>
  <Item>
    <Details>
      <ContentType>video/x-tivo-raw-tts</ContentType>
      <Title>Caf&#233; Live</Title>
      <CaptureDate>0x65A10000</CaptureDate>
      <Duration>1800000</Duration>
      <SourceSize>1073741824</SourceSize>
      <CopyProtected>Yes</CopyProtected>
      <InProgress>Yes</InProgress>
    </Details>
    <Links><Content><Url>http://10.0.0.5:80/download/Cafe.TiVo?id=4243</Url></Content></Links>
  </Item>
</TiVoContainer>
)";

TEST(NowPlayingTest, APageGivesItsTotalsAndItsRecordingsWithTheirDetails) {
  std::string error;
  std::optional<NowPlayingPage> page = ParseNowPlaying(kPage, &error);
  ASSERT_TRUE(page) << error;
  EXPECT_EQ(page->totalItems, 3);
  EXPECT_EQ(page->itemStart, 0);
  EXPECT_EQ(page->itemCount, 3);
  EXPECT_EQ(page->lastChangeDate, "0x65A1B2C3");
  ASSERT_EQ(page->recordings.size(), 2u);  // the folder is not a recording

  const Recording& nature = page->recordings[0];
  EXPECT_EQ(nature.title, "Nature");
  EXPECT_EQ(nature.episodeTitle, "Owls & Ravens");
  EXPECT_EQ(nature.channel, "702");
  EXPECT_EQ(nature.station, "KQEDDT");
  EXPECT_EQ(nature.captured, 0x65A0F000);
  EXPECT_EQ(nature.durationMs, 3600000);
  EXPECT_EQ(nature.sourceBytes, 4831838208);  // over 4 GiB
  EXPECT_TRUE(nature.highDefinition);
  EXPECT_FALSE(nature.copyProtected);
  EXPECT_FALSE(nature.inProgress);
  EXPECT_EQ(nature.programId, "EP0123456789");
  EXPECT_EQ(nature.seriesId, "SH0123456");
  EXPECT_EQ(nature.contentUrl, "http://10.0.0.5:80/download/Nature.TiVo?Container=%2FNowPlaying&id=4242");
  EXPECT_EQ(nature.detailsUrl, "https://10.0.0.5:443/TiVoVideoDetails?id=4242");

  const Recording& cafe = page->recordings[1];
  EXPECT_EQ(cafe.title, "Caf\xC3\xA9 Live");
  EXPECT_TRUE(cafe.copyProtected);
  EXPECT_TRUE(cafe.inProgress);
  EXPECT_FALSE(cafe.highDefinition);
  EXPECT_EQ(cafe.episodeTitle, "");
}

TEST(NowPlayingTest, WhatNoTiVoSendsIsRefusedWithAReason) {
  auto item = [](const std::string& details) {
    return "<TiVoContainer><Item><Details>" + details +
           "</Details><Links><Content><Url>http://t/x</Url></Content></Links></Item></TiVoContainer>";
  };
  struct Case {
    const char* name;
    std::string document;
    const char* reason;  // a part of the error
  };
  const Case cases[] = {
      {"another document", "<html><body/></html>", "not a TiVoContainer"},
      {"a capture date past 2100", item("<CaptureDate>0xFFFFFFFF</CaptureDate>"), "CaptureDate"},
      {"a capture date in decimal", item("<CaptureDate>1700000000</CaptureDate>"), "CaptureDate"},
      {"a negative size", item("<SourceSize>-5</SourceSize>"), "SourceSize"},
      {"a size past 64 bits", item("<SourceSize>99999999999999999999999</SourceSize>"), "SourceSize"},
      {"a duration with words", item("<Duration>an hour</Duration>"), "Duration"},
      {"counts that are not numbers", "<TiVoContainer><ItemCount>many</ItemCount></TiVoContainer>", "ItemCount"},
      {"an entity of its own", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><TiVoContainer>&a;</TiVoContainer>",
       "document type"},
      {"an unknown entity", "<TiVoContainer><Title>&nbsp;</Title></TiVoContainer>", "character reference"},
      {"a reference to nothing", "<TiVoContainer><Title>&#0;</Title></TiVoContainer>", "character reference"},
      {"a cut document", kPage.substr(0, kPage.find("<Item>") + 6), "ends inside <Item>"},
      {"a cut tag", kPage.substr(0, kPage.find("<Item>") + 3), "unended tag"},
      {"a mismatched end", "<TiVoContainer><Item></Details></TiVoContainer>", "closes nothing open"},
      {"nesting past the bound",
       [] {
         std::string deep = "<TiVoContainer>";
         for (int i = 0; i < 40; ++i) deep += "<a>";
         return deep;
       }(),
       "nested deeper"},
      {"a document past 8 MiB", "<TiVoContainer>" + std::string(9 << 20, 'x') + "</TiVoContainer>", "larger than"},
      {"nothing", "", "no document element"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseNowPlaying(c.document, &error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

TEST(NowPlayingTest, AnOverlongTextIsClippedAndAnItemWithoutContentIsNoRecording) {
  const std::string document = "<TiVoContainer><Item><Details><Title>" + std::string(100000, 't') +
                               "</Title></Details><Links><Content><Url>http://t/x</Url></Content></Links></Item>"
                               "<Item><Details><Title>nothing to fetch</Title></Details></Item></TiVoContainer>";
  std::optional<NowPlayingPage> page = ParseNowPlaying(document);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->recordings.size(), 1u);
  EXPECT_EQ(page->recordings[0].title.size(), 4096u);
}

TEST(XmlReaderTest, EventsInOrderWithCommentsInstructionsAndCdataPassedOrKept) {
  XmlReader reader("<?xml version='1.0'?><!-- a --><a x='1>2'><b/>t&lt;<![CDATA[<raw>]]></a>");
  std::string seen;
  for (XmlReader::Event event = reader.Next(); event != XmlReader::Event::kDone; event = reader.Next()) {
    ASSERT_NE(event, XmlReader::Event::kError) << reader.error();
    if (event == XmlReader::Event::kStart) seen += "<" + reader.name() + ">";
    if (event == XmlReader::Event::kEnd) seen += "</" + reader.name() + ">";
    if (event == XmlReader::Event::kText) seen += "[" + reader.text() + "]";
  }
  EXPECT_EQ(seen, "<a><b></b>[t<][<raw>]</a>");
}

}  // namespace
