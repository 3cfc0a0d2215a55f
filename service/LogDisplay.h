// The service's outcome without a screen: what the Share screen would show goes to
// the log instead (the "Error" alert as an error line).
#pragma once

#include "service/ServiceController.h"

class LogDisplay : public ServiceDisplay {
 public:
  void ServiceStarting() override;
  void ServiceStartDecided(bool started) override;
  void ServiceStopping() override;
  void ServiceStopped() override;
};
