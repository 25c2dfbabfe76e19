#include "simulator/filew.h"

#include <filesystem>
#include <system_error>

namespace sim {

FileR::~FileR() {
    if (stream_.is_open()) stream_.close();
}

int FileR::Open(const std::string& name) {
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) return aberto_;
    if (stream_.is_open()) stream_.close();
    stream_.clear();
    // Binary: the CR of a CR LF is dropped by ReadLine on every platform alike.
    stream_.open(name, std::ios::in | std::ios::binary);
    if (stream_.is_open()) {
        aberto_ = 1;
        nome_ = name;
    } else {
        aberto_ = 0;
    }
    linha_ = 1;
    return aberto_;
}

void FileR::Rewind() {
    stream_.clear();
    stream_.seekg(0, std::ios::beg);
    linha_ = 1;
}

std::string FileR::ReadLine(uint32_t n) {
    std::string linha;
    faltou_ = true;
    if (aberto_ == 0) return linha;
    Rewind();
    for (uint32_t k = 1; k <= n && !stream_.eof(); ++k) {
        std::getline(stream_, linha);
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        linha_ = static_cast<int32_t>(k);
        // A read that took nothing, not even a line end, was past the end of the file.
        faltou_ = k < n || stream_.fail();
        if (stream_.fail() && !stream_.eof()) break;  // the position could not be set
    }
    return linha;
}

std::string FileR::ReadValue(uint32_t n, const std::string& key) {
    if (aberto_ == 0) return {};
    const std::string linha = ReadLine(n);
    if (faltou_) return {};
    const size_t at = linha.find(key);
    if (at == std::string::npos) return {};
    size_t inicio = at + key.size();
    while (inicio < linha.size() && linha[inicio] == ' ') ++inicio;
    return linha.substr(inicio);
}

FileW::~FileW() {
    Close();
}

bool FileW::Open(const std::string& name, uint8_t mode) {
    if (stream_.is_open()) return true;
    std::ios::openmode m = std::ios::out | std::ios::binary;
    if (mode == 0) {
        m |= std::ios::trunc;
    } else if (mode == 1) {
        m |= std::ios::app;
    } else {
        return false;
    }
    stream_.clear();
    stream_.open(name, m);
    falhou_ = !stream_.is_open();
    return stream_.is_open();
}

bool FileW::WriteLine(std::string_view text) {
    if (!stream_.is_open()) return false;
    // Up to the first zero, as a C string would be.
    text = text.substr(0, text.find('\0'));
    stream_.write(text.data(), static_cast<std::streamsize>(text.size()));
    stream_.write("\r\n", 2);
    if (!stream_) falhou_ = true;
    return true;
}

bool FileW::Close() {
    if (stream_.is_open()) {
        stream_.flush();
        stream_.close();
        if (stream_.fail()) falhou_ = true;
    }
    return true;
}

}  // namespace sim
