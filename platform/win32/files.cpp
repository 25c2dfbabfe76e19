#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "systemtime.h"

namespace plat {
namespace {

class Win32FileSystem final : public FileSystem {
  public:
    // An empty root: paths are used as given.
    Win32FileSystem(const std::string& drive_c_root, HostRefusals refusals)
        : root_(drive_c_root), mapped_(!drive_c_root.empty()), refusals_(refusals) {
        while (!root_.empty() && (root_.back() == '\\' || root_.back() == '/')) root_.pop_back();
    }

    bool Exists(const std::string& path) override {
        return GetFileAttributesA(HostPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    bool Append(const std::string& path, const void* data, size_t size) override {
        if (size > MAXDWORD) return false;
        // Append access (no overwriting access): each write lands at the end of the file as
        // it is then, so two processes appending to one day file never write over each
        // other's lines. Reading access only for the lock below.
        HANDLE h =
            CreateFileA(HostPath(path).c_str(), FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        // Wine finds the end and then writes, two steps another appender can come between:
        // every appender also holds one byte lock, on a byte far past any data so that
        // readers are never refused.
        OVERLAPPED lock_at{};
        lock_at.OffsetHigh = 0x7FFFFFFF;
        const bool locked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_at) != 0;
        DWORD written = 0;
        const bool ok =
            WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr) != 0 && written == size;
        if (locked) UnlockFileEx(h, 0, 1, 0, &lock_at);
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

    bool ListFiles(const std::string& folder, std::vector<std::string>& names) override {
        names.clear();
        std::string host = HostPath(folder);
        const DWORD attributes = GetFileAttributesA(host.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        if (host.back() != '\\' && host.back() != '/') host += '\\';
        WIN32_FIND_DATAA found;
        HANDLE h = FindFirstFileA((host + "*").c_str(), &found);
        if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.emplace_back(found.cFileName);
        } while (FindNextFileA(h, &found));
        const bool ok = GetLastError() == ERROR_NO_MORE_FILES;
        FindClose(h);
        if (!ok) names.clear();
        std::sort(names.begin(), names.end());
        return ok;
    }

    bool ReadAll(const std::string& path, std::string& out) override {
        out.clear();
        // Sharing deletion too: a reader must not keep a writer from replacing the file.
        HANDLE h = CreateFileA(HostPath(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        constexpr DWORD kChunk = 64 * 1024;
        size_t got = 0;
        bool ok = true;
        for (;;) {
            out.resize(got + kChunk);
            DWORD n = 0;
            if (!ReadFile(h, out.data() + got, kChunk, &n, nullptr)) {
                ok = false;
                break;
            }
            if (n == 0) break;
            got += n;
        }
        CloseHandle(h);
        out.resize(ok ? got : 0);
        return ok;
    }

    bool ReplaceExisting(const std::string& path, const std::string& bytes) override {
        if (bytes.size() > MAXDWORD) return false;
        const std::string host = HostPath(path);
        const DWORD attributes = GetFileAttributesA(host.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        const Replacement outcome = ReplaceBeside(host, attributes, bytes);
        return outcome == Replacement::Done ||
               (outcome == Replacement::Refused && WriteInPlace(host, bytes));
    }

    std::string HostPath(const std::string& path) override {
        if (mapped_ && path.size() >= 3 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':' &&
            path[2] == '\\')
            return root_ + '\\' + path.substr(3);
        return path;
    }

  private:
    enum class Replacement { Done, Refused, Failed };

    // The new bytes go to a file of their own in the same folder (the same volume), which
    // takes the old one's owner, access list and attributes and then its name in one step.
    // Refused: the host does not allow that route, and the old file is as it was.
    Replacement ReplaceBeside(const std::string& host, DWORD attributes, const std::string& bytes) {
        if (refusals_.temporary_file) return Replacement::Refused;
        const size_t sep = host.find_last_of("\\/");
        const std::string folder = sep == std::string::npos ? "." : host.substr(0, sep + 1);
        char temp[MAX_PATH];
        if (!GetTempFileNameA(folder.c_str(), "ini", 0, temp)) return Refusal(GetLastError());
        Replacement result = WriteTemporary(temp, bytes);
        constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM;
        if (result == Replacement::Done &&
            (!CopySecurity(host, temp) ||
             !SetFileAttributesA(
                 temp, (attributes & kKept) ? attributes & kKept : FILE_ATTRIBUTE_NORMAL)))
            result = Replacement::Refused;
        if (result == Replacement::Done) result = MoveOver(temp, host);
        if (result != Replacement::Done) DeleteFileA(temp);
        return result;
    }

    static Replacement WriteTemporary(const char* temp, const std::string& bytes) {
        HANDLE h = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return Refusal(GetLastError());
        DWORD written = 0;
        const bool ok =
            WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
            written == bytes.size() && FlushFileBuffers(h) != 0;
        CloseHandle(h);
        return ok ? Replacement::Done : Replacement::Failed;
    }

    // The file's security descriptor, the parts asked for; empty when it cannot be read.
    static std::vector<BYTE> Security(const char* path, SECURITY_INFORMATION parts) {
        DWORD size = 0;
        GetFileSecurityA(path, parts, nullptr, 0, &size);
        std::vector<BYTE> descriptor(size);
        if (size == 0 || !GetFileSecurityA(path, parts, descriptor.data(), size, &size))
            descriptor.clear();
        return descriptor;
    }

    // The old file's owner and access list on the new one. Only the old file itself keeps
    // another user's ownership: the host refuses to give it to a new file.
    static bool CopySecurity(const std::string& from, const char* to) {
        std::vector<BYTE> old =
            Security(from.c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
        std::vector<BYTE> made = Security(to, OWNER_SECURITY_INFORMATION);
        PSID old_owner = nullptr;
        PSID made_owner = nullptr;
        BOOL defaulted = FALSE;
        if (old.empty() || made.empty() ||
            !GetSecurityDescriptorOwner(old.data(), &old_owner, &defaulted) ||
            !GetSecurityDescriptorOwner(made.data(), &made_owner, &defaulted))
            return false;
        SECURITY_INFORMATION parts = DACL_SECURITY_INFORMATION;
        if (old_owner && !(made_owner && EqualSid(old_owner, made_owner)))
            parts |= OWNER_SECURITY_INFORMATION;
        return SetFileSecurityA(to, parts, old.data()) != 0;
    }

    // Windows refuses to rename over a file that anyone has open, even a reader sharing
    // everything: a host reading its settings, a virus scanner. Such a hold is short, so it
    // is waited out for a while before the write is given up; writing into a held file would
    // show its reader a part. A file that the user may change but not remove refuses the same
    // way, for good: that one is written in place.
    static Replacement MoveOver(const char* from, const std::string& to) {
        constexpr int kRetries = 20;
        constexpr DWORD kPauseMs = 10;
        for (int retry = 0;; ++retry) {
            if (MoveFileExA(from, to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return Replacement::Done;
            const DWORD error = GetLastError();
            if (error == ERROR_ACCESS_DENIED && RemovalDenied(to)) return Replacement::Refused;
            if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
                retry == kRetries)
                return Replacement::Failed;
            Sleep(kPauseMs);
        }
    }

    // Whether the user lacks the right to remove the file (a holder refuses with another error).
    static bool RemovalDenied(const std::string& path) {
        HANDLE h = CreateFileA(path.c_str(), DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_ACCESS_DENIED;
        CloseHandle(h);
        return false;
    }

    static Replacement Refusal(DWORD error) {
        return error == ERROR_ACCESS_DENIED ? Replacement::Refused : Replacement::Failed;
    }

    // What the private-profile calls do: the file's own bytes overwritten and cut to the new
    // size, so that it keeps its access list, owner and attributes.
    static bool WriteInPlace(const std::string& host, const std::string& bytes) {
        HANDLE h = CreateFileA(host.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        const bool ok =
            WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
            written == bytes.size() && SetEndOfFile(h) != 0 && FlushFileBuffers(h) != 0;
        CloseHandle(h);
        return ok;
    }

    std::string root_;
    bool mapped_;
    HostRefusals refusals_;
};

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '\\' || folder.back() == '/') return folder + name;
    return folder + '\\' + name;
}

FileSystem& SystemFileSystem() {
    static Win32FileSystem files{std::string(), HostRefusals{}};
    return files;
}

std::unique_ptr<FileSystem> MakeFileSystem(const std::string& drive_c_root, HostRefusals refusals) {
    return std::make_unique<Win32FileSystem>(drive_c_root, refusals);
}

}  // namespace plat
