// Starting and stopping the station: the reading thread's life as the window drives it.
//
// A new reading thread starts, and the window is freed, only after the previous thread's end
// notice: an ending thread still closes its devices, and the next one opens the same ones.
#include "P_Guard.h"
#include "P_ThreadRegistry.h"
#include "U_Datamodule_Library.h"
#include "U_EntradaDispositivos.h"
#include "U_Fornecedor.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ThreadLeitura.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

Q_LOGGING_CATEGORY(lcProcesso, "pa.station.process")

void TF_ProducaoAutomatizada::btnInicioClick() {
    qCInfo(lcProcesso) << "start/stop requested with caption" << btnInicio->text();
    Q_EMIT btnInicioAcionado();
    if (btnInicio->text() == QLatin1String("Iniciar"))
        IniciarProcesso();
    else
        ControlaProcesso(false);
}

void TF_ProducaoAutomatizada::TimerThreadTimer() {
    // A stop followed by a fresh start; the start waits for the stopped thread's end notice.
    btnInicioClick();
    btnInicioClick();
}

void TF_ProducaoAutomatizada::IniciarProcesso() {
    if (m_criandoThread || m_fechando) return;
    if (ThreadLeitura) {
        // The previous thread is still ending: its end notice starts the new one.
        m_iniciarAoTerminar = true;
        pnInicio->setEnabled(false);
        return;
    }
    // The set-up shows boxes and waits with events running: no second start meanwhile, and the
    // window is not closed under it.
    m_criandoThread = true;
    pnInicio->setEnabled(false);
    TThreadLeitura* t = nullptr;
    try {
        t = new TThreadLeitura(this, edtprogresso);
    } catch (const EAbortarInicio&) {
        m_criandoThread = false;
        AtualizaBotaoInicio();
        return;
    } catch (...) {
        m_criandoThread = false;
        AtualizaBotaoInicio();
        throw;
    }
    m_criandoThread = false;
    ThreadLeitura = t;
    // Seen by a host that drives the station and waits for its reading thread's end.
    setProperty("leituraAtiva", true);
    pa::ThreadRegistry::add(
        QStringLiteral("TThreadLeitura"), this, [t] { t->PedirParada(); }, {}, t->Conclusao());
    connect(
        t, &QThread::finished, this, [this, t] { pa::guard(this, [&] { ExecutarDepoisThread(t); }); },
        Qt::QueuedConnection);
    AtualizaBotaoInicio();
    ControlaProcesso(true);
    VigiarDispositivos(t);
}

void TF_ProducaoAutomatizada::ControlaProcesso(bool iniciar) {
    TThreadLeitura* t = ThreadLeitura;
    if (iniciar) {
        BotoesBarraTitulo(false);
        // A set-up that already failed (PLC link) keeps its mark, so the end notice stops the
        // station and the timer does not restart it every 25 minutes.
        vErroThread = t && t->FalhaPreparacao();
        edtprogresso->setText(QStringLiteral("Aguardando a pesagem..."));
        btnInicio->setText(QStringLiteral("Parar"));
        pintarPainel(pnInicio, CorVermelha());
        pnInicio->setEnabled(true);
        if (t && t->Fornecedor() == TFornecedor::Asuan && !t->FalhaPreparacao()) TimerThread->start();
        if (t) {
            t->LimpaVariaveis();
            const QVariant rendimento = LeConfiguracao(QStringLiteral("utiliza_rendimento"));
            t->utiliza_rendimento = rendimento.isNull() ? QVariant(0) : rendimento;
            t->idioma = 0;
            if (!t->isRunning() && !t->isFinished()) t->start();
        }
        DBLookupComboBox1->setEnabled(false);
        cxDateEdit1->setEnabled(false);
        return;
    }

    BotoesBarraTitulo(true);
    edtprogresso->setText(QStringLiteral("Parado"));
    btnInicio->setText(QStringLiteral("Iniciar"));
    pintarPainel(pnInicio, CorVerde());
    TimerThread->stop();
    // Without a thread there is nothing of a line's to close: the serial line closes nothing here.
    const TFornecedor esteira = t ? t->Fornecedor() : TFornecedor::Serial;
    if (esteira == TFornecedor::Aplipack) {
        ssClientAutomatizacao->abort();
    } else if (Perfil(esteira).servidor) {
        for (QTcpSocket* c : ssServerAutomatizacao->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
            c->abort();
        ssServerAutomatizacao->close();
    }
    if (t) {
        if (esteira == TFornecedor::Asuan) t->EscreveItemOPC(98, QStringLiteral("0"));
        if (!t->Parando()) {
            // The stop is asked for before the devices close: a read that fails as they close is
            // then the stop's, never an equipment failure with a row of its own.
            t->PedirParada();
            t->DesconectarThread();
        }
        Monitoragem(QStringLiteral("Finalizando Processo"));
    }
    DBLookupComboBox1->setEnabled(true);
    cxDateEdit1->setEnabled(true);
    AtualizaBotaoInicio();
}

void TF_ProducaoAutomatizada::ExecutarDepoisThread(TThreadLeitura* thread) {
    thread->wait();
    edtprogresso->setText(QStringLiteral("Parado"));
    if (ThreadLeitura == thread) {
        if (vErroThread && !m_fechando) ControlaProcesso(false);
        ThreadLeitura = nullptr;
        setProperty("leituraAtiva", false);
    }
    delete thread;
    if (m_iniciarAoTerminar) {
        m_iniciarAoTerminar = false;
        AtualizaBotaoInicio();
        if (btnInicio->text() == QLatin1String("Iniciar") && isVisible()) IniciarProcesso();
    }
}

void TF_ProducaoAutomatizada::closeEvent(QCloseEvent* e) {
    if (m_criandoThread) {
        e->ignore();
        return;
    }
    m_iniciarAoTerminar = false;
    if (ThreadLeitura && !ThreadLeitura->Parando()) {
        TimerThread->stop();
        ThreadLeitura->PedirParada();
    }
    QDialog::closeEvent(e);
}

void TF_ProducaoAutomatizada::ResponderClienteEsteira(const QString& texto, int conexao) {
    // The reply goes where the box came from, in the equipment's single-byte code page. Equipment
    // that restarted may leave its old connection open for a while, dead: a reply there would be
    // lost, so once the box's own connection is gone the newest open one of the same peer gets it.
    // Another peer never does (it would take the answer for a box it did not send), nor does any
    // when the station closed the box's connection itself for flooding.
    const bool conhecida = m_enderecoConexaoEsteira.contains(conexao);
    const QHostAddress par = m_enderecoConexaoEsteira.value(conexao);
    QTcpSocket* destino = nullptr;
    for (QTcpSocket* c : ssServerAutomatizacao->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        if (c->state() != QAbstractSocket::ConnectedState) continue;
        const auto* entrada = c->findChild<TEntradaLinha*>(QString(), Qt::FindDirectChildrenOnly);
        if (conexao != 0 && entrada && entrada->conexao() == conexao) {
            destino = c;
            break;
        }
        if (conexao == 0 || (conhecida && c->peerAddress().isEqual(par))) destino = c;
    }
    if (!destino) {
        qCInfo(lcProcesso) << "reply not sent, no equipment connected:" << texto;
        return;
    }
    destino->write(texto.toLatin1());
    destino->flush();
}
