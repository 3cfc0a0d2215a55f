/*
 * Translates absolute phone paths into host paths and carries out file operations on the result. A
 * path is first normalised, then matched against the mounts, and falls back to the device root
 * when no mount covers it. Stat, ListDirectory and Open add a check that resolves links before
 * they touch the file, while the methods that change files use the mapped path directly. The root
 * and the mounts share one reader-writer lock, and the link setting is a separate atomic. A device
 * root has to be set before unmounted paths resolve. Open files are handed out as move-only
 * objects that own their descriptor.
 */
#include "os/fs/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <vector>

#include "os/log/log.h"
#include "os/unicode/unicode.h"

namespace os::fs {
namespace {

// The character after the prefix must be a slash, so "/a/DCIM2" is not below "/a/DCIM" while
// "/a/DCIM/x" is. Neither argument may end in a slash, apart from a bare "/", for this test to
// hold.
bool IsAtOrBelow(std::string_view path, std::string_view folder) {
  return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// Fails for a missing file and for a dangling link, since each component has to exist. With a null
// buffer realpath allocates the result, which is why it is copied and freed here.
std::optional<std::string> RealPath(const std::string& hostPath) {
  char* resolved = realpath(hostPath.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string text(resolved);
  free(resolved);
  return text;
}

// The order matters: missing parents get the mode of the entry that creates them. Keychains is
// made with 0700, so it comes last, once /var/mobile/Library exists with the 0755 of an earlier
// entry.
constexpr std::string_view kSkeleton[] = {
    "/var/mobile/Media/DCIM",        "/var/mobile/Media/Photos",      "/var/mobile/Media/iTunes_Control/Music",
    "/var/mobile/Media/Playlists",   "/var/mobile/Library/Downloads", "/var/mobile/Library/Preferences",
    "/var/mobile/Library/Keychains",
};

// Stored roots and mount targets have a path beginning with a slash appended to them, and
// IsAtOrBelow looks for a slash right after them, so they must not end in one. The size test keeps
// "/" whole and makes an empty string harmless.
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Works from the top down: "/a/b" tries "/a", then "/a/b". Folders that exist keep their mode; new
// ones get `mode` less the umask, parents included.
bool MakeHostDirectories(const std::string& hostPath, mode_t mode) {
  std::string partial;
  size_t position = 0;
  while (position != std::string::npos) {
    size_t next = hostPath.find('/', position + 1);
    partial = hostPath.substr(0, next);
    position = next;
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir reports when a plain file has the name, so the end result is checked
  // to be a directory.
  struct stat st {};
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// StaysInsideSharedFolder for a normalised phone path and its host path.
bool FileSystem::StaysInside(std::string_view normalized, const std::string& hostPath) const {
  // An atomic read, so no lock is needed. The rest calls HostPath, which takes mutex_ itself, so
  // callers must not hold that mutex here.
  if (linksOut_) return true;
  for (std::string_view folder : kSharedFolders) {
    // No shared folder lies inside another, so at most one matches and the first match settles the
    // answer.
    if (!IsAtOrBelow(normalized, folder)) continue;
    std::optional<std::string> folderHost = HostPath(folder);
    std::optional<std::string> real = RealPath(hostPath);
    // Nothing to judge when the path does not resolve; the caller's own stat or open then reports
    // the failure.
    if (!real) return true;
    // The folder is resolved too, because its mount target may itself be reached through a link.
    // If /srv/pics links to /data/pics, a file resolves to /data/pics/a.jpg and has to be compared
    // with /data/pics. A folder that cannot be resolved leads to a refusal.
    std::optional<std::string> realFolder = folderHost ? RealPath(*folderHost) : std::nullopt;
    if (realFolder && IsAtOrBelow(*real, *realFolder)) return true;
    Log(Level::Info, "Not following a link out of a shared folder: %s", std::string(normalized).c_str());
    return false;
  }
  return true;
}

// The host path of a phone path that is to be read: nothing when it is refused or leads
// out of its shared folder.
std::optional<std::string> FileSystem::HostPathForReading(std::string_view phonePath) const {
  std::optional<std::string> normalized = NormalizePhonePath(phonePath);
  std::optional<std::string> host = normalized ? HostPath(*normalized) : std::nullopt;
  if (!host || !StaysInside(*normalized, *host)) return std::nullopt;
  return host;
}

// PhonePathOfHostPath for a normal path, without resolving links. Under mutex_.
std::optional<std::string> FileSystem::MountedPhonePath(const std::string& host) const {
  const std::pair<const std::string, std::string>* best = nullptr;
  for (const auto& mount : mounts_) {
    // The longest host folder wins, so a mount of /srv/pics/new is preferred to one of /srv/pics
    // for a file below both.
    if (IsAtOrBelow(host, mount.second) && (!best || mount.second.size() > best->second.size())) best = &mount;
  }
  // Swaps the host prefix for the phone folder: with /srv/pics mounted over
  // /var/mobile/Media/DCIM, /srv/pics/a.jpg becomes /var/mobile/Media/DCIM/a.jpg.
  if (best) return best->first + host.substr(best->second.size());
  if (!root_.empty() && IsAtOrBelow(host, root_)) return host == root_ ? "/" : host.substr(root_.size());
  return std::nullopt;
}

void FileSystem::SetDeviceRoot(const std::string& hostDirectory) {
  std::unique_lock lock(mutex_);
  root_ = StripTrailingSlashes(hostDirectory);
}

std::string FileSystem::DeviceRoot() const {
  std::shared_lock lock(mutex_);
  return root_;
}

// The key is the normalised folder, so mounting the same folder again replaces its target. A
// refused phone path leaves the mounts as they were. The host directory is not checked here and
// may appear later.
void FileSystem::Mount(std::string_view phoneFolder, const std::string& hostDirectory) {
  auto normalized = NormalizePhonePath(phoneFolder);
  if (!normalized) return;
  std::unique_lock lock(mutex_);
  mounts_[*normalized] = StripTrailingSlashes(hostDirectory);
}

// Finds out by opening the folder for listing, which is the very access that sharing it needs.
std::optional<std::string> FolderProblem(const std::string& hostDirectory) {
  DIR* directory = opendir(hostDirectory.c_str());
  if (directory) {
    closedir(directory);
    return std::nullopt;
  }
  // Saved at once, since later library calls may overwrite errno.
  const int error = errno;
  switch (error) {
    case ENOENT:
      return std::string("it does not exist (yet: it is shared once it appears)");
    case ENOTDIR:
      return std::string("it is not a folder");
    case EACCES: {
      const passwd* user = getpwuid(geteuid());  // NOLINT(concurrency-mt-unsafe): at launch, on one thread
      // A service's dynamic user may have no name this process can look up: its number then.
      const std::string who = user ? std::string(user->pw_name) : std::to_string(geteuid());
      return "permission denied: Tervane runs as user " + who +
             ", which needs to read it and to enter every folder above it (a service runs as a user of its own: see "
             "\"Sharing a home folder\" in the README)";
    }
    default:
      return std::generic_category().message(error);
  }
}

// Compares whole paths, so a folder below a shared one gets an empty answer, as does the Transfers
// folder.
std::string_view SharedFolderRole(std::string_view phoneFolder) {
  if (phoneFolder == kCameraFolder) return "camera folder";
  if (phoneFolder == kPhotoLibraryFolder) return "photo library";
  if (phoneFolder == kMusicLibraryFolder) return "music library";
  if (phoneFolder == kDownloadsFolder) return "downloads folder";
  if (phoneFolder == kPlaylistsFolder) return "playlists folder";
  return {};
}

// The keys are normalised but the argument is compared as given: a trailing slash would make the
// lookup miss.
bool FileSystem::IsMounted(std::string_view phoneFolder) const {
  std::shared_lock lock(mutex_);
  return mounts_.find(phoneFolder) != mounts_.end();
}

void FileSystem::ClearMounts() {
  std::unique_lock lock(mutex_);
  mounts_.clear();
}

bool FileSystem::PrepareDeviceRoot() {
  // Takes a copy, so the lock is not held while directories are made on disk.
  std::string deviceRoot = DeviceRoot();
  if (deviceRoot.empty()) {
    Log(Level::Error, "No device root is set");
    return false;
  }
  for (std::string_view folder : kSkeleton) {
    std::string host = deviceRoot + std::string(folder);
    mode_t mode = folder.ends_with("Keychains") ? 0700 : 0755;
    if (!MakeHostDirectories(host, mode)) {
      Log(Level::Error, "Could not create %s: %s", host.c_str(), std::system_category().message(errno).c_str());
      return false;
    }
  }
  return true;
}

// Rebuilds the path one component at a time, which drops doubled and trailing slashes; "///" gives
// "/". Normalising a normal path changes nothing, so callers may do it twice.
std::optional<std::string> NormalizePhonePath(std::string_view phonePath) {
  if (phonePath.empty() || phonePath.front() != '/') return std::nullopt;
  std::string out;
  size_t position = 0;
  while (position < phonePath.size()) {
    size_t end = phonePath.find('/', position);
    if (end == std::string_view::npos) end = phonePath.size();
    std::string_view component = phonePath.substr(position, end - position);
    position = end + 1;
    if (component.empty() || component == ".") continue;
    // Refused rather than folded away, so a phone path cannot climb out of the folder it is mapped
    // to.
    if (component == "..") return std::nullopt;
    // System calls stop at a NUL, so the host would otherwise open a shorter path than the one
    // matched here.
    if (component.find('\0') != std::string_view::npos) return std::nullopt;
    out += '/';
    out += component;
  }
  return out.empty() ? std::string("/") : out;
}

std::optional<std::string> FileSystem::HostPath(std::string_view phonePath) const {
  auto normalized = NormalizePhonePath(phonePath);
  if (!normalized) return std::nullopt;
  std::shared_lock lock(mutex_);
  const std::pair<const std::string, std::string>* best = nullptr;
  for (const auto& mount : mounts_) {
    const std::string& folder = mount.first;
    // Requires a whole-component match, as IsAtOrBelow does: a mount over /var/mobile/Media/DCIM
    // does not capture /var/mobile/Media/DCIM2.
    bool under = *normalized == folder || (normalized->starts_with(folder) && (*normalized)[folder.size()] == '/');
    if (under && (!best || folder.size() > best->first.size())) best = &mount;
  }
  if (best) return best->second + normalized->substr(best->first.size());
  if (root_.empty()) return std::nullopt;
  // The phone's "/" is the root directory itself, with no slash added.
  return *normalized == "/" ? root_ : root_ + *normalized;
}

namespace {

// "/a/./b/../c" -> "/a/c"; nothing for a relative path or one that climbs above "/".
std::optional<std::string> LexicallyNormal(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  std::vector<std::string_view> parts;
  for (size_t at = 0; at < path.size();) {
    // find gives npos for the last component; min turns that into the end of the path.
    const size_t end = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (parts.empty()) {
      return std::nullopt;
    } else {
      parts.pop_back();
    }
  }
  std::string normal;
  for (std::string_view part : parts) normal.append("/").append(part);
  return normal.empty() ? "/" : normal;
}

}  // namespace

// Tries the path as written first and touches the disk only when that finds nothing. If /home/a
// links to the mounted folder /srv/pics, /home/a/x.jpg fails the first try, resolves to
// /srv/pics/x.jpg and matches. The shared lock is held throughout, as MountedPhonePath requires.
std::optional<std::string> FileSystem::PhonePathOfHostPath(std::string_view hostPath) const {
  std::optional<std::string> normal = LexicallyNormal(hostPath);
  if (!normal) return std::nullopt;
  std::shared_lock lock(mutex_);
  if (std::optional<std::string> phone = MountedPhonePath(*normal)) return phone;
  std::optional<std::string> real = RealPath(*normal);
  return real ? MountedPhonePath(*real) : std::nullopt;
}

void FileSystem::SetLinksOutAllowed(bool allowed) { linksOut_ = allowed; }

// Each collation key is computed once, not again for every comparison.
void SortByName(std::vector<DirectoryEntry>& entries) {
  std::vector<std::pair<std::string, DirectoryEntry>> keyed;
  keyed.reserve(entries.size());
  // The move is safe beside the use of entry.name: std::move is only a cast, and the key is
  // complete before emplace_back moves the entry.
  for (DirectoryEntry& entry : entries) keyed.emplace_back(CollationKey(entry.name), std::move(entry));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (const int order = a.first.compare(b.first)) return order < 0;
    // Names with equal keys fall back to byte order, so the result does not depend on the order
    // the host listed them in.
    return a.second.name < b.second.name;
  });
  for (size_t i = 0; i < entries.size(); ++i) entries[i] = std::move(keyed[i].second);
}

bool FileSystem::StaysInsideSharedFolder(std::string_view phonePath) const {
  std::optional<std::string> normalized = NormalizePhonePath(phonePath);
  std::optional<std::string> host = normalized ? HostPath(*normalized) : std::nullopt;
  return host && StaysInside(*normalized, *host);
}

std::optional<FileInfo> FileSystem::Stat(std::string_view phonePath) const {
  auto host = HostPathForReading(phonePath);
  struct stat st {};
  if (!host || stat(host->c_str(), &st) != 0) return std::nullopt;
  FileInfo info;
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isRegularFile = S_ISREG(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  info.modified = st.st_mtime;
  // Widened before multiplying, so seconds times a billion is computed in 64 bits. 5 s and 250 ns
  // give 5000000250.
  info.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  info.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  return info;
}

std::optional<std::vector<DirectoryEntry>> FileSystem::ListDirectory(std::string_view phonePath) const {
  auto host = HostPathForReading(phonePath);
  if (!host) return std::nullopt;
  // The dereference is sound: HostPathForReading has already normalised this path successfully.
  std::string normalized = *NormalizePhonePath(phonePath);
  DIR* dir = opendir(host->c_str());
  if (!dir) return std::nullopt;
  std::vector<DirectoryEntry> entries;
  // Each listing reads its own directory stream, which readdir allows on any thread.
  while (struct dirent* entry = readdir(dir)) {  // NOLINT(concurrency-mt-unsafe)
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory = entry->d_type == DT_DIR;
    bool isSymbolicLink = entry->d_type == DT_LNK;
    // Some file systems do not report a type, and for a link the type says nothing about its
    // target, so both cases need a stat. Other entries are taken from the directory stream alone.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st {};
      std::string full = *host + "/" + std::string(name);
      // stat follows the link. A dangling link fails here and stays in the list as something other
      // than a directory.
      isDirectory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      if (entry->d_type == DT_UNKNOWN) isSymbolicLink = lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
      // The phone path of the entry must be normal for StaysInside, so for "/" the prefix is
      // dropped to avoid "//name".
      if (isSymbolicLink && !StaysInside((normalized == "/" ? "" : normalized) + "/" + std::string(name), full))
        continue;
    }
    entries.push_back({std::string(name), isDirectory, isSymbolicLink});
  }
  closedir(dir);
  return entries;
}

std::optional<std::string> FileSystem::ReadFile(std::string_view phonePath, size_t maxBytes) const {
  auto file = ReadableFile::Open(phonePath);
  if (!file) return std::nullopt;
  std::string contents;
  char buffer[16384];
  while (contents.size() < maxBytes) {
    // The last piece is cut to what the limit leaves: with 20000 allowed, at most 16384 bytes are
    // asked for first, and 3616 after a full read. An error discards what was read so far.
    ssize_t count = file->Read(buffer, std::min(sizeof buffer, maxBytes - contents.size()));
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    contents.append(buffer, static_cast<size_t>(count));
  }
  return contents;
}

bool FileSystem::WriteFileAtomically(std::string_view phonePath, std::string_view contents, mode_t mode) {
  auto host = HostPath(phonePath);
  if (!host) return false;
  // The temporary sits beside the target because rename cannot cross file systems. mkstemp
  // replaces the X characters in this string with the name it chose.
  std::string temporary = *host + ".tmp-XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  // mkstemp creates the file private to its owner; fchmod then sets exactly `mode`, which the
  // umask does not reduce.
  bool ok = fchmod(fd, mode) == 0;
  size_t written = 0;
  while (ok && written < contents.size()) {
    ssize_t count = write(fd, contents.data() + written, contents.size() - written);
    if (count < 0 && errno == EINTR) continue;
    // A write may take only part of the data, so the loop goes on from `written`; zero counts as
    // failure, which prevents an endless loop.
    ok = count > 0;
    if (ok) written += static_cast<size_t>(count);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  ok = ok && fsync(fd) == 0;
  // close stands first so that it runs even after an earlier failure.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), host->c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

bool FileSystem::MakeDirectories(std::string_view phonePath, mode_t mode) {
  auto host = HostPath(phonePath);
  return host && MakeHostDirectories(*host, mode);
}

// Replaces an existing target file. It fails when the two paths map to different file systems, as
// a mount and the device root may.
bool FileSystem::Rename(std::string_view fromPhonePath, std::string_view toPhonePath) {
  auto from = HostPath(fromPhonePath);
  auto to = HostPath(toPhonePath);
  return from && to && rename(from->c_str(), to->c_str()) == 0;
}

// The kernel checks and renames in one step, so no other process can create the target in between.
// A file system without support for the flag gives false.
bool FileSystem::RenameToNew(std::string_view fromPhonePath, std::string_view toPhonePath) {
  auto from = HostPath(fromPhonePath);
  auto to = HostPath(toPhonePath);
  return from && to && renameat2(AT_FDCWD, from->c_str(), AT_FDCWD, to->c_str(), RENAME_NOREPLACE) == 0;
}

// unlink does not remove directories, so for one of those the answer is false.
bool FileSystem::RemoveFile(std::string_view phonePath) {
  auto host = HostPath(phonePath);
  return host && (unlink(host->c_str()) == 0 || errno == ENOENT);
}

// Null times mean now for both access and modification. A missing file is not created.
bool FileSystem::Touch(std::string_view phonePath) {
  auto host = HostPath(phonePath);
  return host && utimensat(AT_FDCWD, host->c_str(), nullptr, 0) == 0;
}

std::optional<ReadableFile> FileSystem::Open(std::string_view phonePath) const {
  auto host = HostPathForReading(phonePath);
  if (!host) return std::nullopt;
  // Close-on-exec keeps the descriptor out of programs this process starts.
  int fd = open(host->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return ReadableFile(fd);
}

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
ReadableFile::ReadableFile(ReadableFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  if (this != &other) {
    // The file held until now is closed first; the self-assignment test keeps that from closing
    // the descriptor being moved.
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) close(fd_);
}

// May return fewer bytes than asked for, so a caller that needs them all has to loop. Only an
// interrupted call is repeated.
ssize_t ReadableFile::Read(void* buffer, size_t count) {
  ssize_t result;
  do {
    result = read(fd_, buffer, count);
  } while (result < 0 && errno == EINTR);
  return result;
}

ssize_t ReadableFile::ReadAt(void* buffer, size_t count, uint64_t offset) const {
  ssize_t result;
  do {
    result = pread(fd_, buffer, count, static_cast<off_t>(offset));
  } while (result < 0 && errno == EINTR);
  return result;
}

std::optional<uint64_t> ReadableFile::SendTo(int socket, std::string_view head, uint64_t offset,
                                             uint64_t length) const {
  // MSG_MORE holds the head back until the file's bytes join it; the last sendfile pushes.
  const int headFlags = MSG_NOSIGNAL | (length > 0 ? MSG_MORE : 0);
  while (!head.empty()) {
    const ssize_t sent = send(socket, head.data(), head.size(), headFlags);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return std::nullopt;
    // A send may take part of the head: after 200 of 300 bytes, the last 100 go round again.
    head.remove_prefix(static_cast<size_t>(sent));
  }
  // sendfile advances this variable instead of the file's own position, so each piece starts where
  // the last one ended.
  off_t position = static_cast<off_t>(offset);
  uint64_t sent = 0;
  while (sent < length) {
    // Pieces of at most 1 GiB: sendfile moves less than 2 GiB per call.
    size_t piece = static_cast<size_t>(std::min<uint64_t>(length - sent, uint64_t{1} << 30));
    ssize_t moved = sendfile(socket, fd_, &position, piece);
    if (moved < 0 && errno == EINTR) continue;
    // Bytes already sent are not reported on failure. On a non-blocking socket, a full send buffer
    // ends up here too.
    if (moved < 0) return std::nullopt;
    if (moved == 0) break;  // the file ended
    sent += static_cast<uint64_t>(moved);
  }
  return sent;
}

// A position beyond the end is accepted; reads there return 0.
bool ReadableFile::Seek(uint64_t offset) { return lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0; }

// Asks the descriptor, not the path, so it describes the open file even after a rename or removal.
std::optional<uint64_t> ReadableFile::Size() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<WritableFile> FileSystem::Create(std::string_view phonePath, mode_t mode) {
  auto host = HostPath(phonePath);
  if (!host) return std::nullopt;
  // O_EXCL makes the existence test and the creation one step. The umask reduces `mode` here,
  // unlike in WriteFileAtomically, and the parent folder must exist.
  const int fd = open(host->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::nullopt;
  return WritableFile(fd);
}

// The path itself must exist on the host, or statvfs fails.
std::optional<uint64_t> FileSystem::FreeBytes(std::string_view phonePath) const {
  auto host = HostPath(phonePath);
  struct statvfs status {};
  if (!host || statvfs(host->c_str(), &status) != 0) return std::nullopt;
  // f_bavail leaves out blocks reserved for privileged users and counts in units of f_frsize: 1000
  // blocks of 4096 give 4096000 bytes.
  return static_cast<uint64_t>(status.f_bavail) * status.f_frsize;
}

WritableFile::WritableFile(WritableFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Closes without syncing and drops any error from close, so a caller that needs the data on disk
// calls Sync first.
WritableFile::~WritableFile() {
  if (fd_ >= 0) close(fd_);
}

// Continues after partial writes. When it returns false, some of the bytes may already be in the
// file.
bool WritableFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool WritableFile::Sync() { return fsync(fd_) == 0; }

// Built on first use, which C++ makes safe across threads. It starts with no root and no mounts,
// so HostPath gives nothing until it is configured.
FileSystem& Process() {
  static FileSystem process;
  return process;
}

// These functions forward to the process's instance. RenameToNew, Create and FreeBytes have no
// such shortcut and are called on a FileSystem.
void SetDeviceRoot(const std::string& hostDirectory) { Process().SetDeviceRoot(hostDirectory); }
std::string DeviceRoot() { return Process().DeviceRoot(); }
void Mount(std::string_view phoneFolder, const std::string& hostDirectory) {
  Process().Mount(phoneFolder, hostDirectory);
}
void ClearMounts() { Process().ClearMounts(); }
bool IsMounted(std::string_view phoneFolder) { return Process().IsMounted(phoneFolder); }
bool PrepareDeviceRoot() { return Process().PrepareDeviceRoot(); }
std::optional<std::string> HostPath(std::string_view phonePath) { return Process().HostPath(phonePath); }
void SetLinksOutAllowed(bool allowed) { Process().SetLinksOutAllowed(allowed); }
std::optional<std::string> PhonePathOfHostPath(std::string_view hostPath) {
  return Process().PhonePathOfHostPath(hostPath);
}
bool StaysInsideSharedFolder(std::string_view phonePath) { return Process().StaysInsideSharedFolder(phonePath); }
std::optional<FileInfo> Stat(std::string_view phonePath) { return Process().Stat(phonePath); }
std::optional<std::vector<DirectoryEntry>> ListDirectory(std::string_view phonePath) {
  return Process().ListDirectory(phonePath);
}
std::optional<std::string> ReadFile(std::string_view phonePath, size_t maxBytes) {
  return Process().ReadFile(phonePath, maxBytes);
}
bool WriteFileAtomically(std::string_view phonePath, std::string_view contents, mode_t mode) {
  return Process().WriteFileAtomically(phonePath, contents, mode);
}
bool MakeDirectories(std::string_view phonePath, mode_t mode) { return Process().MakeDirectories(phonePath, mode); }
bool Rename(std::string_view fromPhonePath, std::string_view toPhonePath) {
  return Process().Rename(fromPhonePath, toPhonePath);
}
bool RemoveFile(std::string_view phonePath) { return Process().RemoveFile(phonePath); }
bool Touch(std::string_view phonePath) { return Process().Touch(phonePath); }
std::optional<ReadableFile> ReadableFile::Open(std::string_view phonePath) { return Process().Open(phonePath); }

}  // namespace os::fs
