// SimuladorBombasQev: four simulated concentrator slaves for a concentrator driver of major
// version 3 on this machine (UDP 127.0.0.1:20000).
#include <QApplication>

#include "caixas.h"
#include "frm_main.h"
#include "platform/clock.h"
#include "platform/udp.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::InstalaTraducaoQt();
    ui::CaixasQt caixas;
    ui::TFrmMain FrmMain(plat::SystemClock(), plat::SystemUdp(), caixas);
    // Every start-up failure has shown its box; the program ends with exit code 0.
    if (!FrmMain.FormCreate()) return 0;
    QObject::connect(&FrmMain, &ui::TFrmMain::Terminar, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    FrmMain.show();
    app.exec();
    return 0;
}
