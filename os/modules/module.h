// The parts of the media layer that stand on large libraries (libvips with every codec
// it brings, FFmpeg) are modules of their own, loaded the first time they are used. A
// server that has drawn no photo but camera JPEGs (imaging.h draws those on libjpeg alone)
// and transcoded no song maps none of the hundred and more libraries behind them, whose
// pages would otherwise take some 25 MB of its memory.
//
// A module is a shared object with one entry, kEntry, that takes the host's log and
// returns the module's object (an interface its folder declares). The program looks for
// modules where its run path says: beside it in the build tree, lib/tervane when installed.
#pragma once

#include "os/log/log.h"

namespace os::modules {

// What the program gives a module: its log, which the module's Log and IsLogged call.
struct Host {
  void (*log)(Level level, const char* format, va_list arguments);
  bool (*isLogged)(Level level);
};

// The entry every module exports, and its type.
inline constexpr char kEntry[] = "TervaneModule";
using Entry = void* (*)(const Host& host);

// The object of the module file `fileName`, loaded once and never unloaded; nullptr, with
// an error line, when it cannot be loaded. Any thread.
void* Load(const char* fileName);

template <typename Interface>
Interface* Load(const char* fileName) {
  return static_cast<Interface*>(Load(fileName));
}

// Module side: keeps `host` for the module's Log and IsLogged.
void UseHost(const Host& host);

}  // namespace os::modules
