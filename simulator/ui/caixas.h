#pragma once
// Message boxes behind a small interface, so that tests answer them without a modal loop.
#include <QString>

class QTranslator;
class QWidget;

namespace ui {

class Caixas {
  public:
    enum Icone { Aviso, Erro };
    virtual ~Caixas() = default;
    // A box with an OK button, no owner window.
    virtual void Mostra(const QString& texto, const QString& titulo, Icone icone) = 0;
    // A warning box with Yes and No; true for Yes.
    virtual bool Pergunta(const QString& texto, const QString& titulo) = 0;
};

// The real boxes (QMessageBox, modal).
class CaixasQt : public Caixas {
  public:
    void Mostra(const QString& texto, const QString& titulo, Icone icone) override;
    bool Pergunta(const QString& texto, const QString& titulo) override;
};

// Qt's own Portuguese texts (the boxes' buttons read "Sim" and "Não"); the translator
// belongs to the application object. Null when the translation is not installed.
QTranslator* InstalaTraducaoQt();

}  // namespace ui
