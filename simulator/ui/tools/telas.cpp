// Renders the main window and the window of slave 1 with 16 pumps to PNG files, on whatever
// platform Qt runs (scripts/screenshots.sh uses the offscreen one). The program starts as
// the simulator does, with a test driver file of version 3 on a temporary drive.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "caixas.h"
#include "frm_main.h"
#include "frm_slave.h"
#include "platform/clock.h"
#include "platform/udp.h"

namespace {

class CaixasNoTerminal : public ui::Caixas {
  public:
    void Mostra(const QString& texto, const QString& titulo, Icone) override {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(titulo), qUtf8Printable(texto));
    }
    bool Pergunta(const QString&, const QString&) override { return false; }
};

std::string Quadro(const std::string& corpo) {
    uint8_t x = 0x03;
    for (unsigned char c : corpo) x ^= c;
    const char* h = "0123456789ABCDEF";
    return std::string("\x02") + corpo + "\x03" + h[x >> 4] + h[x & 15];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString saida = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir drive;
    if (!drive.isValid() || !QDir(drive.path()).mkpath(QStringLiteral("Windows/System32")) ||
        !QFile::copy(QStringLiteral(QEV_TEST_DLLS "/QevMaster_3000.dll"),
                     drive.filePath(QStringLiteral("Windows/System32/QevMaster.dll")))) {
        std::fprintf(stderr, "no temporary drive with the driver file\n");
        return 1;
    }
    qputenv("QEV_DRIVE_C", drive.path().toLocal8Bit());

    CaixasNoTerminal caixas;
    ui::OpcoesPrograma opcoes;
    opcoes.porta = 0;
    opcoes.arquivoDados = drive.filePath(QStringLiteral("DadosBombas.txt")).toStdString();
    opcoes.arquivoTrava = drive.filePath(QStringLiteral("simulador.lock"));
    ui::TFrmMain frm(plat::SystemClock(), plat::SystemUdp(), caixas, opcoes);
    if (!frm.FormCreate()) return 1;
    frm.show();

    // Slave 1 on with 16 pumps; pump 1 fuelling on nozzle 2.
    frm.BtnLigarSlaveClick(0);
    // The driver's part, played here: configure 16 pumps, then poll and acknowledge.
    auto driver = [&frm](const std::string& d) {
        frm.Motor().TrataDatagrama(reinterpret_cast<const uint8_t*>(d.data()), d.size(), false,
                                   [](const uint8_t*, size_t) { return true; });
    };
    auto tick = [&] {
        frm.TimerMainTimer();
        driver(Quadro("101140509030225"));
        driver("1\x06");
    };
    driver(Quadro(std::string("109") + static_cast<char>('0' + 16) + "\xA1"));
    frm.Processa();
    tick();
    frm.FrmSlave(0).BtnLigaBoClick(1, 2);
    tick();
    tick();
    for (int i = 0; i < 25; ++i) frm.FrmSlave(0).TimerBombaTimer(1);
    frm.EdtFechaLogClick();  // the monitor list in view
    app.processEvents();

    const QString principal = QDir(saida).filePath(QStringLiteral("simulador_principal.png"));
    const QString slave = QDir(saida).filePath(QStringLiteral("simulador_slave1_16bombas.png"));
    if (!frm.grab().save(principal) || !frm.FrmSlave(0).grab().save(slave)) {
        std::fprintf(stderr, "could not write the PNG files in %s\n", qUtf8Printable(saida));
        return 1;
    }
    std::printf("%s\n%s\n", qUtf8Printable(principal), qUtf8Printable(slave));
    frm.Sair1Click();
    return 0;
}
