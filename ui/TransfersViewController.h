// The Transfers tab: only a picture saying transfers are not available yet. Shown in
// the tab bar without a navigation bar; portrait only.
#pragma once

#include "kit/ViewController.h"

class TransfersViewController : public kit::ViewController {
 public:
  void loadView() override;
};
