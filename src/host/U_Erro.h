#pragma once
// The error window: the module's application exception handler. It shows the database's wording
// of a raw message and keeps the raw text for "Copiar informações técnicas".
#include "P_Exception.h"

#include <QDialog>

class QPlainTextEdit;
class QToolButton;
class QMenu;

class TF_Erro : public QDialog {
    Q_OBJECT
public:
    explicit TF_Erro(QWidget* parent = nullptr);
    QPlainTextEdit* Memo1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QString sMensagemTecnica;

    void Translate(QObject* sender, const pa::Exception& e);
    void SpeedButton1Click();
    void Copiarinformaestcnicas1Click();
    // The text "Copiar informações técnicas" puts on the clipboard.
    QString InformacoesTecnicas() const;

private:
    void TratarContabilizacao();
};

extern TF_Erro* F_Erro;
