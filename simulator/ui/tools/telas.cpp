// Renders the main window and the window of slave 1 with 16 pumps to PNG files, on whatever
// platform Qt runs (scripts/screenshots.sh uses the offscreen one). The program starts as
// the simulator does, with a test driver file of version 3 on a temporary drive, and the
// slave's fields hold wide values: every nozzle a totaliser of 123456.78 and a price of
// 12.350, and nozzle 1 of pump 1 a fast fuelling of 115.900 litres (1431.37).
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <string>

#include "arquivo_dados.h"
#include "frm_main.h"
#include "frm_slave.h"
#include "platform/clock.h"
#include "platform/udp.h"
#include "programa_teste.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString saida = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    ferramentas::Programa programa;
    const std::string dados = simtest::ArquivoDados([](int s, int, int) {
        return s == 1 ? std::pair<uint32_t, uint32_t>{123456780, 12350}
                      : std::pair<uint32_t, uint32_t>{0, 1000};
    });
    if (!programa.Inicia(dados)) return 1;
    ui::TFrmMain& frm = programa.Frm();

    // Slave 1 on with 16 pumps; pump 1 fuelling fast on nozzle 1.
    frm.BtnLigarSlaveClick(0);
    // The driver's part, played here: configure 16 pumps, then poll and acknowledge.
    auto driver = [&frm](const std::string& d) {
        frm.Motor().TrataDatagrama(reinterpret_cast<const uint8_t*>(d.data()), d.size(), false,
                                   [](const uint8_t*, size_t) { return true; });
    };
    auto tick = [&] {
        frm.TimerMainTimer();
        driver(ferramentas::Quadro("101140509030225"));
        driver("1\x06");
    };
    driver(ferramentas::Quadro(std::string("109") + static_cast<char>('0' + 16) + "\xA1"));
    frm.Processa();
    tick();
    frm.FrmSlave(0).BtnLigaBoClick(1, 1);
    tick();
    tick();
    frm.Motor().MarcaModoRapido(0, true);
    for (int i = 0; i < 19; ++i) frm.FrmSlave(0).TimerBombaTimer(1);
    frm.EdtFechaLogClick();  // the monitor list in view
    // The totaliser of nozzle 2 with the focus: its edit shows itself over the painted fields.
    ui::TFrmSlave1& janela = frm.FrmSlave(0);
    janela.activateWindow();
    if (auto* campo = janela.findChild<QWidget*>(QStringLiteral("EdtTotBo1Bi2")))
        campo->setFocus(Qt::OtherFocusReason);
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
