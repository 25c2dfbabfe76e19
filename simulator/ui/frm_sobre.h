/*
 * Declares the about dialog; its child widgets are public pointers, set by the constructor and
 * null before it.
 */
#pragma once
// TFrmSobre: the about window.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ui {

class TFrmSobre : public QDialog {
    Q_OBJECT

  public:
    TFrmSobre();

    QLabel* LblVersaoSimulador = nullptr;
    QLabel* LblVersaoSlave = nullptr;
    QPlainTextEdit* MemoDesc = nullptr;
    QPushButton* BtnOk = nullptr;
};

}  // namespace ui
