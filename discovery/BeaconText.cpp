// The beacon text this server sends about itself, and the record made from a peer's.
#include <utility>

#include "discovery/Beacon.h"
#include "os/log/log.h"
#include "os/unicode/unicode.h"
#include "prefs/TervanePrefs.h"

using os::Level;
using os::Log;

namespace {

// Zero-based place of the services line in the list NewBeacon builds: tivoconnect is 0, platform
// is 5, services is 6. ConnectedBeaconText overwrites by this index, so a line added before
// services in NewBeacon must raise it too.
constexpr size_t kServicesLine = 6;
constexpr const char* kConnectedServices = "services=TiVoMediaServer:0/http";

// Newlines stand only between lines: two lines give one newline and none at the end.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

// The fields a beacon line sets, by the line's prefix.
const std::pair<std::string_view, std::optional<std::string> TivoDevice::*> kBeaconFields[] = {
    {"swversion=", &TivoDevice::swversion}, {"machine=", &TivoDevice::machine_name},
    {"identity=", &TivoDevice::identity},   {"platform=", &TivoDevice::platform},
    {"services=", &TivoDevice::services},
};

}  // namespace

std::vector<std::string> Beacon::NewBeacon(const std::string& method) {
  std::vector<std::string> lines;
  lines.reserve(10);
  std::string guid = prefs->GetGUID();
  std::string name = prefs->GetName();
  lines.push_back("tivoconnect=1");
  lines.push_back("swversion=1");
  lines.push_back("method=" + method);
  lines.push_back("identity=" + guid);
  lines.push_back("machine=" + name);
  lines.push_back("platform=pc/iphone");
  Log(Level::Debug, "FormatBeacon, found no services");
  lines.push_back("services=TiVoMediaServer:" + prefs->GetNetworkPort() + "/http");
  return lines;
}

std::string Beacon::BroadcastBeaconText() { return JoinLines(NewBeacon("broadcast")); }

std::string Beacon::ConnectedBeaconText() {
  std::vector<std::string> lines = NewBeacon("connected");
  lines[kServicesLine] = kConnectedServices;
  return JoinLines(lines);
}

TivoDeviceRef Beacon::ParseDevice(std::string_view received) {
  auto device = std::make_shared<TivoDevice>();
  received = received.substr(0, received.find('\0'));
  // Text that is not valid UTF-8 takes a round trip through UTF-16 before it is split. This string
  // also owns the bytes that rest and piece point into.
  std::string text = os::IsValidUtf8(received) ? std::string(received) : os::Utf16ToUtf8(os::Utf8ToUtf16(received));

  std::string_view rest = text;
  while (true) {
    size_t end = rest.find('\n');
    std::string_view piece = rest.substr(0, end);
    // Unknown lines are skipped and a repeated field keeps its last value. A bare "services=" sets
    // an empty string, while a missing line leaves the field untouched.
    for (const auto& [prefix, field] : kBeaconFields) {
      if (piece.starts_with(prefix)) {
        (*device).*field = std::string(piece.substr(prefix.size()));
        break;
      }
    }
    // Tested after the piece is used, so a last line without a newline still counts. Empty input
    // makes one pass with an empty piece and still yields a record.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return device;
}

bool Beacon::FitsLimit(const std::string& text, size_t limit) {
  if (text.size() <= limit) return true;
  Log(Level::Error, "beacon text of %zu bytes is over its limit of %zu bytes, not sent.", text.size(), limit);
  return false;
}
