#include "platform/files.h"

#include <windows.h>

#include <memory>
#include <string>

#include "systemtime.h"

namespace plat {
namespace {

class Win32FileSystem final : public FileSystem {
  public:
    // An empty root: paths are used as given.
    explicit Win32FileSystem(const std::string& drive_c_root)
        : root_(drive_c_root), mapped_(!drive_c_root.empty()) {
        while (!root_.empty() && (root_.back() == '\\' || root_.back() == '/')) root_.pop_back();
    }

    bool Exists(const std::string& path) override {
        return GetFileAttributesA(HostPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    bool Append(const std::string& path, const void* data, size_t size) override {
        if (size > MAXDWORD) return false;
        const std::string host = HostPath(path);
        const DWORD disposition = GetFileAttributesA(host.c_str()) != INVALID_FILE_ATTRIBUTES
                                      ? OPEN_EXISTING
                                      : OPEN_ALWAYS;
        HANDLE h = CreateFileA(host.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        bool ok = SetFilePointer(h, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER ||
                  GetLastError() == NO_ERROR;
        DWORD written = 0;
        ok = ok && WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr) != 0 &&
             written == size;
        CloseHandle(h);
        return ok;
    }

    ReadResult ReadHeadForUpdate(const std::string& path, size_t size, std::string& out) override {
        out.clear();
        HANDLE h =
            CreateFileA(HostPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return ReadResult::OpenFailed;
        // No larger buffer than the file needs, whatever size the caller asks for.
        DWORD high = 0;
        const DWORD low = GetFileSize(h, &high);
        DWORD want = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
        if (low != INVALID_FILE_SIZE && high == 0 && low < want) want = low;
        out.resize(want);
        DWORD got = 0;
        const bool ok = ReadFile(h, out.data(), want, &got, nullptr) != 0;
        CloseHandle(h);
        out.resize(ok ? got : 0);
        return ok ? ReadResult::Ok : ReadResult::ReadFailed;
    }

    bool LastWriteTime(const std::string& path, LocalTime& out) override {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(HostPath(path).c_str(), GetFileExInfoStandard, &data))
            return false;
        FILETIME local;
        SYSTEMTIME st;
        if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
            !FileTimeToSystemTime(&local, &st))
            return false;
        out = FromSystemTime(st);
        return true;
    }

    bool Delete(const std::string& path) override {
        return DeleteFileA(HostPath(path).c_str()) != 0;
    }

    // Stand-ins until the folder listing and whole-file access land.
    bool ListFiles(const std::string&, std::vector<std::string>&) override { return false; }
    bool ReadAll(const std::string&, std::string&) override { return false; }
    bool ReplaceExisting(const std::string&, const std::string&) override { return false; }

    std::string HostPath(const std::string& path) override {
        if (mapped_ && path.size() >= 3 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':' &&
            path[2] == '\\')
            return root_ + '\\' + path.substr(3);
        return path;
    }

  private:
    std::string root_;
    bool mapped_;
};

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '\\' || folder.back() == '/') return folder + name;
    return folder + '\\' + name;
}

FileSystem& SystemFileSystem() {
    static Win32FileSystem files{std::string()};
    return files;
}

std::unique_ptr<FileSystem> MakeFileSystem(const std::string& drive_c_root) {
    return std::make_unique<Win32FileSystem>(drive_c_root);
}

}  // namespace plat
