/*
 * Shows a modal message with an optional error sound, callable from any thread.
 * ExibeMensagemPadrao moves itself to the UI thread when needed, has PreparaMensagemPadrao build
 * the dialog, runs it and deletes it. In the interactive case the sound comes from showEvent,
 * which reads the DisparaSomErro flag set during preparation.
 */
#include "U_MensagemPadrao.h"

#include "P_Dialogs.h"
#include "P_Settings.h"
#include "P_UiCall.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSoundEffect>
#include <QUrl>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMensagem, "pa.host.mensagempadrao")

TF_MensagemPadrao::TF_MensagemPadrao(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    // The window flags give a title bar without a close button, so the dialog is normally left
    // through its buttons or the keyboard.
    setObjectName(QStringLiteral("F_MensagemPadrao"));
    setWindowTitle(tr("Mensagem"));
    auto* painel = new QFrame(this);
    lblMsg = new QLabel(painel);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setAlignment(Qt::AlignCenter);
    lblMsg->setWordWrap(true);
    QFont f(QStringLiteral("Verdana"));
    f.setBold(true);
    lblMsg->setFont(f);
    lblMsg->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    btnSim = new QPushButton(tr("&Sim"), painel);
    btnOk = new QPushButton(tr("Ok"), painel);
    btnNao = new QPushButton(tr("&Não"), painel);
    btnOk->setDefault(true);
    // The result codes are QMessageBox values, so whoever runs the dialog compares with Yes, Ok or
    // No rather than Accepted.
    connect(btnSim, &QPushButton::clicked, this, [this] { done(QMessageBox::Yes); });
    connect(btnOk, &QPushButton::clicked, this, [this] { done(QMessageBox::Ok); });
    connect(btnNao, &QPushButton::clicked, this, [this] { done(QMessageBox::No); });
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnSim);
    botoes->addWidget(btnOk);
    botoes->addWidget(btnNao);
    botoes->addStretch();
    auto* lp = new QVBoxLayout(painel);
    lp->addWidget(lblMsg, 1);
    lp->addLayout(botoes);
    auto* l = new QVBoxLayout(this);
    l->addWidget(painel);
    resize(640, 260);
    PlayerErroFileName = pa::setting(pa::settings::kErrorSound).toString();
}

void TF_MensagemPadrao::TocaSomErro() {
    try {
        // An empty setting or a missing file falls back to the system beep, and PlayerErroEnabled
        // records which way was taken.
        if (!PlayerErroFileName.isEmpty() && QFile::exists(PlayerErroFileName)) {
            PlayerErroEnabled = true;
            // Created on first use and owned by the dialog, which destroys it along with itself.
            if (!m_player) m_player = new QSoundEffect(this);
            m_player->setSource(QUrl::fromLocalFile(PlayerErroFileName));
            m_player->play();
        } else {
            PlayerErroEnabled = false;
            QApplication::beep();
        }
    } catch (...) {
        // The sound is a courtesy; the message must be shown whatever happens to it.
    }
}

void TF_MensagemPadrao::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (DisparaSomErro) TocaSomErro();
    QApplication::processEvents();
}

void TF_MensagemPadrao::keyPressEvent(QKeyEvent* e) {
    // Ends with Ok directly, bypassing QDialog's default-button handling. Other keys go to the
    // base class, where Escape rejects the dialog with result 0, none of the button codes.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        done(QMessageBox::Ok);
        return;
    }
    QDialog::keyPressEvent(e);
}

void ExibeMensagemPadrao(const QString& texto, int tamanhoFonte, bool somErro) {
    if (!pa::isUiThread()) {
        // A worker waits here until the operator has closed the dialog; once the module is
        // shutting down nobody is left to answer it.
        if (!pa::callOnUi(pa::UiContext::module(),
                          [=] { ExibeMensagemPadrao(texto, tamanhoFonte, somErro); }))
            qCWarning(lcMensagem).noquote() << "message not shown, the module is shutting down:" << texto;
        return;
    }
    auto* f = PreparaMensagemPadrao(texto, tamanhoFonte, somErro);
    try {
        // Headless, the text is logged as the label holds it, already trimmed, and the sound is
        // requested explicitly.
        if (pa::isHeadless()) {
            pa::execDialog(f, QMessageBox::Ok);
            pa::headlessLog(QStringLiteral("[Mensagem] ") + f->lblMsg->text());
            if (somErro) f->TocaSomErro();
        } else {
            f->exec();
        }
    } catch (...) {
        delete f;
        throw;
    }
    delete f;
}

// The dialog is returned unshown and without a parent, so the caller may still adjust it and must
// delete it.
TF_MensagemPadrao* PreparaMensagemPadrao(const QString& texto, int tamanhoFonte, bool somErro) {
    auto* f = new TF_MensagemPadrao(nullptr);
    QFont fonte = f->lblMsg->font();
    // Qt needs a point size above zero: 0 or -3 becomes 12, while 20 stays 20.
    fonte.setPointSize(tamanhoFonte > 0 ? tamanhoFonte : 12);
    f->lblMsg->setFont(fonte);
    f->lblMsg->setText(texto.trimmed());
    // Has to be set before the dialog is shown, since showEvent is where it is read.
    f->DisparaSomErro = somErro;
    f->btnSim->setVisible(false);
    f->btnNao->setVisible(false);
    f->btnOk->setVisible(true);
    return f;
}
