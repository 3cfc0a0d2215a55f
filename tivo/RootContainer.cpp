/*
 * Builds the document naming the photo and music containers, then puts the head in front, since
 * Content-Length needs the finished size. Both items come from one loop and differ only in name
 * and content type. Each link leads to a QueryContainer request for that container.
 */
#include "tivo/RootContainer.h"

#include "tivo/TextCodecs.h"

std::string RootContainerReply(std::string_view photosName, std::string_view musicName, std::string_view date) {
  std::string document;
  // The names arrive as UTF-8, yet this encoding holds because the document is pure ASCII: "é" is
  // written as "&#233;".
  document += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n";
  document += "<TiVoContainer>\r\n";
  document += "    <Details>\r\n";
  document += "        <Title>localhost</Title>\r\n";
  document += "        <ContentType>x-container/tivo-server</ContentType>\r\n";
  document += "        <SourceFormat>x-container/folder</SourceFormat>\r\n";
  // This total and the ItemCount below are fixed text, so both must change along with the number
  // of entries in the loop.
  document += "        <TotalItems>2</TotalItems>\r\n";
  document += "    </Details>\r\n";
  document += "\r\n";
  struct Shared {
    std::string name;
    const char* contentType;
  };
  for (const Shared& item : {Shared{std::string(photosName), "x-container/tivo-photos"},
                             Shared{std::string(musicName), "x-container/tivo-music"}}) {
    document += "    <Item>\r\n";
    document += "        <Details>\r\n";
    document += "            <Title>" + xmlTitle(item.name) + "</Title>\r\n";
    document += std::string("            <ContentType>") + item.contentType + "</ContentType>\r\n";
    document += "            <SourceFormat>x-container/folder</SourceFormat>\r\n";
    document += "        </Details>\r\n";
    document += "        <Links>\r\n";
    document += "            <Content>\r\n";
    // The name is escaped as a query value, so "Rock & Pop" becomes "Rock%20%26%20Pop" and its "&"
    // cannot start another parameter. The separator before Container is "&amp;" because the
    // address stands in XML.
    document +=
        "                <Url>/TiVoConnect?Command=QueryContainer&amp;Container=" + queryValueEncode(item.name) +
        "</Url>\r\n";
    document += std::string("                <ContentType>") + item.contentType + "</ContentType>\r\n";
    document += "            </Content>\r\n";
    document += "        </Links>\r\n";
    document += "    </Item>\r\n";
  }
  document += "\r\n";
  document += "    <ItemStart>0</ItemStart>\r\n";
  document += "    <ItemCount>2</ItemCount>\r\n";
  document += "</TiVoContainer>\r\n";
  // The length lets a client take the reply as soon as it is in, not only at the close.
  return "HTTP/1.0 200 OK\r\nServer: Tervane/1.2\r\nDate: " + std::string(date) +
         "\r\nContent-Length: " + std::to_string(document.size()) + "\r\n\r\n" + document;
}
