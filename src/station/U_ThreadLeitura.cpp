/*
 * Runs one production line's reading loop: it sets up the devices of the line's conveyor supplier,
 * takes one message at a time, has it processed as a box, and records and answers the failures.
 * The constructor does the set-up before the thread starts; Execute then repeats clearing,
 * reading, processing and announcing that it waits again, until a stop is asked for or an
 * exception ends the run. Box fields such as FRetorno, vERRO and FNumeroCaixa are shared by these
 * steps, so they are reset before each read. Window and device steps are handed to the
 * user-interface thread, and closing goes the same way before the run ends.
 */
#include "U_ThreadLeitura.h"

#include "C_ComDataPacket.h"
#include "P_Exception.h"
#include "P_Settings.h"
#include "P_UiCall.h"
#include "U_Datamodule_Library.h"
#include "U_EntradaDispositivos.h"
#include "U_FilaEntrada.h"
#include "U_LigacaoOPC.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_StringLinha.h"

#include <QDateTime>
#include <QLocale>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdlib>
#include <utility>

Q_LOGGING_CATEGORY(lcThreadLeitura, "pa.station.thread")

namespace {
// Width of the status row's message column.
constexpr int kLarguraMensagemErro = 4000;
// Zero is an accepted setting and leaves out the error labels of malformed messages altogether; a
// negative or unreadable one gives the default below.
constexpr const char* kEtiquetasMalformadasPorMinuto = "Station/MalformedErrorLabelsPerMinute";
constexpr int kEtiquetasMalformadasPorMinutoPadrao = 5;
// The conveyor equipment's listening port.
constexpr const char* kEnderecoEscuta = "Station/ListenAddress";
constexpr const char* kParesEquipamento = "Station/EquipmentPeers";
constexpr const char* kMaxConexoesEquipamento = "Station/MaxEquipmentConnections";
constexpr const char* kOciosoEquipamento = "Station/EquipmentIdleTimeout";
} // namespace

TThreadLeitura* ThreadLeitura = nullptr;
// Each thread copies this step when it is constructed, so replacing it changes only threads
// created afterwards.
std::function<void(TThreadLeitura&)> TThreadLeitura::ProcessarCaixaPadrao =
    &TThreadLeitura::ProcessarCaixaEstacao;

namespace {
// The name is lowered before the look-up, so the hash must be keyed in lower case while callers
// may write either. A missing field gives an invalid QVariant, which converts to 0 or an empty
// text.
QVariant valor(const QVariantHash& linha, const char* campo) {
    return linha.value(QString::fromLatin1(campo).toLower());
}
} // namespace

// Set-up runs on the creating thread, since only run() executes on the new one. The order matters:
// CopiarValoresForm fills LinhaSelecionada, from which the supplier is then defined, and the
// supplier decides between preparing the OPC link and the ports or sockets.
TThreadLeitura::TThreadLeitura(TLinhaEstacao& linha)
    : QThread(nullptr), m_linha(linha), m_conclusao(std::make_shared<pa::Completion>()) {
    setObjectName(QStringLiteral("TThreadLeitura"));
    ProcessarCaixa = ProcessarCaixaPadrao;
    FRetorno.clear();
    CopiarValoresForm();
    DefinirEsteira(valor(LinhaSelecionada, "FORNECEDOR_ESTEIRA_AUTOMAT").toString());
    vImprimiEtiquetaErro = int(valor(LinhaSelecionada, "imprime_etiqueta_erro").toLongLong());
    m_linha.Janela().LimparMonitor();
    CriaQuerys();
    // What the scale sent before this run weighs none of its boxes; from here on (the ports are
    // opened next) every reading counts.
    m_linha.vRetornoComPortBalanca.Limpar();
    m_linha.vRetornossClientBalanca.Limpar();
    // Both marks start at the moment the scale queues were emptied, because readings are told
    // apart by their arrival time.
    m_balancaLimpa = m_fimJanelaBalanca = TFilaEntrada::Agora();
    if (m_fornecedor != TFornecedor::Asuan)
        VerificarPerifericos();
    else
        PrepararOPC();
}

TThreadLeitura::~TThreadLeitura() {
    // A thread that never ran still owes its waiters an end.
    m_conclusao->finish();
    // The members and devices below are still in use while run() executes, so nothing is closed
    // before it has returned. PedirParada is not called here: a thread still in its loop has to be
    // asked to stop beforehand.
    wait();
    try {
        DesconectarThread();
        FecharDispositivosNaUi();
    } catch (const std::exception& e) {
        // An exception leaving a destructor would end the program, so a failed close is only
        // logged.
        qCWarning(lcThreadLeitura) << "closing the line's devices failed:" << e.what();
    }
    // The scale packets go back to the window's own port; the scale list was this run's.
    if (m_linha.Dispositivos.DataPacketBalanca)
        m_linha.Dispositivos.DataPacketBalanca->setComPort(m_linha.Dispositivos.ComPortBalanca);
    // The data packet has been pointed back at the window's port by now, so it no longer refers to
    // a port deleted here. These devices have the window's context as parent and would otherwise
    // stay until the window goes, adding up with each run.
    for (QObject* d : std::as_const(FListaDeBalanca))
        delete d;
    FListaDeBalanca.clear();
}

// The run works on its own copy, so a selection changed in the window later does not alter a run
// in progress. A line id of 0, which a missing field also gives, stands for all lines in
// VerificarPerifericos.
void TThreadLeitura::CopiarValoresForm() {
    const TValoresLinha& v = m_linha.Valores;
    LinhaSelecionada = v.LinhaSelecionada;
    Parametros = v.Parametros;
    ParametrosProducao = v.ParametrosProducao;
    ProcessoAtual = v.ProcessoAtual;
    TodasAplipack = v.TodasAplipack;
    TodasTorfresma = v.TodasTorfresma;
    TodasWRAutomacao = v.TodasWRAutomacao;
    NomeEstacaoForm = v.NomeEstacao;
    m_idLinhaSelecionada = int(valor(LinhaSelecionada, "id_linha_producao").toLongLong());
    m_empresaSelecionada = valor(LinhaSelecionada, "codigo_empresa").toDouble();
}

// Has to come after the closing: FecharDispositivosNaUi finds the devices through these same
// references, so clearing them first would leave ports open.
void TThreadLeitura::LiberaQuerys() {
    // The queries are the thread's own and go with it; the device references are dropped here so
    // nothing of this run reaches a device afterwards.
    ComPortLeitor.clear();
    DataPacketLeitor.clear();
    ComPortBalanca.clear();
    DataPacketBalanca.clear();
    ssClientBalanca.clear();
    ssClientAutomatizacao.clear();
    ssServerAutomatizacao.clear();
}

// The index is zero-based and counts the devices CriaListaBalanca made. A scale row whose
// communication is neither "S" nor "I" takes no place in the list. An index out of range gives
// null, which the caller has to test.
QObject* TThreadLeitura::BalancaDaLista(int Index) const {
    return Index >= 0 && Index < FListaDeBalanca.size() ? FListaDeBalanca.at(Index) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Set-up of the serial and socket suppliers (user-interface thread).

void TThreadLeitura::VerificarPerifericos() {
    Q_LinhaProducao.Close();
    Q_LinhaProducao.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(m_idLinhaSelecionada);
    Q_LinhaProducao.Open();
    vHabilitado_UE = valor(Parametros, "habilitado_ue").toInt() == 1;

    // With all lines selected there is no single row to name the supplier, so the first one that
    // has data wins, in the order Aplipack, Torfresma, WR Automação. With none of them, the
    // supplier set by the constructor stays.
    const bool todas = m_idLinhaSelecionada == 0;
    if (todas) {
        if (!TodasAplipack.isEmpty())
            DefinirEsteira(TextoFornecedor(TFornecedor::Aplipack));
        else if (!TodasTorfresma.isEmpty())
            DefinirEsteira(TextoFornecedor(TFornecedor::Torfresma));
        else if (!TodasWRAutomacao.isEmpty())
            DefinirEsteira(TextoFornecedor(TFornecedor::WRAutomacao));
    }
    // Hides where the settings come from: the supplier's own values when all lines are selected,
    // otherwise the row just opened. A line without a row gives an empty QVariant, so the checks
    // for a missing host or port below cover both cases.
    const auto daLinha = [&](const char* campo, const QVariantHash& todasDoFornecedor) -> QVariant {
        if (todas) return valor(todasDoFornecedor, campo);
        return Q_LinhaProducao.IsEmpty() ? QVariant()
                                         : Q_LinhaProducao.FieldByName(QLatin1String(campo)).AsVariant();
    };
    const QString textoFalha = QStringLiteral("Não foi possível abrir a porta de comunicação \"");

    // Here the station is the client and connects out to the equipment. A failure only warns the
    // operator: set-up goes on and the thread is still created.
    if (m_fornecedor == TFornecedor::Aplipack) {
        ssClientAutomatizacao = m_linha.Dispositivos.ssClientAutomatizacao;
        try {
            FecharDispositivo(ssClientAutomatizacao);
            QThread::msleep(250);
            const QString host = daLinha("host_automatizacao", TodasAplipack).toString();
            const QVariant porta = daLinha("port_automatizacao", TodasAplipack);
            if (host.isEmpty() || porta.isNull())
                throw pa::Exception(QStringLiteral("Host ou porta não informados"));
            ssClientAutomatizacao->setProperty("pa_host", host);
            ssClientAutomatizacao->setProperty("pa_porta", porta.toInt());
            // connectToHost merely starts the attempt. A host that refuses or does not answer
            // raises no exception, so that failure does not reach the catch below.
            ssClientAutomatizacao->connectToHost(host, quint16(porta.toInt()));
        } catch (const std::exception& e) {
            m_linha.Janela().Advertir(textoFalha + QString::fromUtf8(e.what()));
        }
        SocketConectado(ssClientAutomatizacao);
        return;
    }
    // For these suppliers the roles are reversed: the station listens and the equipment connects
    // to it.
    if (Perfil(m_fornecedor).servidor) {
        ssServerAutomatizacao = m_linha.Dispositivos.ssServerAutomatizacao;
        try {
            FecharDispositivo(ssServerAutomatizacao);
            QThread::msleep(250);
            const QVariant porta =
                daLinha("port_automatizacao",
                        m_fornecedor == TFornecedor::Torfresma ? TodasTorfresma : TodasWRAutomacao);
            if (porta.isNull()) throw pa::Exception(QStringLiteral("Porta não informada"));
            // Limits and permitted peers are in place before listen, so the first connection
            // already meets this run's values. A bad peer setting throws here and the port stays
            // closed.
            PrepararPortaEquipamentos(daLinha("host_automatizacao", m_fornecedor == TFornecedor::Torfresma
                                                                        ? TodasTorfresma
                                                                        : TodasWRAutomacao)
                                          .toString());
            // Without the setting the port listens on all addresses. A setting that cannot be read
            // throws instead of falling back to all of them.
            QHostAddress endereco(QHostAddress::Any);
            const QString escuta = pa::setting(QLatin1String(kEnderecoEscuta)).toString().trimmed();
            if (!escuta.isEmpty() && !endereco.setAddress(escuta))
                throw pa::Exception(
                    QStringLiteral("%1 não é um endereço: %2").arg(QLatin1String(kEnderecoEscuta), escuta));
            if (!ssServerAutomatizacao->listen(endereco, quint16(porta.toInt())))
                throw pa::Exception(ssServerAutomatizacao->errorString());
        } catch (const std::exception& e) {
            m_linha.Janela().Advertir(textoFalha + QString::fromUtf8(e.what()));
        }
        return;
    }

    // Serial configuration: a barcode reader and the station's scales.
    ComPortLeitor = m_linha.Dispositivos.ComPortLeitor;
    DataPacketLeitor = m_linha.Dispositivos.DataPacketLeitor;
    Q_Balanca.Close();
    Q_Balanca.ParamByName(QStringLiteral("NOME_ESTACAO")).setAsString(NomeEstacao());
    Q_Balanca.ParamByName(QStringLiteral("CODIGO_EMPRESA")).setAsFloat(m_empresaSelecionada);
    Q_Balanca.Open();
    if (Q_Balanca.IsEmpty()) {
        m_linha.Janela().Advertir(
            QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."));
        // Missing scales call the start off, unlike a port that fails to open above. The exception
        // passes through the constructor, so the caller gets no thread object.
        throw EAbortarInicio();
    }
    ComPortBalanca = m_linha.Dispositivos.ComPortBalanca;
    DataPacketBalanca = m_linha.Dispositivos.DataPacketBalanca;
    ssClientBalanca = m_linha.Dispositivos.ssClientBalanca;
    objBalanca = TBalanca();
    parametrizado = true;
    parametroPeriferico = CarregarParametrizacaoPeriferico(
        int(m_empresaSelecionada), NomeEstacao(),
        int(Q_Balanca.FieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).AsInteger()));
    if (parametroPeriferico.TerminalSemPortaSerial != 0) {
        m_linha.Janela().Advertir(
            QStringLiteral("ATENÇÃO! Terminal sem porta serial configurada. Por favor verifique."));
        throw EAbortarInicio();
    }
    // The list must exist before SetarConfiguracaoBalanca, which takes the serial port it
    // configures from it.
    CriaListaBalanca();
    // The list's loop leaves the last port's parameters in the record; the scale in use is the
    // default item's.
    parametroPeriferico = CarregarParametrizacaoPeriferico(
        int(m_empresaSelecionada), NomeEstacao(),
        int(Q_Balanca.FieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).AsInteger()));
    SetarConfiguracaoLeitor();
    if (parametroPeriferico.TipoRotinaBalanca == QLatin1String("G")) SetarConfiguracaoBalancaGenerica();
    // The template is taken once the generic settings are in. LimpaVariaveis copies it back over
    // objBalanca on every pass of the loop, so a setting made only on objBalanca after this point
    // would be lost.
    m_balancaModelo = objBalanca;
    pesagemAtiva = false;
    SetarConfiguracaoBalanca();
}

// Prepares the rules of the equipment port before it listens: what an earlier run left is reset,
// the limits are read, then the permitted peers come from the setting or, without one, from the
// line's host.
void TThreadLeitura::PrepararPortaEquipamentos(const QString& hostEquipamento) {
    ElevarLimiteDescritores();
    TPortaEquipamentos* p = TPortaEquipamentos::De(ssServerAutomatizacao);
    p->reiniciar();
    // A setting that is no number or lies below its minimum gives the default. A "0" is therefore
    // refused for the connection count, whose minimum is 1, but taken as it stands for the idle
    // time.
    const auto numero = [](const char* chave, int padrao, int minimo) {
        bool ok = false;
        const int v = pa::setting(QLatin1String(chave), padrao).toInt(&ok);
        return ok && v >= minimo ? v : padrao;
    };
    p->MaxConexoes = numero(kMaxConexoesEquipamento, TPortaEquipamentos::kMaxConexoesPadrao, 1);
    // The setting is in seconds and the port keeps milliseconds: 30 becomes 30000.
    p->OciosoMs = numero(kOciosoEquipamento, TPortaEquipamentos::kOciosoPadraoS, 0) * 1000;
    // QSettings hands a value with commas over as a list.
    const QVariant pares = pa::setting(QLatin1String(kParesEquipamento));
    const QString texto = pares.typeId() == QMetaType::QStringList
                              ? pares.toStringList().join(QLatin1Char(' '))
                              : pares.toString();
    // A configured list replaces the peers derived from the line's host; the two are not combined.
    // One unreadable entry throws, naming that entry, rather than being skipped.
    if (!texto.trimmed().isEmpty()) {
        QString erro;
        if (!TPortaEquipamentos::LerPermitidos(texto, p->Permitidos, &erro))
            throw pa::Exception(QStringLiteral("%1: \"%2\" não é um endereço nem uma rede")
                                    .arg(QLatin1String(kParesEquipamento), erro));
        return;
    }
    QString aviso;
    p->Permitidos = TPortaEquipamentos::PermitidosDaLinha(hostEquipamento, &aviso);
    if (!aviso.isEmpty()) {
        qCWarning(lcThreadLeitura).noquote() << aviso;
        Monitorar(aviso);
    }
}

// Fills the list once; a second call finds it filled and returns, leaving parametroPeriferico
// untouched. The devices are only created here, not opened or configured, and they belong to the
// window's context, so this has to run on the user-interface thread.
void TThreadLeitura::CriaListaBalanca() {
    if (!FListaDeBalanca.isEmpty()) return;
    Q_ListaBalanca.Close();
    Q_ListaBalanca.ParamByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(qint64(m_empresaSelecionada));
    Q_ListaBalanca.ParamByName(QStringLiteral("NOME_ESTACAO")).setAsString(NomeEstacao());
    Q_ListaBalanca.Open();
    for (Q_ListaBalanca.First(); !Q_ListaBalanca.Eof(); Q_ListaBalanca.Next()) {
        parametroPeriferico = CarregarParametrizacaoPeriferico(
            int(m_empresaSelecionada), NomeEstacao(),
            int(Q_ListaBalanca.FieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).AsInteger()));
        QObject* d = nullptr;
        if (parametroPeriferico.balancaComunicacao == QLatin1String("S"))
            d = new QSerialPort(m_linha.Janela().ContextoUi());
        else if (parametroPeriferico.balancaComunicacao == QLatin1String("I"))
            d = new QTcpSocket(m_linha.Janela().ContextoUi());
        if (d) {
            d->setObjectName(QStringLiteral("BalancaLista%1").arg(FListaDeBalanca.size()));
            FListaDeBalanca.append(d);
        }
    }
}

void TThreadLeitura::SetarConfiguracaoLeitor() {
    ConfigurarPortaLeitor(ComPortLeitor, DataPacketLeitor, parametroPeriferico);
}

void TThreadLeitura::SetarConfiguracaoBalancaGenerica() {
    ConfigurarBalancaGenerica(objBalanca, parametroPeriferico);
}

// Applies the parameters of the default scale to the device it uses and closes the other kind, so
// that one source of weights stays open. A serial scale uses a port from the list, while a network
// scale uses the window's own socket.
void TThreadLeitura::SetarConfiguracaoBalanca() {
    // Code 0 means no delimiter and gives an empty string; code 13 gives the one-character string
    // holding a carriage return.
    const auto caracter = [](int codigo) { return codigo == 0 ? QString() : QString(QChar(codigo)); };
    if (parametroPeriferico.balancaComunicacao == QLatin1String("S")) {
        FecharDispositivo(ssClientBalanca);
        auto* porta = qobject_cast<QSerialPort*>(
            BalancaDaLista(int(Q_Balanca.FieldByName(QStringLiteral("INDICE")).AsInteger())));
        if (!porta) {
            m_linha.Janela().Advertir(
                QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."));
            throw EAbortarInicio();
        }
        ComPortBalanca = porta;
        // The packet moves to the list's port, since it would otherwise go on collecting from the
        // window's own. The destructor moves it back.
        DataPacketBalanca->setComPort(porta);
        DataPacketBalanca->setStartString(caracter(parametroPeriferico.CaracterInicio));
        DataPacketBalanca->setStopString(caracter(parametroPeriferico.CaracterFim));
        // Closed before it is configured, so the new parameters are not applied to a port still
        // open with the old ones.
        if (porta->isOpen()) porta->close();
        ConfigurarPortaBalanca(porta, parametroPeriferico);
        parametroPeriferico.id_parametro_balanca_item =
            Q_Balanca.FieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).AsVariant();
        DetectarPortaSerialBalanca(parametroPeriferico, porta);
    } else if (parametroPeriferico.balancaComunicacao == QLatin1String("I") && ssClientBalanca &&
               ssClientBalanca->state() != QAbstractSocket::ConnectedState) {
        FecharDispositivo(ComPortBalanca);
        // The framing is given before the socket is set up, so it is in place when the first bytes
        // arrive. A socket that is already connected skips this whole branch and keeps its
        // framing.
        m_linha.Janela().ConfigurarEnquadramentoBalancaRede(parametroPeriferico.CaracterInicio,
                                                            parametroPeriferico.TamanhoBuffer);
        ConfigurarPortaBalanca(ssClientBalanca, parametroPeriferico);
        SocketConectado(ssClientBalanca);
    }
}

// ---------------------------------------------------------------------------------------------
// Rows.

double TThreadLeitura::ProximoIdProducaoAutomatica() {
    // Every call uses up a number of the sequence, so a row that is not written afterwards leaves
    // a gap. Q_Aux is closed again because it is a general query, free for the next use.
    Q_Aux.Close();
    Q_Aux.SQL.SetText(QStringLiteral(
        "SELECT {NEXTVAL zelta_pcp.sq_producao_automatica} AS id_producao_automatica FROM dual"));
    Q_Aux.Open();
    const double id = Q_Aux.FieldByName(QStringLiteral("id_producao_automatica")).AsFloat();
    Q_Aux.Close();
    return id;
}

void TThreadLeitura::InserirProducaoAutomatica(double id, const QVariant& idLinha,
                                               const QVariant& idPreEtiqueta, const QVariant& idLoteEntrada,
                                               const QVariant& dataProducao, const QVariant& stringPlc,
                                               const QString& mensagem, const QVariant& idTabelaPcp) {
    // Every parameter is given for every row: a value left from the previous row would be
    // recorded against the wrong box.
    pa::TQuery& q = Q_InsereProducao_Automatica;
    const auto numero = [&](const char* nome, const QVariant& v) {
        auto& p = q.ParamByName(QLatin1String(nome)).setDataType(pa::ftFloat);
        p.setValue(v.isNull() ? QVariant() : QVariant(v.toDouble()));
    };
    numero("id_producao_automatica", id);
    numero("id_linha_producao", idLinha);
    numero("id_pre_etiqueta", idPreEtiqueta);
    numero("id_lote_entrada", idLoteEntrada);
    q.ParamByName(QStringLiteral("data_producao")).setDataType(pa::ftDateTime).setValue(dataProducao);
    // The columns' widths: whatever a peer sent, the row is written (its beginning kept).
    q.ParamByName(QStringLiteral("string_plc"))
        .setDataType(pa::ftString)
        .setValue(stringPlc.isNull() ? stringPlc
                                     : QVariant(stringPlc.toString().left(linha::kLarguraStringPlc)));
    q.ParamByName(QStringLiteral("mensagem_erro")).setAsString(mensagem.left(kLarguraMensagemErro));
    numero("id_tabela_pcp", idTabelaPcp);
    q.ExecSQL();
}

// Records a failure that has no box: just the line and the text in vERRO, which the caller must
// have set before. It writes straight to the database, not through the journal.
void TThreadLeitura::RegistrarErroPreparacao(int idLinha) {
    InserirProducaoAutomatica(ProximoIdProducaoAutomatica(), idLinha, {}, {}, {}, {}, vERRO, {});
}

// Gathers the status row from the box's fields as they stand, so it has to run before
// LimpaVariaveis. What is not known goes in as null rather than as 0 or an empty text.
TLinhaStatus TThreadLeitura::LinhaStatusDaCaixa() const {
    TLinhaStatus l;
    bool ok = false;
    // FNumeroCaixa comes first; the pre-label told from the reading alone serves when the box
    // never got that far. A text that is no number, or the error ERROR_0004, leaves the id out of
    // the row.
    const QString preEtiqueta = FNumeroCaixa.isEmpty() ? m_preEtiquetaLeitura : FNumeroCaixa;
    const double numeroCaixa = preEtiqueta.trimmed().toDouble(&ok);
    if (!preEtiqueta.isEmpty() && ok && vERRO != TextoErro(QStringLiteral("ERROR_0004")))
        l.idPreEtiqueta = numeroCaixa;
    l.idLinha = vLinhaProducao != 0 ? vLinhaProducao : m_idLinhaSelecionada;
    l.idLoteEntrada = vIdLoteEntrada > 0 ? QVariant(vIdLoteEntrada) : QVariant();
    l.dataProducao = data_producao.isNull() ? QVariant() : data_producao;
    l.stringPlc = FRetorno.isEmpty() ? QVariant() : QVariant(FRetorno);
    l.mensagem = vERRO;
    l.idTabelaPcp = numero_op.isEmpty() ? QVariant() : QVariant(numero_op);
    return l;
}

// Writes the refused box's row, unless the lot step has done so, and leaves the label and the
// reply to ConcluirErroCaixa, so both ways end alike.
void TThreadLeitura::RegistrarErroCaixa() {
    // The PLC's last string stays the one to compare with: a failed read must not make the box
    // still on show look new on the next poll.
    if (Perfil(m_fornecedor).mesmaStringUmaCaixa &&
        (m_fornecedor != TFornecedor::Asuan || !FRetorno.isEmpty()))
        FStringAnterior = FRetorno;
    // A box the lot step turned away wrote its row with its lot changes, in one transaction.
    if (m_idErroGravado > 0) {
        // Taken and reset before use, so the next refused box cannot be answered with this row's
        // id.
        const double id = m_idErroGravado;
        m_idErroGravado = 0;
        ConcluirErroCaixa(id);
        return;
    }
    // An error the equipment's data decides alone is answered also while the database is away
    // (its row waits in the local journal); any other waits with its box.
    ConcluirErroCaixa(GravarLinhaStatus(LinhaStatusDaCaixa(), ErroSemBanco(vERRO)));
}

// Counts as well as answers: each call uses up one label or adds to those left out. With a limit
// of 5, eight messages within a minute give five labels and three left out. That figure is shown
// when the next malformed message arrives after the minute, since no timer runs here.
bool TThreadLeitura::EtiquetaMalformadaPermitida() {
    // A peer flooding garbage must not empty the printer's roll: beyond a few labels a minute
    // the malformed messages still get their rows, without labels.
    bool ok = false;
    int limite = pa::setting(QLatin1String(kEtiquetasMalformadasPorMinuto)).toInt(&ok);
    // Zero passes this test as a real limit: no message is then below it and none gets a label.
    if (!ok || limite < 0) limite = kEtiquetasMalformadasPorMinutoPadrao;
    if (!m_minutoEtiquetasMalformadas.isValid() || m_minutoEtiquetasMalformadas.elapsed() >= 60000) {
        if (m_etiquetasMalformadasOmitidas > 0)
            Monitorar(
                QStringLiteral("%1 etiqueta(s) de erro de mensagens malformadas não impressa(s) no último "
                               "minuto")
                    .arg(m_etiquetasMalformadasOmitidas));
        m_minutoEtiquetasMalformadas.start();
        m_etiquetasMalformadas = 0;
        m_etiquetasMalformadasOmitidas = 0;
    }
    if (m_etiquetasMalformadas < limite) {
        ++m_etiquetasMalformadas;
        return true;
    }
    // The old count is compared, so the log gets one line for the minute and not one for each
    // message.
    if (m_etiquetasMalformadasOmitidas++ == 0)
        qCWarning(lcThreadLeitura) << "more than" << limite
                                   << "malformed messages this minute: their error labels are left out";
    return false;
}

// The allowance is asked for last in the condition, because asking uses it up: a message that
// would get no label anyway must not take one from the minute's count. The refusal is sent after
// the row and its label.
void TThreadLeitura::ConcluirErroCaixa(double id) {
    // A journaled row has no id yet, and its label's layout is in the database: no error label.
    if (id > 0 && vImprimiEtiquetaErro == 1 && (!m_mensagemMalformada || EtiquetaMalformadaPermitida()))
        ImprimirEtiquetaErro(QString::number(qint64(id)));
    if (Perfil(m_fornecedor).ouveRecusa) ResponderEsteira(QStringLiteral("400: ") + vERRO);
}

// Without a window the operator follows the line by one line per box: its pre-label and product,
// then its net weight and box number, or the reason it was refused.
void TThreadLeitura::ResumoCaixaSemJanela() {
    // The error text goes first: a box refused after its lot entry got an id is still shown with
    // its reason, not as registered.
    QString linha = QStringLiteral("Caixa %1 produto %2: ").arg(FNumeroCaixa.trimmed(), FCodigoProduto);
    if (!vERRO.isEmpty())
        linha += vERRO;
    else if (vIdLoteEntrada > 0)
        linha += QStringLiteral("%1 kg, etiqueta %2")
                     .arg(QLocale().toString(Peso_Gravar, 'f', 3), vNumeroCaixaGerado);
    else
        linha += QStringLiteral("sem registro");
    pa::headlessLog(linha);
}

// Last step for an exception that ended the loop; Execute closes the run after it. The box's
// fields still hold what was being processed, so the row can name the box, with the exception's
// text added to the general error.
void TThreadLeitura::FalhaGeral(const QString& excecao) {
    Monitorar(QStringLiteral("ERRO: \"except on E : Exception do\"") + excecao);
    vERRO = TextoErro(QStringLiteral("ERROR_9999"));
    m_linha.vErroThread = true;
    // Recording has its own catch, so a failure here still lets the equipment get its reply and
    // the window its refresh.
    try {
        bool ok = false;
        const double numeroCaixa = FNumeroCaixa.trimmed().toDouble(&ok);
        TLinhaStatus l;
        l.idLinha = vLinhaProducao != 0 ? vLinhaProducao : m_idLinhaSelecionada;
        l.idPreEtiqueta = !FNumeroCaixa.isEmpty() && ok ? QVariant(numeroCaixa) : QVariant();
        l.idLoteEntrada = vIdLoteEntrada > 0 ? QVariant(vIdLoteEntrada) : QVariant();
        l.dataProducao = data_producao;
        l.stringPlc = FRetorno.isEmpty() ? QVariant() : QVariant(FRetorno);
        l.mensagem = vERRO + QLatin1Char('-') + excecao;
        // Decided without the database: kept in the local journal when the database is away.
        GravarLinhaStatus(l, true);
    } catch (const std::exception& e) {
        qCWarning(lcThreadLeitura) << "general failure row not recorded:" << e.what();
    }
    // The line is told once the row that explains the failure exists.
    if (Perfil(m_fornecedor).ouveFalhaGeral)
        ResponderEsteira(QStringLiteral("500: ") + vERRO + QLatin1Char('-') + excecao);
    ExecutaBotaoAtualizar();
}

// ---------------------------------------------------------------------------------------------
// Steps on the user-interface thread.

void TThreadLeitura::Monitorar(const QString& msg) {
    // Called from the reading thread as well as from steps running on the user-interface thread,
    // so Monitoragem has to accept both.
    m_linha.Janela().Monitoragem(msg);
}

// Queued, so the loop goes on to read without waiting for the window. The supplier and tag are
// copied because the step may run later, and the QPointer drops it when the thread object is gone
// by then.
void TThreadLeitura::Aguardando() {
    const QPointer<TThreadLeitura> eu(this);
    const TFornecedor esteira = m_fornecedor;
    const QString tagWrite = TagWrite;
    pa::callOnUi(
        pa::UiContext(m_linha.Janela().ContextoUi()),
        [this, eu, esteira, tagWrite] {
            if (!eu) return;
            if (esteira == TFornecedor::Aplipack) {
                m_linha.Janela().MostrarProgresso(
                    QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack..."));
            } else if (esteira == TFornecedor::Asuan) {
                if (Parando()) return; // the stop has written its "0" already
                // Item 98 at "1" tells the PLC that the station waits for a box; Sincronizar sets
                // it back to "0" once a string has been read.
                EscreveItemOPC(98, QStringLiteral("1"));
                Monitorar(QStringLiteral("DSR: ") + tagWrite + QStringLiteral(" = 1"));
                m_linha.Janela().MostrarProgresso(QStringLiteral("ERP Disponível - Aguardando Retorno..."));
            } else {
                m_linha.Janela().MostrarProgresso(QStringLiteral("ERP Disponível - Aguardando..."));
            }
        },
        pa::UiCallMode::Queued);
}

// Marks the change from waiting to processing and is called as soon as a string was read, before
// the box is processed.
void TThreadLeitura::Sincronizar() {
    const QPointer<TThreadLeitura> eu(this);
    const TFornecedor esteira = m_fornecedor;
    pa::callOnUi(
        pa::UiContext(m_linha.Janela().ContextoUi()),
        [this, eu, esteira] {
            if (!eu) return;
            if (esteira == TFornecedor::Aplipack) {
                m_linha.Janela().MostrarProgresso(QStringLiteral("Executando Processo..."));
            } else if (esteira == TFornecedor::Asuan) {
                EscreveItemOPC(98, QStringLiteral("0"));
                Monitorar(QStringLiteral("DSR: ") + TagWrite + QStringLiteral(" = 0"));
                EscreveItemOPC(99, QStringLiteral("0"));
                Monitorar(QStringLiteral("DTR: ") + TagRead + QStringLiteral(" = 0"));
                m_linha.Janela().MostrarProgresso(QStringLiteral("Processando Retorno..."));
            } else {
                m_linha.Janela().MostrarProgresso(QStringLiteral("Lendo Peso..."));
            }
        },
        // The PLC must see its identifier reset before the next poll, or the box still on show
        // would be read again as a repeat.
        esteira == TFornecedor::Asuan ? pa::UiCallMode::Blocking : pa::UiCallMode::Queued);
}

void TThreadLeitura::ExecutaBotaoAtualizar() {
    m_linha.Janela().SolicitarAtualizacao();
}

// Sends the reply to the connection the current message came from. That number is copied now,
// because the loop may have taken a message from another connection when the queued step runs. The
// step does not capture the thread, so a reply still goes out after the thread object is gone.
void TThreadLeitura::ResponderEsteira(const QString& texto) {
    // The window is the call's context: a reply queued after it is gone is dropped with it.
    IJanelaLinha* janela = &m_linha.Janela();
    const int conexao = m_conexaoEsteira;
    // The arrival time is taken and set to 0 in one go, so a message is counted as answered once.
    // A second reply for the same box, such as a general failure after a refusal, is sent but not
    // counted.
    const qint64 chegada = std::exchange(m_chegadaSemResposta, 0);
    pa::callOnUi(
        pa::UiContext(janela->ContextoUi()),
        [janela, texto, conexao, chegada] {
            janela->ResponderClienteEsteira(texto, conexao);
            if (chegada > 0) TFilaEntrada::ContarResposta(chegada);
        },
        pa::UiCallMode::Queued);
}

// Goes by the references held, whatever the supplier, and skips the empty ones. A serial scale is
// both ComPortBalanca and an entry of the list, so FecharDispositivo meets the same port twice.
void TThreadLeitura::FecharDispositivosNaUi() {
    for (QObject* d :
         {static_cast<QObject*>(ComPortLeitor.data()), static_cast<QObject*>(ComPortBalanca.data()),
          static_cast<QObject*>(ssClientBalanca.data()), static_cast<QObject*>(ssClientAutomatizacao.data()),
          static_cast<QObject*>(ssServerAutomatizacao.data())})
        if (d) FecharDispositivo(d);
    for (QObject* d : std::as_const(FListaDeBalanca))
        FecharDispositivo(d);
}

// Closes by supplier, and is the step that drops the OPC link, which FecharDispositivosNaUi does
// not touch. After a finished run the references are empty already, hence the tests.
void TThreadLeitura::DesconectarThread() {
    if (m_fornecedor == TFornecedor::Aplipack) {
        if (ssClientAutomatizacao) FecharDispositivo(ssClientAutomatizacao);
    } else if (Perfil(m_fornecedor).servidor) {
        if (ssServerAutomatizacao) FecharDispositivo(ssServerAutomatizacao);
    } else if (m_fornecedor == TFornecedor::Asuan) {
        DesconectarOPC();
    } else {
        pesagemAtiva = false;
        if (ComPortLeitor) FecharDispositivo(ComPortLeitor);
        if (ComPortBalanca) FecharDispositivo(ComPortBalanca);
        if (ssClientBalanca) FecharDispositivo(ssClientBalanca);
    }
}

// Runs before every read, also when the previous pass brought no message. Restoring the scale from
// its template removes what the last box left in it while keeping the configuration.
void TThreadLeitura::LimpaVariaveis() {
    // The intake queues keep their messages: each reader or conveyor message is a box still to
    // come, and the scale's readings are told apart by their arrival (PesarCaixaSerial).
    objBalanca = m_balancaModelo;
    Caixa() = Caixa().Seguinte();
    LimpaVariaveisCaixa();
}

// The stop is flagged before the queues are woken: a reader woken first could find no stop and go
// back to waiting. All five queues are woken, whichever one the supplier uses. The call does not
// wait for the thread to end.
void TThreadLeitura::PedirParada() {
    m_conclusao->requestStop();
    requestInterruption();
    m_linha.vRetornoComPortLeitor.Acordar();
    m_linha.vRetornoComPortBalanca.Acordar();
    m_linha.vRetornossClientBalanca.Acordar();
    m_linha.vRetornossClientAutomatizacao.Acordar();
    m_linha.vRetornossServerAutomatizacao.Acordar();
}

bool TThreadLeitura::Parando() const {
    return m_conclusao->stopRequested() || isInterruptionRequested();
}

// Can return before the time is up when a stop is asked for, so a caller should test Parando
// rather than count on the full pause.
void TThreadLeitura::Pausar(int ms) {
    // Short steps, so a stop is noticed at once.
    QElapsedTimer t;
    t.start();
    while (!Parando() && t.elapsed() < ms)
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(20, ms - t.elapsed())));
}

// ---------------------------------------------------------------------------------------------
// The run.

void TThreadLeitura::run() {
    // Declared ahead of the try, so it outlives both handlers and those waiting are told of the
    // end however Execute leaves.
    const pa::Completion::Guard fim(m_conclusao);
    try {
        // Execute handles failures of its loop itself; this catch is for what its closing steps
        // throw, since an exception leaving run() would end the whole program.
        Execute();
    } catch (const std::exception& e) {
        qCWarning(lcThreadLeitura) << "reading thread ended by an exception:" << e.what();
    } catch (...) {
        qCWarning(lcThreadLeitura) << "reading thread ended by an unknown exception";
    }
}

void TThreadLeitura::Execute() {
    // A PLC link that could not be set up has written its rows: there is nothing to poll, and
    // the end notice stops the station.
    if (m_falhaPreparacao) {
        Monitorar(QStringLiteral("Ligação com o CLP não preparada: processo encerrado"));
        EncerrarExecucao();
        return;
    }
    Aguardando();
    // An empty previous string makes the first string of this run count as new, even if it equals
    // the last one of an earlier run.
    FStringAnterior.clear();
    const auto seed = QRandomGenerator::global()->generate();
    std::srand(seed);
    try {
        // Rows an earlier run left in the local journal go before any new box's.
        ReproduzirDiario();
        while (!Parando()) {
            // The previous box's fields go first: a failure of the journal here is no box's, and
            // must not be recorded against the box just answered.
            LimpaVariaveis();
            ManterDiario();
            try {
                FRetorno = LeRetornoEsteira();
            } catch (const pa::EDatabaseError& e) {
                // Only a passing database failure is waited out. Any other error goes to the outer
                // catch, which records it as a general failure and ends the run.
                if (!e.Transient()) throw;
                // The message whose look-up failed is read again once the database answers.
                const std::optional<TMensagemEntrada> mensagem = m_ultimaMensagem;
                EsperarBanco(e);
                if (Parando()) {
                    // A stop during the wait means the message will not be read again, so it is
                    // handed to AbandonarCaixa with the database's error instead of being lost
                    // without a trace.
                    if (mensagem) AbandonarCaixa(e.Message(), mensagem->texto);
                    break;
                }
                // Set only after the wait, from the copy taken before it; the next pass clears the
                // box's fields and then reads this message again.
                m_mensagemRepetir = mensagem;
                continue;
            }
            // Nothing read and no error is an ordinary empty poll. An empty string with vERRO set
            // goes on, so that a failed read is still processed as a refused box.
            if (FRetorno.isEmpty() && vERRO.isEmpty()) continue;
            if (!FRetorno.isEmpty()) {
                Monitorar(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + FRetorno);
                Sincronizar();
                // Remembered before processing, so the string still on show is known as this box's
                // even if processing fails.
                if (Perfil(m_fornecedor).mesmaStringUmaCaixa) FStringAnterior = FRetorno;
            }
            ProcessarCaixaComRetentativa();
            if (pa::isHeadless()) ResumoCaixaSemJanela();
            Aguardando();
            ExecutaBotaoAtualizar();
        }
    } catch (const std::exception& e) {
        FalhaGeral(QString::fromUtf8(e.what()));
    }
    EncerrarExecucao();
}

// Closes the run on both ways out, the ordinary stop and the general failure, and also when the
// PLC link was never prepared.
void TThreadLeitura::EncerrarExecucao() {
    // The journal's connection belongs to this thread.
    m_diario.reset();
    pesagemAtiva = false;
    // The devices are closed on their own thread; a window that is going away closes them itself.
    const QPointer<TThreadLeitura> eu(this);
    // Blocking, so the devices are closed and their references dropped before run() returns and
    // those waiting are told of the end.
    pa::callOnUi(
        pa::UiContext(m_linha.Janela().ContextoUi()),
        [this, eu] {
            if (!eu) return;
            FecharDispositivosNaUi();
            Monitorar(QStringLiteral("Finally do execute \"LiberaQuerys\""));
            LiberaQuerys();
        },
        pa::UiCallMode::Blocking);
    Monitorar(QStringLiteral("Finally do execute \"Terminate\""));
    // Makes Parando true from here on, also when the loop ended by a failure and nobody had asked
    // for a stop.
    requestInterruption();
}
