#pragma once
// The operator's side panel of the station window: the line's equipment and its health, the day's
// boxes per hour and its refusals by error code, and the last label sent. Each view reads a model
// of its own, which the tests read too.
//
// Nothing here polls on the window's thread: the equipment rows follow the devices' own signals
// (connection, loss, reconnection attempts, messages framed) and the label output's notice, and
// are redrawn at most a few times a second however busy the line is; the day's summary is one
// aggregate query that runs after a grid refresh, at most every few seconds.
#include "P_Query.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <array>
#include <memory>

class QBarSet;
class QChartView;
class QLabel;
class QTabWidget;
class QTableView;
class TF_ProducaoAutomatizada;

// The equipment of a line, one row each, always in this order.
enum class TEquipamento { Esteira, Leitor, Balanca, CLP, Impressora };
constexpr int kEquipamentos = 5;

enum class TEstadoEquipamento {
    NaoUsado,     // the running line has no such device (or no line runs)
    Aguardando,   // in use, not connected yet: the conveyor port waits for its equipment, the
                  // printer for its first label
    Conectado,    // in use and answering; the printer's last label went out
    Reconectando, // lost, and attempts to open it again are under way
    Perdido,      // lost with no attempt pending (conveyor equipment gone from the port, the
                  // printer's last label failed)
};

class TModeloEquipamentos : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Coluna { ColEquipamento, ColEstado, ColDesde, ColUltimaMensagem, ColMensagens, ColFalhas, ColCount };
    // The row's state as a number (TEstadoEquipamento), for whoever reads the model.
    static constexpr int kPapelEstado = Qt::UserRole + 1;
    // How often the rows are redrawn at most.
    static constexpr int kRedesenhoMs = 250;

    explicit TModeloEquipamentos(QObject* parent = nullptr);

    // A new run: every row unused, counts at zero.
    void Reiniciar();
    void DefinirNome(TEquipamento e, const QString& nome);
    void DefinirEstado(TEquipamento e, TEstadoEquipamento estado);
    // Reconnecting, the next attempt due in `ms`.
    void Reconectando(TEquipamento e, int ms);
    void Mensagem(TEquipamento e, const QDateTime& quando = QDateTime::currentDateTime());
    void Falha(TEquipamento e);
    // The printer's counts are the label output's, taken against the run's start.
    void DefinirContagens(TEquipamento e, qint64 mensagens, qint64 falhas);

    TEstadoEquipamento Estado(TEquipamento e) const { return linha(e).estado; }
    qint64 Mensagens(TEquipamento e) const { return linha(e).mensagens; }
    qint64 Falhas(TEquipamento e) const { return linha(e).falhas; }
    QDateTime Desde(TEquipamento e) const { return linha(e).desde; }
    QDateTime UltimaMensagem(TEquipamento e) const { return linha(e).ultimaMensagem; }
    QString TextoEstado(TEquipamento e) const;
    // The model's text for an equipment kind and a state (translated chrome).
    static QString NomeEquipamento(TEquipamento e);

    void Retraduzir();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    struct Linha {
        QString nome;
        TEstadoEquipamento estado = TEstadoEquipamento::NaoUsado;
        QDateTime desde;
        QDateTime proximaTentativa;
        QDateTime ultimaMensagem;
        qint64 mensagens = 0;
        qint64 falhas = 0;
    };
    Linha& linha(TEquipamento e) { return m_linhas[size_t(e)]; }
    const Linha& linha(TEquipamento e) const { return m_linhas[size_t(e)]; }
    void mudou();
    void redesenhar();

    std::array<Linha, kEquipamentos> m_linhas;
    QTimer m_redesenho;
};

// Today's refusals by error code: code, its text, how many.
class TModeloRecusas : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Coluna { ColCodigo, ColDescricao, ColQuantidade, ColCount };
    explicit TModeloRecusas(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    struct Recusa {
        QString codigo;
        QString descricao;
        qint64 quantidade = 0;
    };
    void Definir(QVector<Recusa> recusas);
    const QVector<Recusa>& Recusas() const { return m_recusas; }
    qint64 Quantidade(const QString& codigo) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    QVector<Recusa> m_recusas;
};

// The last label sent, field by field.
class TModeloUltimaEtiqueta : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Campo {
        Caixa,
        Produto,
        PesoLiquido,
        DataProducao,
        DataValidade,
        Lote,
        Impressora,
        Enviada,
        Situacao,
        CampoCount
    };
    explicit TModeloUltimaEtiqueta(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void Definir(const QVector<QString>& valores, bool falhou);
    QString Valor(Campo c) const { return m_valores.value(int(c)); }
    bool Falhou() const { return m_falhou; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    static QString NomeCampo(Campo c);

private:
    QVector<QString> m_valores;
    bool m_falhou = false;
};

// The aggregate behind the bars and the refusal table: the day's status rows of a line (every line
// for line 0) per hour, recorded and refused, and the refused ones per code. A row is refused when
// its message carries an error code, the same rule that colours it in the grid.
QString SqlResumoDia(bool umaLinha);

class QProcess;

class TPainelOperador : public QWidget {
    Q_OBJECT
public:
    // The shortest time between two summary queries.
    static constexpr int kIntervaloResumoMs = 5000;
    // The last label's tab, and the shortest time between two drawings of its picture.
    static constexpr int kAbaEtiqueta = 2;
    static constexpr qint64 kIntervaloDesenhoMs = 3000;

    explicit TPainelOperador(TF_ProducaoAutomatizada* form);

    TModeloEquipamentos* Equipamentos = nullptr;
    TModeloRecusas* Recusas = nullptr;
    TModeloUltimaEtiqueta* UltimaEtiqueta = nullptr;
    // The bars of the day's hours 0-23.
    QBarSet* BarrasGravadas = nullptr;
    QBarSet* BarrasRecusadas = nullptr;
    QTabWidget* Abas = nullptr;
    QTableView* vistaEquipamentos = nullptr;
    QTableView* vistaRecusas = nullptr;
    QTableView* vistaEtiqueta = nullptr;
    QChartView* grafico = nullptr;
    QLabel* lblFiltro = nullptr;
    QLabel* lblFiguraEtiqueta = nullptr;

    // The label renderer (Node and its render.js, installed beside the program or in the source
    // tree), or empty when it is not installed: then the last label is shown by its fields only.
    static QStringList RenderizadorEtiquetas();
    // The picture of the last box label sent as ZPL, drawn by the renderer's process while its
    // tab is shown (null until one is drawn), and the text it was drawn from.
    QImage FiguraEtiqueta() const { return m_figura; }
    QString ZplDaFigura() const { return m_zplDaFigura; }

    // A run is being set up: the counts start afresh, and what the devices send from now on
    // counts (window's thread).
    void PrepararExecucao();
    // The run was set up: its devices are followed from now on.
    void AcompanharExecucao();
    // The run ended.
    void ExecucaoEncerrada();
    // The conveyor equipment connected to the station's port, or left it (`restam`: connections
    // still open).
    void EsteiraConectada();
    void EsteiraDesconectada(int restam);
    // A message of a conveyor connection reached the intake (or was cut short).
    void EsteiraRecebeu(bool inteira) { contar(TEquipamento::Esteira, inteira); }

    // After a grid load: the summary is read again when its interval has passed, otherwise once
    // when it has. `agora`: at once (the day or the line changed, the refresh button).
    void SolicitarResumo(bool agora);
    // Reads the summary now. Throws the database's error.
    void AtualizarResumo();
    int ConsultasResumo() const { return m_consultasResumo; }

    // The grid shows only the rows of that code (empty: every row).
    void FiltrarCodigo(const QString& codigo);
    QString CodigoFiltrado() const { return m_codigoFiltrado; }

    void Retraduzir();

private:
    void criar();
    void contar(TEquipamento e, bool inteira);
    void etiquetasMudaram();
    void disparoResumo();
    // Draws the newest label asked for, one renderer process at a time.
    void desenharEtiqueta();
    void etiquetaDesenhada();

    TF_ProducaoAutomatizada* m_form;
    // Connections of the run's devices: gone with it when the next run starts.
    QPointer<QObject> m_execucao;
    bool m_acompanhando = false; // the run's devices are known
    qint64 m_etiquetasNoInicio = 0;
    qint64 m_falhasNoInicio = 0;
    QDateTime m_inicioExecucao;

    pa::TQuery m_qResumo;
    QTimer m_temporizadorResumo;
    QElapsedTimer m_desdeResumo;
    int m_consultasResumo = 0;
    QString m_codigoFiltrado;

    QProcess* m_renderizador = nullptr;
    std::unique_ptr<QTemporaryDir> m_pastaFiguras;
    QElapsedTimer m_desdeDesenho;
    QTimer m_temporizadorDesenho;
    QString m_zplPedido;   // the newest label to draw
    QString m_zplEmCurso;  // the one being drawn
    QString m_zplDaFigura; // the one drawn
    QImage m_figura;
};
