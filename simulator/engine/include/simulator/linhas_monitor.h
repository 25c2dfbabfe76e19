#pragma once
// The monitor's lines as the engine keeps them for "Salvar em Arquivo". A line goes in
// about twice per datagram, and the list is emptied every second once it is long: the
// strings stay after a clearing and take the next lines into the room they have, so that
// the receiver does not allocate for them again.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class LinhasMonitor {
  public:
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    void clear() {
        n_ = 0;
        // What a burst of lines left is given back: up to kGuardadas short strings stay.
        if (linhas_.size() > kGuardadas) {
            linhas_.resize(kGuardadas);
            linhas_.shrink_to_fit();
        }
        for (std::string& l : linhas_)
            if (l.capacity() > kLongaMax) std::string().swap(l);
    }
    std::vector<std::string>::const_iterator begin() const { return linhas_.begin(); }
    std::vector<std::string>::const_iterator end() const {
        return linhas_.begin() + static_cast<std::ptrdiff_t>(n_);
    }

    // The line at position `pos` (0 to size()), the later ones one place on.
    void Insere(size_t pos, std::string_view linha) {
        if (n_ == linhas_.size()) linhas_.emplace_back();
        linhas_[n_].assign(linha);
        pos = std::min(pos, n_);
        std::rotate(linhas_.begin() + static_cast<std::ptrdiff_t>(pos),
                    linhas_.begin() + static_cast<std::ptrdiff_t>(n_),
                    linhas_.begin() + static_cast<std::ptrdiff_t>(n_ + 1));
        ++n_;
    }

    std::vector<std::string> Copia() const { return {begin(), end()}; }

  private:
    static constexpr size_t kGuardadas = 65536;
    static constexpr size_t kLongaMax = 128;
    std::vector<std::string> linhas_;
    size_t n_ = 0;
};

}  // namespace sim
