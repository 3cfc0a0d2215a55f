// The status lines of the Share screen, as a table of states and the lines they give.
#include <gtest/gtest.h>

#include "ui/SharingStatusPage.h"

namespace {

// A fixed present for the whole table, passed in as the current time, so that ages such as "2
// hours ago" come out the same in every run.
constexpr std::time_t kNow = 1'800'000'000;

// The identity is the same for each device made here, since the expected lines tell TiVos apart by
// name and address. The age is given in seconds before kNow: 7200 reads as "2 hours ago".
TivoDevice Seen(const char* name, const char* address, std::time_t secondsAgo) {
  TivoDevice device;
  device.machine_name = name;
  device.address = address;
  device.identity = "652-0001";
  device.seenAt = kNow - secondsAgo;
  return device;
}

TEST(SharingStatusPageTest, SaysHowSharingIsDoing) {
  SharingStatus on;
  on.accepting = true;
  on.port = 9032;
  on.addresses = {"192.168.1.20", "fe80::1"};
  on.photos = 1;
  on.tracks = 12345;
  // The cases start as copies of `on` and change only what they test, so addresses, port and
  // counts carry over unless replaced.
  SharingStatus scanning = on;
  scanning.loading = true;
  scanning.filesDone = 1200;
  scanning.filesFound = 5000;
  // Still holds the port, addresses and counts of `on`, yet its expected lines show none of them,
  // because those appear only while connections are accepted. With no files found so far, the
  // progress line has no numbers either.
  SharingStatus starting = on;
  starting.accepting = false;
  starting.loading = true;
  SharingStatus troubled = on;
  troubled.findingProblems = {"Bonjour: no Avahi daemon is running.", "Beacons: the last 3 could not be sent."};
  // Each folder is a label, a path and a problem. An empty problem gives the plain path; otherwise
  // "cannot be read" and the reason follow, both path and reason escaped.
  troubled.folders = {{"music library", "/srv/Music", ""},
                      {"photo library", "/home/ann/Photos & Co", "permission denied: ask <ann>"}};
  // Only the failure is set, so the page must say that sharing is off and give the reason beneath.
  SharingStatus failed;
  failed.failure = "Port 9032 is already in use by another program.";
  TivoDevice never;  // known from an earlier run, not seen since launch
  never.machine_name = "Attic";

  struct Case {
    const char* name;
    SharingStatus status;
    std::vector<TivoDevice> tivos;
    std::string lines;
  };
  // The ages cover each unit: 30 seconds is "just now", 300 is 5 minutes, 7200 is 2 hours and 2 ×
  // 86400 is 2 days. The scanning case lists its TiVos out of order, so the expected order proves
  // the sorting.
  for (const Case& c : std::vector<Case>{
           {"on, no TiVo yet",
            on,
            {never},
            "<b>Sharing is on</b> at 192.168.1.20, fe80::1, port 9032.<br>1 photo and 12,345 tracks shared.<br>"
            "<br>No TiVo has asked for a listing yet.<br>"},
           {"scanning, TiVos most recent first",
            scanning,
            {Seen("Den", "192.168.1.31", 7200), Seen("<Living> & Room", "192.168.1.30", 30),
             Seen("Kitchen", "192.168.1.32", 300)},
            "<b>Sharing is on</b> at 192.168.1.20, fe80::1, port 9032.<br>1 photo and 12,345 tracks shared.<br>"
            "Reading the library: 1,200 of 5,000 files.<br><br><b>TiVos seen</b><br>"
            "&lt;Living&gt; &amp; Room (192.168.1.30), just now<br>Kitchen (192.168.1.32), 5 minutes ago<br>"
            "Den (192.168.1.31), 2 hours ago<br>"},
           {"on, with what keeps TiVos from finding it, and the folders given with what is wrong with them",
            troubled,
            {},
            "<b>Sharing is on</b> at 192.168.1.20, fe80::1, port 9032.<br>1 photo and 12,345 tracks shared.<br>"
            "Bonjour: no Avahi daemon is running.<br>Beacons: the last 3 could not be sent.<br>"
            "The music library: /srv/Music.<br>"
            "The photo library: /home/ann/Photos &amp; Co (cannot be read: permission denied: ask &lt;ann&gt;).<br>"
            "<br>No TiVo has asked for a listing yet.<br>"},
           {"starting: the library is read before the first listing",
            starting,
            {},
            "<b>Sharing is off.</b><br>Reading the library&hellip;<br>"},
           {"a start that failed says why",
            failed,
            {Seen("Den", "192.168.1.31", std::time_t{2} * 86400)},
            "<b>Sharing is off.</b><br>Sharing could not start: Port 9032 is already in use by another program.<br>"
            "<br><b>TiVos seen</b><br>Den (192.168.1.31), 2 days ago<br>"},
       }) {
    // The enclosing div is the same in all cases and is added here; the case name tells which row
    // failed.
    EXPECT_EQ(SharingStatusHTML(c.status, c.tivos, kNow), "<div id=\"sharing-status\">" + c.lines + "</div>") << c.name;
  }
}

TEST(SharingStatusPageTest, LinesGoAtTheEndOfThePage) {
  // The lines go inside the font element, after a line break, so they take on the page's text
  // colour. Placed after the closing tag they would lose it.
  EXPECT_EQ(WithStatusLines("<html><body><font>Hi</font></body></html>", "<div>x</div>"),
            "<html><body><font>Hi<br><div>x</div></font></body></html>");
}

}  // namespace
