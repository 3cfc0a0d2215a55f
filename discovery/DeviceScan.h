// The device scan the Devices screen runs on a thread of its own: listens for beacons for
// up to 65 seconds and merges every device it hears into the preferences' device list.
//
// The screen's RefreshThread wraps Run: it keeps the screen awake during the scan and
// afterwards reloads its table and stops its busy indicator on the main thread.
#pragma once

#include <ctime>
#include <functional>
#include <stop_token>

#include "prefs/TivoDevice.h"

class Beacon;
class TervanePrefs;

class DeviceScan {
 public:
  static constexpr int kBudgetSeconds = 65;

  // One wait for a beacon of at most the given whole seconds (Beacon::Scan), cut short
  // when the stop is requested; null when nothing was heard.
  using ScanFunction = std::function<TivoDeviceRef(int timeout, const std::stop_token& stop)>;
  // Wall-clock time in whole seconds.
  using ClockFunction = std::function<std::time_t()>;

  // Scans with `beacon`, merging into `prefs`; neither is owned and both must outlive Run.
  DeviceScan(Beacon& beacon, TervanePrefs& prefs);
  // Test seam: scans with `scan` and counts time with `clock`.
  DeviceScan(ScanFunction scan, TervanePrefs& prefs, ClockFunction clock);

  // Runs the whole scan on the calling thread and returns when it ends: at the first wait
  // that hears nothing within the time left or fails, once the budget is used up, or as
  // soon as `stop` is requested.
  // Each device heard is merged at once with TervanePrefs::AddTivoDevice (under its
  // lock), in the order heard. Time is counted in whole elapsed seconds; a clock that
  // goes back counts as no time passed.
  void Run(int budgetSeconds = kBudgetSeconds, const std::stop_token& stop = {});

 private:
  ScanFunction scan_;
  TervanePrefs& prefs_;
  ClockFunction clock_;
};
