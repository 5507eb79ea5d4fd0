#pragma once
// The standard message dialog: a large red message with an optional error sound.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QSoundEffect;

class TF_MensagemPadrao : public QDialog {
    Q_OBJECT
public:
    explicit TF_MensagemPadrao(QWidget* parent = nullptr);
    QLabel* lblMsg = nullptr;
    QPushButton* btnSim = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnNao = nullptr;
    QString PlayerErroFileName; // the error sound file (a setting)
    bool DisparaSomErro = false;
    bool PlayerErroEnabled = false;
    void TocaSomErro();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QSoundEffect* m_player = nullptr;
};

// The dialog as ExibeMensagemPadrao shows it (owned by the caller).
TF_MensagemPadrao* PreparaMensagemPadrao(const QString& texto, int tamanhoFonte, bool somErro);

// Shows `texto` trimmed in the standard dialog with the given font size; only "Ok" is offered.
// Safe from any thread: a worker's call waits on the user-interface thread until it is closed.
void ExibeMensagemPadrao(const QString& texto, int tamanhoFonte, bool somErro);
