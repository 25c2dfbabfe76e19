#pragma once
// The simulator's main window started as the program starts it, for the tools that drive it
// in-process (screenshots, benchmark): a temporary drive holding a driver file of version 3,
// message boxes written to the terminal.
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "caixas.h"
#include "frm_main.h"

namespace ferramentas {

class CaixasNoTerminal : public ui::Caixas {
  public:
    void Mostra(const QString& texto, const QString& titulo, Icone) override;
    bool Pergunta(const QString&, const QString&) override { return false; }
};

// A request as the driver sends it: STX, address, code and fields, ETX, check characters.
std::string Quadro(const std::string& corpo);

class Programa {
  public:
    // The drive (with `dadosBombas` as its pump data file when given), then the window created
    // and shown; false, with a line on stderr, when either could not be made.
    bool Inicia(const std::string& dadosBombas = {});
    ui::TFrmMain& Frm() { return *frm_; }

  private:
    QTemporaryDir drive_;
    CaixasNoTerminal caixas_;
    std::unique_ptr<ui::TFrmMain> frm_;
};

}  // namespace ferramentas
