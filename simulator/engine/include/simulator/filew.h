#pragma once
// Plain text files line by line. Lines are written with CR LF on every platform; a line
// read ends at LF, and a CR right before it is not part of it. No call throws.
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace sim {

class FileR {
  public:
    FileR() = default;
    ~FileR();
    FileR(const FileR&) = delete;
    FileR& operator=(const FileR&) = delete;

    // A missing file changes nothing and returns the open flag as it was.
    int Open(const std::string& name);
    void Rewind();
    // Line n (1-based), read again from the top of the file.
    std::string ReadLine(uint32_t n);
    // The text after the first `key` on line n, blanks at its start removed; the last line
    // counts whether or not a line end follows it.
    std::string ReadValue(uint32_t n, const std::string& key);
    // True when the line the last read asked for is not in the file (past its end), so that
    // a caller can tell a missing line from an empty one.
    bool Faltou() const { return faltou_; }

  private:
    std::ifstream stream_;
    int32_t aberto_ = 0;
    int32_t linha_ = 0;
    bool faltou_ = true;
    std::string nome_;
};

class FileW {
  public:
    FileW() = default;
    ~FileW();
    FileW(const FileW&) = delete;
    FileW& operator=(const FileW&) = delete;

    // Mode 0 empties the file, 1 appends; any other opens nothing.
    bool Open(const std::string& name, uint8_t mode);
    bool WriteLine(std::string_view text);
    bool Close();
    // True when a write or the close failed (a full disk), so a caller can keep the old file.
    bool Falhou() const { return falhou_; }

  private:
    std::ofstream stream_;
    bool falhou_ = false;
};

}  // namespace sim
