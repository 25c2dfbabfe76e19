// A temporary folder of one test, removed at its end.
#pragma once
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

class TempDir {
  public:
    // Each name combines the steady clock count with a random number, and up to 100 names are
    // tried. create_directory returns false when the folder already exists, so the loop stops at
    // the first new name.
    TempDir() {
        std::random_device rd;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int i = 0; i < 100; ++i) {
            path_ = std::filesystem::temp_directory_path() /
                    ("qev-plat-" + std::to_string(stamp) + "-" + std::to_string(rd()));
            if (std::filesystem::create_directory(path_)) return;
        }
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // Copying is deleted so that two objects never remove the same folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};
