// Runs a TiVoHTTPHandler over a real connected socket pair: the test writes the raw
// request on one end and reads the whole reply until the handler closes the other.
#pragma once

#include <functional>
#include <string>

#include "http/TiVoHTTPHandler.h"

namespace testing_support {

// Sends `request` (then keeps the write side open unless `closeAfterWrite`), runs
// ProcessRequest on its own thread, and returns everything written back.
std::string RunHandler(TiVoHTTPHandler& handler, const std::string& request, bool closeAfterWrite = false);

}  // namespace testing_support
