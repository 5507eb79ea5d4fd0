#pragma once
// The automated production station window: line and date choice, the day's production records
// with their error colours, the status text, the monitor log, and the queries, ports and sockets
// that the reading thread works with.
#include "C_ComDataPacket.h"
#include "P_Query.h"
#include "U_LinhaEstacao.h"

#include <QColor>
#include <QDialog>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSerialPort;
class QTableView;
class QTcpServer;
class QTcpSocket;
class QTimer;
class QToolButton;
class TComDataPacket;
class TEntradaLinha;
class TGradeProducao;
class TModeloConsulta;
class TPainelOperador;
class TRelatorioTabelaErros;

class TF_ProducaoAutomatizada : public QDialog, public IJanelaLinha {
    Q_OBJECT
public:
    explicit TF_ProducaoAutomatizada(QWidget* parent = nullptr);
    ~TF_ProducaoAutomatizada() override;

    // Top panel.
    QLabel* lblLinha = nullptr;
    QComboBox* DBLookupComboBox1 = nullptr;
    QLabel* lblData = nullptr;
    QDateEdit* cxDateEdit1 = nullptr;
    QLabel* lblEstacao = nullptr;
    QLineEdit* edtestacao = nullptr;
    QLineEdit* edtprogresso = nullptr;
    // Left strip.
    QToolButton* btnatualizar = nullptr;
    QToolButton* btnTabelaErros = nullptr;
    // Grid.
    QTableView* cxGrid1DBTableView1 = nullptr;
    TModeloConsulta* DS_MainTable = nullptr;
    // Its loads and refreshes (U_ProducaoAutomatizada_Grade.h).
    TGradeProducao* GradeProducao = nullptr;
    // Bottom panel.
    QFrame* pnInicio = nullptr;
    QPushButton* btnInicio = nullptr;
    QLabel* lblLegendas = nullptr;
    QFrame* pnERROR_9999 = nullptr;
    QLabel* lblErrosGerais = nullptr;
    QFrame* pnERROR_0005 = nullptr;
    QLabel* lblCaixaUtilizada = nullptr;
    QCheckBox* cbMonitorar = nullptr;
    // The operator's side panel (U_ProducaoAutomatizada_Painel.h) and its switch.
    QCheckBox* cbPainel = nullptr;
    TPainelOperador* PainelOperador = nullptr;
    QWidget* pnlLog = nullptr;
    QPlainTextEdit* mmMonitorar = nullptr;

    // The running line: what the reading thread reads of this window (U_LinhaEstacao.h).
    TLinhaEstacao Linha{*this};
    int codControleConexao = 0;

    // Device components (configured and opened by the reading thread).
    QSerialPort* ComPortLeitor = nullptr;
    TComDataPacket* DataPacketLeitor = nullptr;
    QSerialPort* ComPortBalanca = nullptr;
    TComDataPacket* DataPacketBalanca = nullptr;
    QTcpSocket* ssClientBalanca = nullptr;
    QTcpSocket* ssClientAutomatizacao = nullptr;
    QTcpServer* ssServerAutomatizacao = nullptr;
    QTimer* TimerThread = nullptr;

    // The form's own queries.
    pa::TQuery Q_Empresa;
    pa::TQuery Q_ValidaTodasLinhasAplipack;
    pa::TQuery Q_ValidaTodasLinhasTorfresma;
    pa::TQuery Q_ValidaTodasLinhasWRAutomacao;
    pa::TQuery Q_Parametros;
    pa::TQuery Q_ParametrosProducao;
    pa::TQuery Q_Processo;
    pa::TQuery MainTable;
    pa::TQuery Q_ListError;
    // The error table report and whether its logo has been loaded in this window's life.
    TRelatorioTabelaErros* ppRListError = nullptr;
    bool vLogotipoCarregado = false;

    // Colours of the start panel.
    static QColor CorVerde() { return QColor(0, 128, 0); }
    static QColor CorVermelha() { return QColor(204, 0, 0); }
    static QColor CorCinza() { return QColor(160, 160, 164); }
    static QColor CorPainel(const QWidget* w);

    // Handlers.
    void FormShow();
    void Q_EmpresaAfterScroll();
    void DBLookupComboBox1CloseUp();
    void DBLookupComboBox1Exit();
    void cxDateEdit1PropertiesEditValueChanged();
    // A full reload of the grid: the chosen day of the chosen line.
    void btnatualizarClick();
    // Runs a window action that reads the database. While the database is away the action is
    // given up at once and the status line and the monitor say so (`acao` names it in the
    // monitor); false then. Other failures pass on.
    bool AcaoComBanco(const QString& acao, const std::function<void()>& passo);
    // Asks for a grid refresh: safe from any thread and as often as wanted (once per box). The
    // requests are coalesced into at most about one load a second, of what changed only.
    void SolicitarAtualizacao() override;
    void btnTabelaErrosClick();
    void ppRListErrorBeforePrint();
    void cbMonitorarClick();
    // Safe from any thread: a call from another thread hands the line over and returns.
    void Monitoragem(const QString& FMsg) override;
    void edtprogressoChange();
    void btnInicioClick();
    void TimerThreadTimer();
    // Start (true) or stop (false) of the process: window state, devices and the reading thread.
    void ControlaProcesso(bool iniciar);
    // The reading thread's end notice (user-interface thread), the run still held; `atual`: the
    // run is still the line's. ExecucaoLiberada follows once the run is freed.
    void ExecutarDepoisThread(bool atual);
    void ExecucaoLiberada();
    // A reply to the conveyor equipment: on the connection the box came on (`conexao`) while it
    // is open, otherwise on the newest open one (the equipment came back on a new connection).
    void ResponderClienteEsteira(const QString& texto, int conexao = 0) override;
    // The run's devices are followed from its start: a device lost while the station runs is
    // opened again without a restart (U_ReconexaoDispositivos.h).
    void VigiarDispositivos();
    // A reading thread is being set up (its modal boxes and waits let events in).
    bool CriandoThread() const { return m_criandoThread; }
    // A start asked for while the previous thread was still ending waits for its end notice.
    bool InicioPendente() const { return m_iniciarAoTerminar; }
    // Returns true when the key was handled.
    bool FormKeyDown(int key);
    // Prints `qtd` error labels of a refused box (`NumeroCaixa`: its status row's id) in the error
    // layout of the box's line (of the station's line when the box got no line) and waits for the
    // job; false when it could not be made or sent.
    bool ImpressaoErro(int qtd, double idioma, const QString& NumeroCaixa);

    void DataPacketLeitorPacket(const QString& Str);
    void DataPacketBalancaPacket(const QString& Str);
    void ssClientBalancaRead();
    void ssClientAutomatizacaoRead();
    void ssServerAutomatizacaoClientRead(QTcpSocket* cliente);
    void ssClientBalancaError();
    void ssClientAutomatizacaoError();
    void ssServerAutomatizacaoClientError();
    // How the network scale's readings are framed: its start and stop character codes (0 = none)
    // and the fixed reading length used when it has a start and no stop.
    void ConfigurarEnquadramentoBalancaRede(int caracterInicio, int tamanhoBuffer) override;

    // The rest of what the running line asks of its window (U_LinhaEstacao.h).
    QObject* ContextoUi() override { return this; }
    void MostrarProgresso(const QString& texto) override;
    void LimparMonitor() override;
    void Advertir(const QString& texto) override;
    void PararProcesso() override { ControlaProcesso(false); }

    // The values of the window's queries a run works with, into the line before its set-up.
    void GuardarValoresLinha();
    // The selected line: Q_Empresa's current row. Moves the line list and the query together.
    void SelecionarLinha(int indice);
    // Title-bar buttons: with the system menu (and close button) or maximise only.
    void BotoesBarraTitulo(bool menuSistema);
    // The colour of a grid row from its message, taken from the legend swatches.
    QColor CorDaLinha(int linha) const;
    // Lines appended to the monitor log are capped at this many (a setting).
    int LimiteLinhasMonitor() const { return m_limiteMonitor; }
    // The monitor log's lines as text, and how many: the widget's, or without a display the lines
    // kept in its place.
    QString TextoMonitor() const;
    int LinhasMonitor() const;
    // The conveyor this station connects to: its messages on their way to the intake.
    TEntradaLinha* EntradaEsteiraCliente() const { return m_entradaEsteiraCliente; }

Q_SIGNALS:
    // The start/stop action was asked for (button, F10 or timer).
    void btnInicioAcionado();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override; // FormClose

private:
    void criarComponentes();
    void criarConsultas();
    void traduzir();
    void AtualizaBotaoInicio();
    void pintarPainel(QWidget* painel, const QColor& cor);
    // Window's thread: the lines other threads left, in their order, as one append.
    void descarregarMonitor();
    void corDoStatus();

    // Device intake: the framers between the sockets and the queues.
    void ligarEntradas();
    TEntradaLinha* entradaCliente(QTcpSocket* cliente);
    TEntradaLinha* m_entradaEsteiraCliente = nullptr;
    TSeparadorPacotes m_separadorBalancaRede;
    int m_ultimaConexaoEsteira = 0;
    // The peer address of each conveyor connection, kept after it closes: a reply whose connection
    // is gone goes only to a newer connection of the same peer.
    QHash<int, QHostAddress> m_enderecoConexaoEsteira;
    // Conveyor equipment connecting to and leaving the station's server socket.
    void equipamentoConectado(QTcpSocket* cliente);
    void equipamentoDesconectado(const QString& endereco);
    QString m_statusAntesSemEquipamento;

    void IniciarProcesso();
    bool m_criandoThread = false;
    bool m_iniciarAoTerminar = false;
    // The window is going away: nothing starts any more.
    bool m_fechando = false;

    int m_limiteMonitor = 10000;
    // Monitor lines of other threads wait in m_monitorPendente for one hand-over to the window's
    // thread, however many come meanwhile (a box writes about ten). Without a display they go to
    // the log at once and the last m_limiteMonitor are kept in m_monitorSemTela. The check box's
    // state is copied for other threads.
    mutable QMutex m_monitorTrava;
    QStringList m_monitorPendente;
    QStringList m_monitorSemTela;
    std::atomic_bool m_monitorLigado{false};
    bool m_preenchendoLista = false;
    bool m_reexibindo = false;
};

// The station window while it exists (cleared by its destructor).
extern TF_ProducaoAutomatizada* F_ProducaoAutomatizada;
