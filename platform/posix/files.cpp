#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

class PosixFileSystem final : public FileSystem {
  public:
    // An empty root means the drive named by the environment, read at each call.
    explicit PosixFileSystem(std::string root) : root_(std::move(root)) {}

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
        if (fd.get() < 0) return false;
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = write(fd.get(), p, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            p += n;
            size -= static_cast<size_t>(n);
        }
        return true;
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

    // Stand-ins until the folder listing and whole-file access land.
    bool ListFiles(const std::string&, std::vector<std::string>&) override { return false; }
    bool ReadAll(const std::string&, std::string&) override { return false; }
    bool ReplaceExisting(const std::string&, const std::string&) override { return false; }

    std::string HostPath(const std::string& path) override {
        return posix::MapWindowsPath(root_.empty() ? posix::DriveRoot() : root_, path);
    }

  private:
    const std::string root_;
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
    static FileSystem* const files = new PosixFileSystem(std::string());
    return *files;
}

std::unique_ptr<FileSystem> MakeFileSystem(const std::string& drive_c_root) {
    // "" would mean the environment's drive; "." keeps it a folder of its own.
    return std::make_unique<PosixFileSystem>(drive_c_root.empty() ? "." : drive_c_root);
}

}  // namespace plat
