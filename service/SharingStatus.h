// What a person sees of sharing at a glance: on or off and where, how much is shared,
// how far a library scan is, and why a start failed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct SharingStatus {
  bool accepting = false;              // the server takes connections
  int port = 0;                        // its port while it does
  std::vector<std::string> addresses;  // the machine's network addresses
  size_t photos = 0;
  size_t tracks = 0;
  bool loading = false;  // the catalogues are being read
  size_t filesDone = 0;  // of the music library's scan under way
  size_t filesFound = 0;
  std::string failure;  // why the last start failed, in words; empty when it did not
  // The folders given at launch: what each is, where it is, and what is wrong with it
  // (empty when nothing).
  struct Folder {
    std::string role;  // "music library"
    std::string host;
    std::string problem;
  };
  std::vector<Folder> folders;
  // What keeps TiVos from finding the server while it runs (Bonjour, beacons), each a
  // sentence; none when nothing does.
  std::vector<std::string> findingProblems;
};
