// What the dispatch asks of the photo and music providers. Every string argument is
// passed exactly as it arrived (still percent-encoded). An operation that answers
// writes the complete reply through `httpDelegate`; one that cannot writes nothing,
// and the connection is closed without a reply. Providers are shared by the
// connection threads of one service run and answer for their own thread safety.
#pragma once

#include <optional>
#include <string>

#include "http/HttpDelegate.h"

class PhotoProvider {
 public:
  virtual ~PhotoProvider() = default;
  virtual bool isPhotoFilePrefix(const std::optional<std::string>& path) = 0;
  virtual void SendFile(const std::string& path, int width, int height, int rotation,
                        HttpDelegate& httpDelegate) = 0;
  // The ten arguments of a QueryContainer command, in the order the dispatch reads them.
  virtual void QueryContainer(const std::string& container, int itemCount,
                              const std::optional<std::string>& anchorItem, int anchorOffset,
                              bool recursive, const std::optional<std::string>& sortOrder,
                              int randomSeed, const std::optional<std::string>& randomStart,
                              const std::optional<std::string>& filter,
                              HttpDelegate& httpDelegate) = 0;
};

class MusicProvider {
 public:
  virtual ~MusicProvider() = default;
  virtual bool isMusicFilePrefix(const std::optional<std::string>& path) = 0;
  virtual void SendFile(const std::string& path, HttpDelegate& httpDelegate) = 0;
  // The ten arguments of a QueryContainer command, in the order the dispatch reads them.
  virtual void QueryContainer(const std::string& container, int itemCount,
                              const std::optional<std::string>& anchorItem, int anchorOffset,
                              bool recursive, const std::optional<std::string>& sortOrder,
                              int randomSeed, const std::optional<std::string>& randomStart,
                              const std::optional<std::string>& filter,
                              HttpDelegate& httpDelegate) = 0;
};
