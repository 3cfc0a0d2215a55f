/*
 * Publishes services through an Avahi client that runs on its own poll thread. Publish stops the
 * previous run, turns each acceptable service into an Entry, connects the client and starts the
 * thread; from then on Avahi's callbacks drive the work. ClientChanged registers the entries when
 * the daemon runs and reconnects when it goes away, while GroupChanged follows each entry's group
 * and picks a new name after a collision. Callbacks report through the atomic health and never
 * take the mutex, so Stop can wait for the thread while Publish or Withdraw holds it.
 */
#include "os/dnssd/dnssd.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <mutex>

#include "os/log/log.h"
#include "os/unicode/unicode.h"

namespace os::dnssd {
namespace {

constexpr size_t kMaxInstanceBytes = 63;  // a DNS label
constexpr size_t kMaxRecordBytes = 255;   // one TXT string
constexpr int kNameAttempts = 12;         // alternative names tried for one service

// One service as announced: the name it has now (an alternative after a collision) and
// its entry group.
struct Entry {
  Service service;
  std::string name;
  AvahiEntryGroup* group = nullptr;
  bool established = false;  // on the network
  Publisher::State* owner = nullptr;
};

}  // namespace

// Owned by the Publisher; while the poll thread runs, only Avahi's callbacks (on that
// thread) touch it.
struct Publisher::State {
  std::mutex mutex;  // serialises Publish and Withdraw
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  std::vector<std::unique_ptr<Entry>> entries;
  // Keeps the missing-daemon error to one line per Publish; Stop clears it.
  bool toldNoDaemon = false;
  std::atomic<Health> health{Health::kOff};  // read by any thread

  // Announced once every entry's group is established.
  void NoteEstablished();

  void Announce(AvahiClient* c);
  void ForgetGroups();
  void Connect();
  // Ends the poll thread, then frees the client and the entries: nothing is announced.
  void Stop();
};

namespace {

void GroupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* data);

// Adds the entry's service under its name, taking alternatives while the name is taken
// by another program on this machine, and commits. False when Avahi refuses it.
bool AddAndCommit(Entry& entry) {
  std::vector<const char*> records;
  for (const std::string& record : entry.service.txt) records.push_back(record.c_str());
  AvahiStringList* txt = avahi_string_list_new_from_array(records.data(), static_cast<int>(records.size()));
  int result = AVAHI_ERR_COLLISION;
  // Only a collision repeats the loop. "Den" is tried first, then "Den #2", "Den #3" and so on; if
  // the twelfth name is taken too, the collision code stays in result and is reported below as a
  // failure.
  for (int attempt = 0; attempt < kNameAttempts && result == AVAHI_ERR_COLLISION; ++attempt) {
    result = avahi_entry_group_add_service_strlst(
        entry.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0), entry.name.c_str(),
        entry.service.type.c_str(), nullptr, nullptr, entry.service.port, txt);
    if (result == AVAHI_ERR_COLLISION) {
      char* alternative = avahi_alternative_service_name(entry.name.c_str());
      Log(Level::Info, "Bonjour: the name \"%s\" is taken; announcing as \"%s\"", entry.name.c_str(), alternative);
      // The alternative stays in the entry, so a later registration after a daemon restart starts
      // from it and not from service.name.
      entry.name = alternative;
      avahi_free(alternative);
    }
  }
  avahi_string_list_free(txt);
  // Nothing is announced until the commit; its outcome arrives later in GroupChanged, so success
  // here only means that the daemon took the request.
  if (result >= 0) result = avahi_entry_group_commit(entry.group);
  if (result < 0) {
    entry.owner->health = Publisher::Health::kFailed;
    Log(Level::Error, "Bonjour: cannot announce \"%s\": %s", entry.name.c_str(), avahi_strerror(result));
    return false;
  }
  return true;
}

void GroupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* data) {
  auto* entry = static_cast<Entry*>(data);
  if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
    Log(Level::Info, "Bonjour: announced \"%s\" as %s on port %u", entry->name.c_str(), entry->service.type.c_str(),
        static_cast<unsigned>(entry->service.port));
    entry->established = true;
    entry->owner->NoteEstablished();
  } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
    // Another host on the network has the name.
    char* alternative = avahi_alternative_service_name(entry->name.c_str());
    Log(Level::Info, "Bonjour: the name \"%s\" is taken on the network; announcing as \"%s\"", entry->name.c_str(),
        alternative);
    entry->name = alternative;
    avahi_free(alternative);
    // The reset empties the group, so the same group can take the service again under the new
    // name.
    avahi_entry_group_reset(group);
    AddAndCommit(*entry);
  } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
    entry->owner->health = Publisher::Health::kFailed;
    Log(Level::Error, "Bonjour: announcing \"%s\" failed: %s", entry->name.c_str(),
        avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
  }
}

void ClientChanged(AvahiClient* client, AvahiClientState state, void* data) {
  auto* owner = static_cast<Publisher::State*>(data);
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      // Health is set before Announce, so that a failure recorded in there is not overwritten.
      if (owner->health != Publisher::Health::kAnnounced) owner->health = Publisher::Health::kAnnouncing;
      owner->Announce(client);
      break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The host name is being (re)registered: the services follow once it runs again.
      for (const auto& entry : owner->entries) {
        // The groups are emptied but kept. Announce finds them empty at the next running state and
        // fills them again.
        if (entry->group) avahi_entry_group_reset(entry->group);
      }
      break;
    case AVAHI_CLIENT_CONNECTING:
      owner->health = Publisher::Health::kNoDaemon;
      if (!owner->toldNoDaemon) {
        Log(Level::Error,
            "Bonjour: no Avahi daemon is running, so TiVos that look for servers through Bonjour cannot find "
            "this one; it is announced as soon as the daemon starts (beacons go on meanwhile)");
        owner->toldNoDaemon = true;
      }
      break;
    case AVAHI_CLIENT_FAILURE:
      if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
        Log(Level::Info, "Bonjour: the Avahi daemon went away; announcing again when it is back");
        // The line above has told the user already, so the connecting state that Connect brings
        // about does not log the error as well.
        owner->toldNoDaemon = true;
        owner->health = Publisher::Health::kNoDaemon;
        // Freeing the client also frees its groups, so the entries must let go of theirs first or
        // they would keep dangling pointers.
        owner->ForgetGroups();
        avahi_client_free(client);
        // Cleared before Connect, so that if no new client can be made, Stop does not free the old
        // one a second time.
        owner->client = nullptr;
        owner->Connect();
      } else {
        owner->health = Publisher::Health::kFailed;
        Log(Level::Error, "Bonjour: %s", avahi_strerror(avahi_client_errno(client)));
      }
      break;
  }
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void Publisher::State::Announce(AvahiClient* c) {
  // Avahi can call back before avahi_client_new has returned, which is before Connect stores the
  // pointer.
  client = c;
  for (const auto& entry : entries) {
    // The group gets a raw pointer to the entry, which must therefore stay at its address for as
    // long as the group lives.
    if (!entry->group) entry->group = avahi_entry_group_new(c, GroupChanged, entry.get());
    if (!entry->group) {
      health = Publisher::Health::kFailed;
      Log(Level::Error, "Bonjour: cannot announce \"%s\": %s", entry->name.c_str(),
          avahi_strerror(avahi_client_errno(c)));
      continue;
    }
    // A group that already holds its service is left alone, since the running state can be
    // reported more than once and adding twice would collide with itself.
    if (avahi_entry_group_is_empty(entry->group)) AddAndCommit(*entry);
  }
}

void Publisher::State::ForgetGroups() {
  for (const auto& entry : entries) {
    if (entry->group) avahi_entry_group_free(entry->group);
    entry->group = nullptr;
    entry->established = false;
  }
}

void Publisher::State::NoteEstablished() {
  for (const auto& entry : entries) {
    // With two services, the first to be established returns here because the second is still
    // pending; the second one's callback then reaches the line below.
    if (!entry->established) return;
  }
  health = Publisher::Health::kAnnounced;
}

void Publisher::State::Connect() {
  int error = 0;
  // NO_FAIL: without a daemon the client waits for one instead of failing.
  AvahiClient* made =
      avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, ClientChanged, this, &error);
  // No retry follows: the state stays without a client until the next Publish, and Stop copes with
  // the null pointer.
  if (!made) {
    health = Publisher::Health::kNoDaemon;
    Log(Level::Error,
        "Bonjour: cannot reach the system's message bus (%s), so TiVos that look for servers through Bonjour "
        "cannot find this one (beacons go on)",
        avahi_strerror(error));
    return;
  }
  client = made;
}

Publisher::Publisher() : state_(std::make_unique<State>()) {}

Publisher::~Publisher() { Withdraw(); }

std::string Publisher::InstanceName(const std::string& name) {
  std::string text = IsValidUtf8(name) ? name : Latin1ToUtf8(name);
  std::string kept;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // The bytes of a multi-byte UTF-8 character are 0x80 or above, so this filter cannot split
    // one.
    if (byte >= 0x20 && byte != 0x7F) kept += c;
  }
  if (kept.size() > kMaxInstanceBytes) {
    // Steps back while the first byte to be cut continues a character. With 62 ASCII letters
    // followed by a two-byte "é", the size is 64 and byte 63 is a continuation, so end drops to 62
    // and the whole "é" goes.
    size_t end = kMaxInstanceBytes;
    while (end > 0 && IsContinuationByte(kept[end])) --end;
    kept.resize(end);
  }
  return kept;
}

void Publisher::Publish(std::vector<Service> services) {
  std::lock_guard lock(state_->mutex);
  // Runs before the new list is looked at, so publishing an empty list withdraws what was there.
  state_->Stop();
  std::vector<std::unique_ptr<Entry>> entries;
  for (Service& service : services) {
    std::string name = InstanceName(service.name);
    bool recordsFit = true;
    for (const std::string& record : service.txt) recordsFit = recordsFit && record.size() <= kMaxRecordBytes;
    if (name.empty() || !avahi_is_valid_service_name(name.c_str()) || !recordsFit) {
      Log(Level::Error, "Bonjour: \"%s\" (%s) cannot be announced: its name or records are too long or empty",
          service.name.c_str(), service.type.c_str());
      continue;
    }
    auto entry = std::make_unique<Entry>();
    entry->owner = state_.get();
    entry->name = std::move(name);
    // Moved only after the checks, whose error line still reads the service's name and type.
    entry->service = std::move(service);
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) return;
  state_->poll = avahi_threaded_poll_new();
  if (!state_->poll) {
    state_->health = Health::kFailed;
    Log(Level::Error, "Bonjour: cannot start announcing");
    return;
  }
  state_->health = Health::kAnnouncing;
  // The entries are in place before Connect, because its callback may already announce them.
  // Moving the vector leaves each Entry at its address, which the callbacks rely on.
  state_->entries = std::move(entries);
  // The thread starts only after this, so callbacks made during the connection run on the caller's
  // thread and cannot overlap with others.
  state_->Connect();
  avahi_threaded_poll_start(state_->poll);
}

void Publisher::Withdraw() {
  std::lock_guard lock(state_->mutex);
  state_->Stop();
}

void Publisher::State::Stop() {
  // The client and the entries exist only alongside a poll, so without one there is nothing to
  // free.
  if (!poll) return;
  // The poll thread ends first, so no callback runs while everything is freed.
  avahi_threaded_poll_stop(poll);
  // Groups go before the client that owns them, and the client before the poll it was made on.
  ForgetGroups();
  if (client) avahi_client_free(client);
  client = nullptr;
  avahi_threaded_poll_free(poll);
  poll = nullptr;
  entries.clear();
  toldNoDaemon = false;
  health = Publisher::Health::kOff;
}

// Reads the atomic without the mutex, so a caller does not wait for a Publish in progress.
Publisher::Health Publisher::health() const { return state_->health; }

}  // namespace os::dnssd
