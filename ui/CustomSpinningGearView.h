// The busy overlay: a translucent black box with a spinning indicator and a caption,
// shown while the service starts. Its owner adds it to a view once and then only shows
// and hides it. Main loop only.
#pragma once

#include <memory>
#include <string>

#include "kit/ActivityIndicatorView.h"
#include "kit/Label.h"

class CustomSpinningGearView : public kit::View {
 public:
  // Builds the box, its indicator and its caption, hidden. Call once, right after creation.
  void initialize();
  void setText(const std::string& text);
  // Unhides the box and starts the indicator.
  void show();
  // Hides the box and stops the indicator.
  void stop();

  kit::ActivityIndicatorView& indicator() { return *spinningGear; }
  kit::Label& label() { return *customLabel; }

 private:
  std::shared_ptr<kit::ActivityIndicatorView> spinningGear;
  std::shared_ptr<kit::Label> customLabel;
};
