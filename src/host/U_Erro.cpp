/*
 * Turns an exception into a message the operator can read and keeps the raw text for the
 * clipboard. Translate is the entry point: it asks the database for the wording and opens this
 * window, or, when the text contains CTB_ONLINE, goes through TratarContabilizacao, which lists
 * the recorded inconsistencies in another window. Memo1 and sMensagemTecnica outlive the closed
 * dialog, and InformacoesTecnicas joins them on request.
 */
#include "U_Erro.h"

#include "P_Dialogs.h"
#include "P_Guard.h"
#include "P_Query.h"
#include "P_Settings.h"
#include "P_Transaction.h"
#include "U_HostSql.h"
#include "U_ProcessarContabilizacaoInconsistencia.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcErro, "pa.host.erro")

using namespace pa;

TF_Erro* F_Erro = nullptr;

TF_Erro::TF_Erro(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(tr("Erro"));
    // The class selector confines the fill and border to the dialog; a bare rule would be
    // inherited by the memo, the label and the button.
    setStyleSheet(QStringLiteral("TF_Erro { background: white; border: 1px solid #8090b0; }"));
    resize(480, 220);

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setStyleSheet(
        QStringLiteral("QPlainTextEdit { color: navy; background: white; font-size: 11pt; }"));
    // Makes the memo emit customContextMenuRequested instead of opening its standard edit menu;
    // the connection that pops up PopupMenu1 depends on it.
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(tr("&OK"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setMinimumWidth(90);

    PopupMenu1 = new QMenu(this);
    QAction* copiar = PopupMenu1->addAction(tr("Copiar informações técnicas"));
    QAction* fechar = PopupMenu1->addAction(tr("Fechar"));
    fechar->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // Enter closes the window wherever the focus is, not only while the memo's menu is open.
    addAction(fechar);
    connect(copiar, &QAction::triggered, this,
            [this] { guard(this, [this] { Copiarinformaestcnicas1Click(); }); });
    connect(fechar, &QAction::triggered, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->exec(Memo1->mapToGlobal(p)); });

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(Memo1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(SpeedButton1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
}

// Shared by the button, the menu entry and the Enter key. done() hides the window without
// destroying it, so the same object can be shown again.
void TF_Erro::SpeedButton1Click() {
    done(QDialog::Accepted);
}

// With "A" in the memo and "B" as raw text, the result is the first heading, A, a blank line, the
// second heading and B, each on its own line.
QString TF_Erro::InformacoesTecnicas() const {
    return QStringLiteral("****** Mensagem Exibida ******\n") + Memo1->toPlainText() +
           QStringLiteral("\n\n****** Mensagem Técnica ******\n") + sMensagemTecnica + QStringLiteral("\n");
}

void TF_Erro::Copiarinformaestcnicas1Click() {
    QApplication::clipboard()->setText(InformacoesTecnicas());
}

void TF_Erro::Translate(QObject* /*sender*/, const Exception& e) {
    const QString mensagem = e.Message();
    if (mensagem.contains(QLatin1String("CTB_ONLINE"))) {
        TratarContabilizacao();
        return;
    }
    // Stored before the query, so the raw text can be copied even when the look-up fails; both
    // halves of the report are then the same.
    sMensagemTecnica = mensagem;
    QString texto;
    try {
        TQuery q;
        q.SQL.Add(hostsql::kMensagemErro);
        q.ParamByName(QStringLiteral("1")).setAsString(mensagem);
        q.Open();
        texto = q.FieldByName(QStringLiteral("mensagem")).AsString();
    } catch (const std::exception& inner) {
        // Without the database there is no wording: the raw message is all there is to show.
        qCWarning(lcErro) << "message translation failed:" << inner.what();
        texto = mensagem;
    }
    Memo1->setPlainText(texto);
    if (isHeadless()) headlessLog(QStringLiteral("[Erro] ") + texto);
    execDialog(this, QDialog::Accepted);
}

void TF_Erro::TratarContabilizacao() {
    // Runs inside the host's transaction when the host has one open, as a savepoint of it: the
    // host's pending work is neither committed nor rolled back by the clean-up.
    auto limpar = [] {
        // The two statements share one transaction, and Commit is reached only when neither has
        // thrown.
        Transaction tx;
        TQuery zera;
        zera.SQL.Add(hostsql::kZeraInconsistencia);
        zera.ExecSQL();
        TQuery apaga;
        apaga.SQL.Add(hostsql::kApagaInconsistencias);
        apaga.ExecSQL();
        tx.Commit();
    };
    {
        // Stands outside the try: a failure here goes straight to the caller, with neither window
        // nor clean-up.
        TQuery grava;
        grava.SQL.Add(hostsql::kGravaInconsistencia);
        grava.ExecSQL();
    }
    try {
        F_ProcessarContabilizacaoInconsistencia = new TF_ProcessarContabilizacaoInconsistencia(nullptr);
        F_ProcessarContabilizacaoInconsistencia->Q_Inconsistencia_Reabrir();
        // Without rows no window opens, but the clean-up below still runs.
        if (F_ProcessarContabilizacaoInconsistencia->RecordCount() > 0)
            execDialog(F_ProcessarContabilizacaoInconsistencia, QDialog::Accepted);
    } catch (...) {
        delete F_ProcessarContabilizacaoInconsistencia;
        F_ProcessarContabilizacaoInconsistencia = nullptr;
        limpar();
        throw;
    }
    // The global pointer is cleared before limpar, so a clean-up that throws leaves no dangling
    // pointer behind.
    delete F_ProcessarContabilizacaoInconsistencia;
    F_ProcessarContabilizacaoInconsistencia = nullptr;
    limpar();
}
