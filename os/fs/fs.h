// The phone's file system on the host. Every path the system uses is a phone path
// ("/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG"); a FileSystem maps it onto a host
// directory, the device root, or onto a host folder mounted over one of the five media
// folders. This is the only code that touches the host file system for the system's
// files.
//
// A part that reads or writes files is given the FileSystem to use; the process has one
// (Process()), which main sets up from the launch options, and a test may make its own.
// The free functions below act on the process's. Configuration (SetDeviceRoot, Mount,
// ClearMounts, SetLinksOutAllowed) happens at launch or in test fixtures; lookups may run
// on any thread at the same time.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace os::fs {

// The media folders that launch options can mount host folders onto: the shared folders.
inline constexpr std::string_view kCameraFolder = "/var/mobile/Media/DCIM";
inline constexpr std::string_view kPhotoLibraryFolder = "/var/mobile/Media/Photos";
inline constexpr std::string_view kMusicLibraryFolder = "/var/mobile/Media/iTunes_Control/Music";
inline constexpr std::string_view kDownloadsFolder = "/var/mobile/Library/Downloads";
inline constexpr std::string_view kPlaylistsFolder = "/var/mobile/Media/Playlists";
inline constexpr std::string_view kSharedFolders[] = {kCameraFolder, kPhotoLibraryFolder, kMusicLibraryFolder,
                                                      kDownloadsFolder, kPlaylistsFolder};
// Where recordings brought home from the TiVos go; a launch option may mount a host folder
// over it. The one folder of the media folders the system writes in.
inline constexpr std::string_view kTransfersFolder = "/var/mobile/Media/Transfers";

// What a shared folder is to a person: "camera folder", "photo library", "music library",
// "downloads folder", "playlists folder"; empty for another folder.
std::string_view SharedFolderRole(std::string_view phoneFolder);

void SetDeviceRoot(const std::string& hostDirectory);
std::string DeviceRoot();

// Mounts `hostDirectory` over the phone folder `phoneFolder` (read only by convention:
// nothing in the system writes below a shared folder; the Transfers folder is written).
void Mount(std::string_view phoneFolder, const std::string& hostDirectory);
void ClearMounts();
// Whether a host folder is mounted over the phone folder `phoneFolder`.
bool IsMounted(std::string_view phoneFolder);

// Why the process cannot list the host folder `hostDirectory`, in words a person acts on
// ("it does not exist", "permission denied: ..."); nothing when it can.
std::optional<std::string> FolderProblem(const std::string& hostDirectory);

// Creates the device root and its folder skeleton where missing. False, with an error
// line, when a folder cannot be created.
bool PrepareDeviceRoot();

// "/a//b/./c" -> "/a/b/c". Nothing for a relative path or one with a ".." component.
std::optional<std::string> NormalizePhonePath(std::string_view phonePath);

// The host path for a phone path: below the longest mount whose folder is a whole-
// component prefix of the path, else below the device root. Nothing when the path is
// refused by NormalizePhonePath or no device root is set.
std::optional<std::string> HostPath(std::string_view phonePath);

// Whether a file that a symbolic link leads to outside the shared folder holding the link
// (one of the five media folders, as mounted) may be read. Off by default: Stat,
// ListDirectory, ReadFile and ReadableFile::Open then treat such a file as absent.
void SetLinksOutAllowed(bool allowed);

// The phone path of the absolute host path `hostPath` ("." and ".." taken as written,
// then, if that lies in no mount, with its links resolved): below the mount whose host
// folder holds it (the longest), else below the device root. Nothing for a relative
// path or one in neither.
std::optional<std::string> PhonePathOfHostPath(std::string_view hostPath);
// True when `phonePath` with every link resolved stays inside the media folder it lies in,
// when it lies in none, when links out are allowed, or when it does not resolve at all
// (the caller's own open then fails).
bool StaysInsideSharedFolder(std::string_view phonePath);

struct FileInfo {
  bool isDirectory = false;
  bool isRegularFile = false;
  uint64_t size = 0;
  std::time_t modified = 0;
  int64_t modifiedNs = 0;  // the same time, in nanoseconds since the epoch
  // When the file's contents or attributes last changed, in nanoseconds: unlike the
  // modification time, nobody can set it back.
  int64_t changedNs = 0;
  // Identity of the file on the host: equal for two paths that reach the same file
  // (links, mounts), so a folder walk can tell a folder it is already inside.
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Follows symbolic links. Nothing when the path is refused, leads out of its shared
// folder (see SetLinksOutAllowed) or does not exist.
std::optional<FileInfo> Stat(std::string_view phonePath);

struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;     // a directory, or a symbolic link to one
  bool isSymbolicLink = false;  // the entry itself is a symbolic link
};

// The entries of a directory ("." and ".." left out) in the order the host lists them;
// links that lead out of the shared folder are left out too (see SetLinksOutAllowed).
// Nothing when the directory cannot be opened or leads out of its shared folder.
std::optional<std::vector<DirectoryEntry>> ListDirectory(std::string_view phonePath);
// `entries` in the order people read their names (CollationKey), equal keys by bytes.
void SortByName(std::vector<DirectoryEntry>& entries);

// At most `maxBytes` of a file; nothing when it cannot be read.
std::optional<std::string> ReadFile(std::string_view phonePath, size_t maxBytes);

// Writes through a temporary file, fsync and rename, so readers see the old or the new
// contents, never a mix. The file gets `mode`. False on any failure.
bool WriteFileAtomically(std::string_view phonePath, std::string_view contents, mode_t mode);

// Creates a directory and its parents with `mode` where missing.
bool MakeDirectories(std::string_view phonePath, mode_t mode);

bool Rename(std::string_view fromPhonePath, std::string_view toPhonePath);
// Removes the file; true when it is gone (or was never there).
bool RemoveFile(std::string_view phonePath);
// Sets the file's modification time to now; false when it cannot.
bool Touch(std::string_view phonePath);

// A file opened for reading; closes its descriptor when destroyed.
class ReadableFile {
 public:
  // Nothing when the path is refused or the file cannot be opened.
  static std::optional<ReadableFile> Open(std::string_view phonePath);

  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile();

  // Bytes read into `buffer` (0 at the end), or -1 on an error.
  ssize_t Read(void* buffer, size_t count);
  // Bytes read into `buffer` from `offset`, without moving the read position (0 at the
  // end), or -1 on an error.
  ssize_t ReadAt(void* buffer, size_t count, uint64_t offset) const;
  // Moves the read position; false on failure.
  bool Seek(uint64_t offset);
  // Sends `head`, then up to `length` bytes from `offset`, to the connected socket
  // `socket`; the file's bytes go with sendfile(2): the kernel moves them, no copy passes
  // through this process. The head waits to leave with the file's first bytes, in one
  // segment rather than a small one of its own. The read position does not move. The
  // number of the file's bytes sent (fewer when the file ends first), or nothing when the
  // socket failed (errno says why).
  std::optional<uint64_t> SendTo(int socket, std::string_view head, uint64_t offset, uint64_t length) const;
  // Size of the open file, or nothing when it cannot be determined.
  std::optional<uint64_t> Size() const;
  int descriptor() const { return fd_; }

 private:
  friend class FileSystem;
  explicit ReadableFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A file being written: made new (never over another), written in order, made durable, and
// closed when destroyed.
class WritableFile {
 public:
  WritableFile(WritableFile&& other) noexcept;
  WritableFile& operator=(WritableFile&& other) noexcept;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  ~WritableFile();

  // All of `bytes`; false on an error (errno says which: ENOSPC when the disk is full).
  bool Write(std::string_view bytes);
  // What was written reaches the disk; false on an error.
  bool Sync();

 private:
  friend class FileSystem;
  explicit WritableFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The device root, the folders mounted over the shared folders, and whether links may lead
// out of a shared folder; every operation of the free functions above, on these.
class FileSystem {
 public:
  FileSystem() = default;
  explicit FileSystem(const std::string& hostRoot) { SetDeviceRoot(hostRoot); }
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  void SetDeviceRoot(const std::string& hostDirectory);
  std::string DeviceRoot() const;
  void Mount(std::string_view phoneFolder, const std::string& hostDirectory);
  void ClearMounts();
  bool IsMounted(std::string_view phoneFolder) const;
  bool PrepareDeviceRoot();
  std::optional<std::string> HostPath(std::string_view phonePath) const;
  void SetLinksOutAllowed(bool allowed);
  std::optional<std::string> PhonePathOfHostPath(std::string_view hostPath) const;
  bool StaysInsideSharedFolder(std::string_view phonePath) const;
  std::optional<FileInfo> Stat(std::string_view phonePath) const;
  std::optional<std::vector<DirectoryEntry>> ListDirectory(std::string_view phonePath) const;
  std::optional<std::string> ReadFile(std::string_view phonePath, size_t maxBytes) const;
  bool WriteFileAtomically(std::string_view phonePath, std::string_view contents, mode_t mode);
  bool MakeDirectories(std::string_view phonePath, mode_t mode);
  bool Rename(std::string_view fromPhonePath, std::string_view toPhonePath);
  // Rename, but false (and nothing moved) when `toPhonePath` is there already.
  bool RenameToNew(std::string_view fromPhonePath, std::string_view toPhonePath);
  bool RemoveFile(std::string_view phonePath);
  bool Touch(std::string_view phonePath);
  // ReadableFile::Open.
  std::optional<ReadableFile> Open(std::string_view phonePath) const;
  // A new file at `phonePath` with `mode`; nothing when one is there already or it cannot
  // be made.
  std::optional<WritableFile> Create(std::string_view phonePath, mode_t mode);
  // The bytes free to this process on the file system that holds `phonePath`.
  std::optional<uint64_t> FreeBytes(std::string_view phonePath) const;

 private:
  // StaysInsideSharedFolder for a normalised phone path and its host path.
  bool StaysInside(std::string_view normalized, const std::string& hostPath) const;
  // The host path of a phone path that is to be read: nothing when it is refused or leads
  // out of its shared folder.
  std::optional<std::string> HostPathForReading(std::string_view phonePath) const;
  // PhonePathOfHostPath for a normal path, without resolving links. Under mutex_.
  std::optional<std::string> MountedPhonePath(const std::string& host) const;

  mutable std::shared_mutex mutex_;  // guards root_ and mounts_
  std::string root_;
  std::map<std::string, std::string, std::less<>> mounts_;  // normalised phone folder -> host dir
  std::atomic<bool> linksOut_{false};
};

// The process's file system.
FileSystem& Process();

}  // namespace os::fs
