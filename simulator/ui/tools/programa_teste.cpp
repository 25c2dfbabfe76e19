/*
 * Starts the simulator's main window as the program does, but on a throwaway drive. Inicia makes a
 * temporary directory, copies a test driver file into its Windows/System32, points QEV_DRIVE_C at
 * it, optionally writes the pump data file there, and then creates and shows TFrmMain with the
 * system clock, system UDP and the terminal message boxes. Frm dereferences frm_, so call it only
 * after Inicia has returned true. Quadro hands its body to the test-support framing.
 */
#include "programa_teste.h"

#include <QDir>
#include <QFile>
#include <cstdio>

#include "platform/clock.h"
#include "platform/udp.h"
#include "testsupport/frames.h"

namespace ferramentas {

void CaixasNoTerminal::Mostra(const QString& texto, const QString& titulo, Icone) {
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(titulo), qUtf8Printable(texto));
}

std::string Quadro(const std::string& corpo) {
    return testsupport::FrameWithCheck(corpo);
}

bool Programa::Inicia(const std::string& dadosBombas) {
    if (!drive_.isValid() || !QDir(drive_.path()).mkpath(QStringLiteral("Windows/System32")) ||
        !QFile::copy(QStringLiteral(QEV_TEST_DLLS "/QevMaster_3000.dll"),
                     drive_.filePath(QStringLiteral("Windows/System32/QevMaster.dll")))) {
        std::fprintf(stderr, "no temporary drive with the driver file\n");
        return false;
    }
    // This is set before the window is created below, and it stays set for the rest of the
    // process.
    qputenv("QEV_DRIVE_C", drive_.path().toLocal8Bit());

    ui::OpcoesPrograma opcoes;
    opcoes.porta = 0;
    opcoes.arquivoDados = drive_.filePath(QStringLiteral("DadosBombas.txt")).toStdString();
    // An empty string writes no file at all, rather than an empty one.
    if (!dadosBombas.empty()) {
        QFile f(QString::fromStdString(opcoes.arquivoDados));
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(dadosBombas.data(), static_cast<qint64>(dadosBombas.size())) !=
                static_cast<qint64>(dadosBombas.size())) {
            std::fprintf(stderr, "could not write the pump data file\n");
            return false;
        }
    }
    opcoes.arquivoTrava = drive_.filePath(QStringLiteral("simulador.lock"));
    frm_ = std::make_unique<ui::TFrmMain>(plat::SystemClock(), plat::SystemUdp(), caixas_, opcoes);
    if (!frm_->FormCreate()) return false;
    frm_->show();
    return true;
}

}  // namespace ferramentas
