#include "media/imaging/vips/vips_codec.h"

#include "os/modules/module.h"

extern "C" __attribute__((visibility("default"))) void* TervaneModule(const os::modules::Host& host) {
  os::modules::UseHost(host);
  static media::imaging::VipsCodec codec;
  return static_cast<media::imaging::Codec*>(&codec);
}
