/*
 * Gives the host one codec, built on the first call and returned again on later ones.
 */
#include "platform/imaging/vips/vips_codec.h"

#include "platform/modules/module.h"

extern "C" __attribute__((visibility("default"))) void* TervaneModule(const platform::modules::Host& host) {
  platform::modules::UseHost(host);
  static platform::imaging::VipsCodec codec;
  // Converted to Codec first, because void* must be cast back to the type it came from.
  return static_cast<platform::imaging::Codec*>(&codec);
}
