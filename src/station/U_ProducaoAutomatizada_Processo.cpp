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
#include "U_ProducaoAutomatizada_Painel.h"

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

namespace {
QVariantHash linhaAtual(const pa::TQuery& q) {
    QVariantHash r;
    if (!q.Active() || q.IsEmpty() || q.Eof()) return r;
    for (const QString& campo : q.FieldNames())
        r.insert(campo.toLower(), q.Value(q.RecNo(), campo));
    return r;
}
QVariantHash primeiraLinha(const pa::TQuery& q) {
    QVariantHash r;
    if (!q.Active() || q.IsEmpty()) return r;
    for (const QString& campo : q.FieldNames())
        r.insert(campo.toLower(), q.Value(0, campo));
    return r;
}
} // namespace

void TF_ProducaoAutomatizada::GuardarValoresLinha() {
    TValoresLinha& v = Linha.Valores;
    v.LinhaSelecionada = linhaAtual(Q_Empresa);
    v.Parametros = primeiraLinha(Q_Parametros);
    v.ParametrosProducao = primeiraLinha(Q_ParametrosProducao);
    v.ProcessoAtual = linhaAtual(Q_Processo);
    v.TodasAplipack = primeiraLinha(Q_ValidaTodasLinhasAplipack);
    v.TodasTorfresma = primeiraLinha(Q_ValidaTodasLinhasTorfresma);
    v.TodasWRAutomacao = primeiraLinha(Q_ValidaTodasLinhasWRAutomacao);
    v.NomeEstacao = edtestacao->text();
}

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
    if (Linha.TemExecucao()) {
        // The previous thread is still ending: its end notice starts the new one.
        m_iniciarAoTerminar = true;
        pnInicio->setEnabled(false);
        return;
    }
    // The set-up shows boxes and waits with events running: no second start meanwhile, and the
    // window is not closed under it.
    m_criandoThread = true;
    pnInicio->setEnabled(false);
    bool preparada = false;
    PainelOperador->PrepararExecucao();
    try {
        GuardarValoresLinha();
        preparada = Linha.PrepararExecucao(
            [this](bool atual) { pa::guard(this, [&] { ExecutarDepoisThread(atual); }); },
            [this] { pa::guard(this, [&] { ExecucaoLiberada(); }); });
    } catch (...) {
        m_criandoThread = false;
        PainelOperador->ExecucaoEncerrada();
        AtualizaBotaoInicio();
        throw;
    }
    m_criandoThread = false;
    if (!preparada) {
        PainelOperador->ExecucaoEncerrada();
        AtualizaBotaoInicio();
        return;
    }
    // Seen by a host that drives the station and waits for its reading thread's end.
    setProperty("leituraAtiva", true);
    AtualizaBotaoInicio();
    ControlaProcesso(true);
    VigiarDispositivos();
    PainelOperador->AcompanharExecucao();
}

void TF_ProducaoAutomatizada::ControlaProcesso(bool iniciar) {
    if (iniciar) {
        BotoesBarraTitulo(false);
        // A set-up that already failed (PLC link) keeps its mark, so the end notice stops the
        // station and the timer does not restart it every 25 minutes.
        Linha.vErroThread = Linha.FalhaPreparacao();
        edtprogresso->setText(QStringLiteral("Aguardando a pesagem..."));
        btnInicio->setText(QStringLiteral("Parar"));
        pintarPainel(pnInicio, CorVermelha());
        pnInicio->setEnabled(true);
        if (Linha.FornecedorExecucao() == TFornecedor::Asuan && !Linha.FalhaPreparacao())
            TimerThread->start();
        if (Linha.TemExecucao()) {
            const QVariant rendimento = LeConfiguracao(QStringLiteral("utiliza_rendimento"));
            Linha.IniciarExecucao(rendimento.isNull() ? QVariant(0) : rendimento);
        }
        DBLookupComboBox1->setEnabled(false);
        cxDateEdit1->setEnabled(false);
        return;
    }

    PainelOperador->ExecucaoEncerrada();
    BotoesBarraTitulo(true);
    edtprogresso->setText(QStringLiteral("Parado"));
    btnInicio->setText(QStringLiteral("Iniciar"));
    pintarPainel(pnInicio, CorVerde());
    TimerThread->stop();
    const TFornecedor esteira = Linha.FornecedorExecucao();
    if (esteira == TFornecedor::Aplipack) {
        ssClientAutomatizacao->abort();
    } else if (Perfil(esteira).servidor) {
        for (QTcpSocket* c : ssServerAutomatizacao->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
            c->abort();
        ssServerAutomatizacao->close();
    }
    if (Linha.TemExecucao()) {
        if (esteira == TFornecedor::Asuan) Linha.EscreveItemOPC(98, QStringLiteral("0"));
        Linha.PararExecucao();
        Monitoragem(QStringLiteral("Finalizando Processo"));
    }
    DBLookupComboBox1->setEnabled(true);
    cxDateEdit1->setEnabled(true);
    AtualizaBotaoInicio();
}

void TF_ProducaoAutomatizada::ExecutarDepoisThread(bool atual) {
    edtprogresso->setText(QStringLiteral("Parado"));
    if (atual) {
        if (Linha.vErroThread && !m_fechando) ControlaProcesso(false);
        setProperty("leituraAtiva", false);
    }
}

void TF_ProducaoAutomatizada::ExecucaoLiberada() {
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
    if (Linha.TemExecucao() && !Linha.Parando()) {
        TimerThread->stop();
        Linha.PedirParada();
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
