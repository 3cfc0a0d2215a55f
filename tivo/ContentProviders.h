// The content providers of one run of the service, in the order they are asked: the
// first that claims a path answers it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tivo/ContentProvider.h"

class ContentProviders {
 public:
  void Add(std::shared_ptr<const ContentProvider> provider) { providers_.push_back(std::move(provider)); }

  // The first provider that claims `path`, or null.
  const ContentProvider* Find(const std::string& path) const {
    for (const auto& provider : providers_) {
      if (provider->Claims(path)) return provider.get();
    }
    return nullptr;
  }

 private:
  std::vector<std::shared_ptr<const ContentProvider>> providers_;
};
