#pragma once
// The monitor's lines, kept by the engine: for "Salvar em Arquivo", and for the window, which
// takes from here the lines it has not shown yet. The receiver adds about two per datagram
// after the answer went, so a line costs one copy into one buffer, back to back with the
// others, and no allocation once the buffer has grown. A clearing keeps that room, up to
// kGuardaBytes and kGuardaLinhas, and is counted, so that the window can tell its list is out
// of date.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// A monitor line as the monitor list shows it and its file keeps it, appended to `saida`:
// each control byte, and each byte without a character in Windows-1252, as a mark that any
// font draws: its ASCII name or its hexadecimal value in angle brackets ("<STX>", "<CR>",
// "<LF>", "<ACK>", "<DEL>", "<81>"). A line then stays one line.
void LinhaVisivel(std::string_view linha, std::string& saida);

class LinhasMonitor {
  public:
    size_t size() const { return fins_.size(); }
    // How many times the list was emptied.
    uint64_t Limpezas() const { return limpezas_; }

    std::string_view Linha(size_t i) const {
        const size_t inicio = Inicio(i);
        return std::string_view(texto_).substr(inicio, fins_[i] - inicio);
    }

    // The line `linha` + `resto` at position `pos` (0 to size()), the later ones one place on.
    void Insere(size_t pos, std::string_view linha, std::string_view resto = {}) {
        if (pos > fins_.size()) pos = fins_.size();
        const size_t inicio = Inicio(pos);
        const size_t tam = linha.size() + resto.size();
        if (pos == fins_.size()) {
            texto_.append(linha).append(resto);
        } else {
            texto_.insert(inicio, resto).insert(inicio, linha);
        }
        fins_.insert(fins_.begin() + static_cast<std::ptrdiff_t>(pos), inicio + tam);
        for (size_t k = pos + 1; k < fins_.size(); ++k) fins_[k] += tam;
    }

    void clear() {
        ++limpezas_;
        fins_.clear();
        texto_.clear();
        // What a burst of lines left is given back.
        if (texto_.capacity() > kGuardaBytes) std::string().swap(texto_);
        if (fins_.capacity() > kGuardaLinhas) std::vector<size_t>().swap(fins_);
    }

    // Lines [de, size()) appended to `saida`, joined by '\n'; where each ends in `saida` goes
    // to `fins` when given (a line may hold a line-feed byte of its own).
    void Junta(size_t de, std::string& saida, std::vector<size_t>* fins = nullptr) const {
        for (size_t k = de; k < fins_.size(); ++k) {
            if (k > de) saida += '\n';
            saida.append(Linha(k));
            if (fins) fins->push_back(saida.size());
        }
    }

    std::vector<std::string> Copia() const {
        std::vector<std::string> linhas;
        linhas.reserve(fins_.size());
        for (size_t k = 0; k < fins_.size(); ++k) linhas.emplace_back(Linha(k));
        return linhas;
    }

  private:
    // A second's lines at a closed loop of polls fit: the room is not given back and taken
    // again every second.
    static constexpr size_t kGuardaBytes = size_t{8} << 20;
    static constexpr size_t kGuardaLinhas = size_t{1} << 18;
    size_t Inicio(size_t i) const { return i == 0 ? 0 : fins_[i - 1]; }

    std::string texto_;
    std::vector<size_t> fins_;  // where each line ends in texto_
    uint64_t limpezas_ = 0;
};

}  // namespace sim
