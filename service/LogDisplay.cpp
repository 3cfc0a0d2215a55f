/*
 * Writes one log line for each report of the service controller. It keeps no state, so the lines
 * follow the order of the calls.
 */
#include "service/LogDisplay.h"

#include "platform/log/log.h"

using platform::Level;
using platform::Log;

void LogDisplay::ServiceStarting() { Log(Level::Info, "Starting Service"); }

void LogDisplay::ServiceStartDecided(bool started) {
  if (started) {
    Log(Level::Info, "Service running");
  } else {
    Log(Level::Error, "Error: An error occurred while attempting to start the service.");
  }
}

void LogDisplay::ServiceStopping() { Log(Level::Info, "Stopping Service"); }

void LogDisplay::ServiceStopped() { Log(Level::Info, "Service stopped"); }
