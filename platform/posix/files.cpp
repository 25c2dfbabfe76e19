#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "drive.h"

namespace plat {
namespace {

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

bool WriteAll(int fd, const char* p, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

class PosixFileSystem final : public FileSystem {
  public:
    // An empty root means the drive named by the environment, read at each call.
    PosixFileSystem(std::string root, HostRefusals refusals)
        : root_(std::move(root)), refusals_(refusals) {}

    bool Exists(const std::string& path) override {
        struct stat st {};
        const std::string host = HostPath(path);
        return !host.empty() && stat(host.c_str(), &st) == 0;
    }

    bool Append(const std::string& path, const void* data, size_t size) override {
        const std::string host = HostPath(path);
        if (host.empty()) return false;
        // O_CREAT makes the file, never its folder.
        Fd fd(open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        return fd.get() >= 0 && WriteAll(fd.get(), static_cast<const char*>(data), size);
    }

    ReadResult ReadHeadForUpdate(const std::string& path, size_t size, std::string& out) override {
        out.clear();
        const std::string host = HostPath(path);
        if (host.empty()) return ReadResult::OpenFailed;
        Fd fd(open(host.c_str(), O_RDWR | O_CLOEXEC));
        if (fd.get() < 0) return ReadResult::OpenFailed;
        // Grow by chunks: a huge `size` must not allocate more than the file holds.
        constexpr size_t kChunk = 64 * 1024;
        size_t got = 0;
        while (got < size) {
            const size_t want = size - got < kChunk ? size - got : kChunk;
            out.resize(got + want);
            const ssize_t n = read(fd.get(), out.data() + got, want);
            if (n < 0) {
                if (errno == EINTR) continue;
                out.clear();
                return ReadResult::ReadFailed;
            }
            out.resize(got + static_cast<size_t>(n));
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        return ReadResult::Ok;
    }

    bool LastWriteTime(const std::string& path, LocalTime& out) override {
        const std::string host = HostPath(path);
        struct stat st {};
        if (host.empty() || stat(host.c_str(), &st) != 0) return false;
        struct tm tm {};
        if (!localtime_r(&st.st_mtim.tv_sec, &tm)) return false;
        out.year = tm.tm_year + 1900;
        out.month = tm.tm_mon + 1;
        out.day = tm.tm_mday;
        out.hour = tm.tm_hour;
        out.minute = tm.tm_min;
        out.second = tm.tm_sec;
        out.millisecond = static_cast<int>(st.st_mtim.tv_nsec / 1000000);
        out.weekday = tm.tm_wday;
        return true;
    }

    bool Delete(const std::string& path) override {
        const std::string host = HostPath(path);
        return !host.empty() && unlink(host.c_str()) == 0;
    }

    bool ListFiles(const std::string& folder, std::vector<std::string>& names) override {
        names.clear();
        const std::string host = HostPath(folder);
        if (host.empty()) return false;
        DIR* d = opendir(host.c_str());
        if (!d) return false;
        const std::string prefix = host.back() == '/' ? host : host + "/";
        while (const dirent* e = readdir(d)) {
            bool ordinary = e->d_type == DT_REG;
            if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
                // A link counts as what it names.
                struct stat st {};
                ordinary = stat((prefix + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
            }
            if (ordinary) names.emplace_back(e->d_name);
        }
        closedir(d);
        // The host lists in no particular order; Windows drives list by name.
        std::sort(names.begin(), names.end());
        return true;
    }

    bool ReadAll(const std::string& path, std::string& out) override {
        out.clear();
        const std::string host = HostPath(path);
        if (host.empty()) return false;
        Fd fd(open(host.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        constexpr size_t kChunk = 64 * 1024;
        size_t got = 0;
        for (;;) {
            out.resize(got + kChunk);
            const ssize_t n = read(fd.get(), out.data() + got, kChunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                out.clear();
                return false;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        out.resize(got);
        return true;
    }

    bool ReplaceExisting(const std::string& path, const std::string& bytes) override {
        const std::string mapped = HostPath(path);
        if (mapped.empty()) return false;
        // Through a link: the file it names is replaced, the link stays.
        char resolved[PATH_MAX];
        if (!realpath(mapped.c_str(), resolved)) return false;
        const std::string host = resolved;
        struct stat st {};
        if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        const Replacement outcome = ReplaceBeside(host, st, bytes);
        return outcome == Replacement::Done ||
               (outcome == Replacement::Refused && WriteInPlace(host, bytes));
    }

    std::string HostPath(const std::string& path) override {
        return posix::MapWindowsPath(root_.empty() ? posix::DriveRoot() : root_, path);
    }

  private:
    enum class Replacement { Done, Refused, Failed };

    // The new bytes go to a file of their own in the same folder (the same file system),
    // which takes the old one's mode and owner and then its name in one step. Refused: the
    // host does not allow that route, and the old file is as it was.
    Replacement ReplaceBeside(const std::string& host, const struct stat& st,
                              const std::string& bytes) {
        if (refusals_.temporary_file) return Replacement::Refused;
        const size_t slash = host.rfind('/');
        std::string temp = host.substr(0, slash + 1) + "." + host.substr(slash + 1) + ".XXXXXX";
        Fd fd(mkostemp(temp.data(), O_CLOEXEC));
        if (fd.get() < 0) return Refusal(errno);
        Replacement result = Replacement::Failed;
        struct stat made {};
        const bool owned = fstat(fd.get(), &made) == 0 &&
                           ((made.st_uid == st.st_uid && made.st_gid == st.st_gid) ||
                            fchown(fd.get(), st.st_uid, st.st_gid) == 0);
        if (!owned) {
            // Only the file itself keeps another user's ownership.
            result = Refusal(errno);
        } else if (fchmod(fd.get(), st.st_mode & 07777) == 0 &&
                   WriteAll(fd.get(), bytes.data(), bytes.size()) && fsync(fd.get()) == 0) {
            if (rename(temp.c_str(), host.c_str()) == 0) return Replacement::Done;
            result = Refusal(errno);  // a sticky folder keeps others' files from being replaced
        }
        unlink(temp.c_str());
        return result;
    }

    static Replacement Refusal(int error) {
        return error == EACCES || error == EPERM ? Replacement::Refused : Replacement::Failed;
    }

    // What the private-profile calls do: the file's own bytes overwritten and cut to the new
    // size, so that it keeps everything the host holds about it.
    static bool WriteInPlace(const std::string& host, const std::string& bytes) {
        Fd fd(open(host.c_str(), O_WRONLY | O_CLOEXEC));
        return fd.get() >= 0 && WriteAll(fd.get(), bytes.data(), bytes.size()) &&
               ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0 && fsync(fd.get()) == 0;
    }

    const std::string root_;
    const HostRefusals refusals_;
};

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    // A host path (outside the drive) takes '/'; a Windows path its own separator.
    const char sep = !folder.empty() && folder[0] == '/' ? '/' : '\\';
    if (folder.empty()) return name;
    if (folder.back() == sep) return folder + name;
    return folder + sep + name;
}

FileSystem& SystemFileSystem() {
    static FileSystem* const files = new PosixFileSystem(std::string(), HostRefusals{});
    return *files;
}

std::unique_ptr<FileSystem> MakeFileSystem(const std::string& drive_c_root, HostRefusals refusals) {
    // "" would mean the environment's drive; "." keeps it a folder of its own.
    return std::make_unique<PosixFileSystem>(drive_c_root.empty() ? "." : drive_c_root, refusals);
}

}  // namespace plat
