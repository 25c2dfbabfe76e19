#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace plat {

// Files named by Windows paths ("C:\qevlogx\x.txt", or relative to the current directory).
// On POSIX "C:\" is the folder in QEV_DRIVE_C, '\' separates folders, the names below it match
// existing entries without regard to case (as on Windows), and an absolute POSIX path (outside
// that drive) is taken as it stands.
class FileSystem {
  public:
    virtual ~FileSystem() = default;
    virtual bool Exists(const std::string& path) = 0;
    // Opens an existing file or creates it (never its folder), writes at its end, closes it.
    // Appenders in several processes never write over each other's bytes.
    virtual bool Append(const std::string& path, const void* data, size_t size) = 0;

    enum class ReadResult { Ok, OpenFailed, ReadFailed };
    // Opens an existing file for reading and writing (sharing reading only) and reads up
    // to `size` bytes from its start.
    virtual ReadResult ReadHeadForUpdate(const std::string& path, size_t size,
                                         std::string& out) = 0;
    virtual bool LastWriteTime(const std::string& path, LocalTime& out) = 0;
    virtual bool Delete(const std::string& path) = 0;
    // The names of the ordinary files in a folder (no folders), as the host spells them and
    // sorted; false when it cannot be listed.
    virtual bool ListFiles(const std::string& folder, std::vector<std::string>& names) = 0;
    // The whole file; false when it does not exist or cannot be read.
    virtual bool ReadAll(const std::string& path, std::string& out) = 0;
    // Replaces an existing file's bytes at once (readers see the old or the new file, never a
    // part), keeping its permissions, owner and attributes. Where the host refuses that for
    // lack of rights (no file may be made in its folder, the new one cannot take the old one's
    // owner or access list, the old one may not be removed), the bytes are written into the
    // file itself instead. A reader that keeps holding it gets the write refused on Windows.
    // False when it does not exist or neither can be done: a refused replacement leaves the file
    // as it was; only a write into the file that fails halfway (a full disk) leaves a part.
    virtual bool ReplaceExisting(const std::string& path, const std::string& bytes) = 0;
    // The host path that a Windows path names (for tools and messages).
    virtual std::string HostPath(const std::string& path) = 0;
};

// A file name in a folder, joined by this platform's rules: the folder as SystemInfo gives
// it (a Windows path, or on POSIX a host path outside the drive) and a bare file name.
std::string JoinPath(const std::string& folder, const std::string& name);

FileSystem& SystemFileSystem();
// What a test can make the host refuse.
struct HostRefusals {
    // The file that a replacement writes beside the one it replaces, as in a folder where the
    // user may change files but not create them.
    bool temporary_file = false;
};

// The same with another folder standing for "C:\" (tests: a temporary drive).
std::unique_ptr<FileSystem> MakeFileSystem(const std::string& drive_c_root,
                                           HostRefusals refusals = {});

}  // namespace plat
