#pragma once
// The station grid's loads: the whole day of the chosen line (refresh button, first load, another
// day or line), and the refresh of what changed since, which the reading thread asks for after
// every box and which runs at most about once a second on the window's thread.
#include "P_Query.h"
#include "P_UiCall.h"

#include <QDate>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVector>
#include <atomic>

class TF_ProducaoAutomatizada;

// Which status rows the grid's query takes (its two kinds of rows and its columns are always the
// same): the day of every line or of one line (parameters data_criacao, data_criacao_fim,
// id_linha_producao), newest first; or, unordered, rows whose key is above :chave, rows changed
// since :desde, or the rows of the keys :chave_1 to :chave_<kChavesPorLeitura>. The last three
// take any day and line: the caller keeps the grid's own.
enum class TFiltroGrade { DiaTodasLinhas, DiaDaLinha, ChaveAcima, AlteradasDesde, Chaves };
QString SqlGrade(TFiltroGrade filtro);
constexpr int kChavesPorLeitura = 8;
// The keys of the status rows changed since :desde, of any day and line.
QString SqlChavesAlteradas();
// The keys of the rows the grid lists (either kind) created from :data_criacao to before
// :data_criacao_fim, of every line or of :id_linha_producao.
QString SqlChavesDoPeriodo(bool umaLinha);
// One row: `menor`, the lowest key at or under :maior of the grid's rows created from
// :data_criacao to before :data_criacao_fim (null without any), and `linhas`, how many of the
// grid's rows of the day (:inicio_dia to before :fim_dia) have keys from `menor` to :maior_faixa;
// of every line or of :id_linha_producao.
QString SqlFaixaDaJanela(bool umaLinha);

class TGradeProducao : public QObject {
    Q_OBJECT
public:
    // Shortest time between two loads.
    static constexpr int kIntervaloMs = 1000;
    // How far back, on the database clock, a refresh reads again: rows whose transaction was
    // still open at the previous refresh (keys are drawn before a box's transaction, so rows are
    // not committed in key order) appear once committed.
    static constexpr int kJanelaSegundos = 30;

    explicit TGradeProducao(TF_ProducaoAutomatizada* form);

    // Any thread, as often as wanted: asks for a refresh. Requests are coalesced on the window's
    // thread into one load, at least kIntervaloMs after the previous load.
    void Solicitar();
    // Window's thread. The whole day of the line chosen on the window.
    void CarregarTudo();
    // Window's thread. What changed since the last load, or the whole day when nothing is loaded
    // yet or the window's day or line differ from the loaded ones.
    void Atualizar();

    int CargasCompletas() const { return m_cargasCompletas; }
    int CargasParciais() const { return m_cargasParciais; }
    bool RefreshPendente() const { return m_temporizador.isActive(); }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    struct Escolha {
        QDate dia;
        double linha = 0;
    };
    Escolha escolhaDaJanela() const;
    QDateTime relogioDoBanco();
    // Whether a row (model's field order) belongs to the loaded day and line.
    bool pertence(const QVector<QVariant>& linha) const;
    void agendar();
    void disparar();
    void acompanharChave(const QVector<QVector<QVariant>>& linhas);
    // The rows (model's field order) of `chaves`, read kChavesPorLeitura at a time.
    QVector<QVector<QVariant>> lerChaves(const QVector<double>& chaves);
    // Row heights to the rows' text, for the rows in view and a few below.
    void ajustarAlturas();

    TF_ProducaoAutomatizada* m_form;
    pa::UiContext m_contexto; // the window, for requests from other threads
    QTimer m_temporizador;
    QTimer m_alturas; // one height pass per event loop round, whatever asked for it
    QElapsedTimer m_desdeUltimaCarga;
    std::atomic_bool m_pedido{false};
    // A refresh the database turned away is tried again after this pause.
    static constexpr int kRetentativaMs = 2000;
    bool m_bancoIndisponivel = false;

    bool m_carregada = false;
    QDate m_dia;
    double m_linha = 0;
    double m_maiorChave = 0; // highest key the grid has read, of any line

    pa::TQuery m_qMaiorChave, m_qRelogio, m_qFaixa, m_qJanela, m_qChave, m_qAlteradasChaves, m_qAlteradas,
        m_qPorChaves;

    int m_cargasCompletas = 0;
    int m_cargasParciais = 0;
};
