// The window tests run on Qt's offscreen platform, with one screen of 1600 x 1000 pixels; the
// application object exists only while the tests run (not while they are listed).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <memory>

namespace {

class Aplicacao : public testing::Environment {
  public:
    Aplicacao(int& argc, char** argv) : argc_(argc), argv_(argv) {}
    void SetUp() override {
        QLocale::setDefault(QLocale::c());  // '.' as the decimal separator
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    int& argc_;
    char** argv_;
    std::unique_ptr<QApplication> app_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" QEV_TELA_TESTE);
    testing::AddGlobalTestEnvironment(new Aplicacao(argc, argv));
    return RUN_ALL_TESTS();
}
