#include "discovery/DeviceScan.h"

#include <algorithm>
#include <utility>

#include "discovery/Beacon.h"
#include "os/clock/clock.h"
#include "prefs/TervanePrefs.h"

DeviceScan::DeviceScan(Beacon& beacon, TervanePrefs& prefs)
    : DeviceScan([&beacon](int timeout, const std::stop_token& stop) { return beacon.Scan(timeout, stop); }, prefs,
                 os::Now) {}

DeviceScan::DeviceScan(ScanFunction scan, TervanePrefs& prefs, ClockFunction clock)
    : scan_(std::move(scan)), prefs_(prefs), clock_(std::move(clock)) {}

void DeviceScan::Run(int budgetSeconds, const std::stop_token& stop) {
  int timeLeft = budgetSeconds;
  TivoDeviceRef device;
  do {
    std::time_t before = clock_();
    device = scan_(timeLeft, stop);
    std::time_t after = clock_();
    if (device) prefs_.AddTivoDevice(*device);
    // A clock set back during the wait must not hand the scan more time, nor one set far
    // ahead overflow the count.
    std::time_t elapsed = std::clamp<std::time_t>(after - before, 0, std::max(timeLeft, 0));
    timeLeft -= static_cast<int>(elapsed);
  } while (device && timeLeft > 0 && !stop.stop_requested());
}
