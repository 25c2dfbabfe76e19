#pragma once
// What the window tests share: scripted message boxes, a temporary drive with an installed
// driver file, and the main window on a free port.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QWidget>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "caixas.h"
#include "frm_main.h"
#include "platform/udp.h"
#include "testsupport/fakes.h"

namespace uitest {

// Records every box; questions take the scripted answers in order (No when none is left).
class CaixasTeste : public ui::Caixas {
  public:
    struct Caixa {
        QString texto, titulo;
        Icone icone;
        bool pergunta;
    };
    void Mostra(const QString& texto, const QString& titulo, Icone icone) override {
        caixas.push_back({texto, titulo, icone, false});
    }
    bool Pergunta(const QString& texto, const QString& titulo) override {
        caixas.push_back({texto, titulo, Aviso, true});
        if (respostas.empty()) return false;
        const bool r = respostas.front();
        respostas.pop_front();
        return r;
    }
    std::vector<Caixa> caixas;
    std::deque<bool> respostas;
};

// Sets an environment variable for one test and puts back what was there.
class Ambiente {
  public:
    Ambiente(const char* nome, const std::string& valor) : nome_(nome) {
        if (const char* v = getenv(nome)) antigo_ = v;
        setenv(nome, valor.c_str(), 1);
    }
    ~Ambiente() {
        if (antigo_) {
            setenv(nome_.c_str(), antigo_->c_str(), 1);
        } else {
            unsetenv(nome_.c_str());
        }
    }
    Ambiente(const Ambiente&) = delete;
    Ambiente& operator=(const Ambiente&) = delete;

  private:
    std::string nome_;
    std::optional<std::string> antigo_;
};

// The build's version "a.b.c.d" as the windows show it: "a.b.c (build d)".
inline QString VersaoEsperada() {
    const QStringList p = QStringLiteral(QEV_VERSAO_PROJETO).split(QLatin1Char('.'));
    return p.value(0) + "." + p.value(1) + "." + p.value(2) + " (build " + p.value(3) + ")";
}

inline std::filesystem::path TestDll(const char* versao) {
    return std::filesystem::path(QEV_TEST_DLLS) / (std::string("QevMaster_") + versao + ".dll");
}

// A temporary drive C: (QEV_DRIVE_C) and the main window's files in it.
class Bancada : public testing::Test {
  protected:
    Bancada() {
        opcoes.arquivoDados = (drive.root() / "DadosBombas.txt").string();
        opcoes.porta = 0;
        opcoes.arquivoTrava = QString::fromStdString((drive.root() / "simulador.lock").string());
        opcoes.pastaPrograma = QString::fromStdString(drive.root().string());
        opcoes.pastaLog = drive.root().string();
        // The manual's opener writes the path it is given into a file of the drive.
        opcoes.abridor = {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                          QStringLiteral("printf %s \"$1\" > \"$0\""),
                          QString::fromStdString((drive.root() / "aberto.txt").string())};
    }

    // The path the manual's opener was given, once it has written it.
    std::string AbertoPeloAbridor() {
        std::string texto;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                std::ifstream f(drive.root() / "aberto.txt", std::ios::binary);
                texto.assign(std::istreambuf_iterator<char>(f), {});
                return !texto.empty();
            },
            5000));
        return texto;
    }

    // A driver file of that version ("3000", "1405") at a path under the drive.
    void Instala(const std::string& relativo, const char* versao) {
        const std::filesystem::path p = drive.root() / relativo;
        std::filesystem::create_directories(p.parent_path());
        std::filesystem::copy_file(TestDll(versao), p);
    }

    std::unique_ptr<ui::TFrmMain> Cria() {
        return std::make_unique<ui::TFrmMain>(clock, plat::SystemUdp(), caixas, opcoes);
    }

    // The program as the user starts it: a driver file of version 3 installed, the start-up
    // checks passed (a failure is the test's), the main window shown.
    std::unique_ptr<ui::TFrmMain> Abre() {
        Instala("Windows/System32/QevMaster.dll", "3000");
        std::unique_ptr<ui::TFrmMain> frm = Cria();
        EXPECT_TRUE(frm->FormCreate());
        frm->show();
        return frm;
    }

    template <class T>
    T* Acha(QObject* em, const QString& nome) {
        T* w = em->findChild<T*>(nome);
        EXPECT_NE(w, nullptr) << nome.toStdString();
        return w;
    }

    void Clica(QWidget* em, const QString& nome) {
        auto* b = Acha<QAbstractButton>(em, nome);
        if (b) QTest::mouseClick(b, Qt::LeftButton);
    }

    testsupport::TempDrive drive;
    Ambiente env{"QEV_DRIVE_C", drive.root().string()};
    testsupport::FakeClock clock;
    CaixasTeste caixas;
    ui::OpcoesPrograma opcoes;
};

}  // namespace uitest
