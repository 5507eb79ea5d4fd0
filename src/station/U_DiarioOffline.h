#pragma once
// The station's local journal of status rows that could not reach the database.
//
// When the database cannot be reached, a box whose outcome is known without it (a string that is
// malformed on its face, an error marker of the equipment, a general failure) still gets its one
// status row: the row waits here, in an SQLite file of the station's data folder written with
// synchronous=FULL, and is written to the database once it answers, in the order the rows were
// made, each exactly once.
//
// Exactly once rests on the row's id: it is drawn from the database's sequence before the row is
// inserted and kept in the entry first, so an entry that has an id is looked up by that id before
// anything is inserted (a replay cut off between the insert and the entry's marking, or a row whose
// insert was sent but never confirmed). The table's key refuses a second row with the same id.
//
// One object belongs to one thread (its SQLite connection does).
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

class QSqlQuery;

// The insert of a status row of zelta_pcp.producao_automatica, the one the cycle and the journal
// both write: created at the database's clock, or at :data_criacao for a row written later than
// its box was decided.
QString SqlInsereProducaoAutomatica(bool dataCriacaoInformada);

// One status row of zelta_pcp.producao_automatica as the journal keeps it.
struct TLinhaStatus {
    QVariant idLinha, idPreEtiqueta, idLoteEntrada, dataProducao, stringPlc;
    QString mensagem;
    QVariant idTabelaPcp;
    // When the outcome was decided: the row's creation time.
    QDateTime momento;
    // The row's id once drawn (null until then).
    QVariant id;
    // Another row of the same box that may or may not have been committed (its commit was cut
    // off): when that row exists the box has its row already and this entry is not written.
    QVariant idIncerto;
};

struct TEntradaDiario {
    qint64 seq = 0;
    QString situacao; // "P" waiting, "G" written, "S" not needed (the box's other row exists), "F" refused
    TLinhaStatus linha;
    QString motivo; // why the database refused the row ("F")
};

class TDiarioOffline {
public:
    // Opens the journal file, creating it (and its folder) when needed. A link or someone else's
    // file at its name is set aside first; a damaged journal is set aside (Afastado) and a new one
    // started. Throws pa::Exception when the file cannot be opened or written.
    explicit TDiarioOffline(const QString& arquivo);
    ~TDiarioOffline();
    TDiarioOffline(const TDiarioOffline&) = delete;
    TDiarioOffline& operator=(const TDiarioOffline&) = delete;

    // The station's data folder, a folder of the station's own that it can write: the setting
    // Station/DataFolder; else the service's state folder ($STATE_DIRECTORY); else the settings
    // file's folder when it is the station's own and no one else may write there; else the
    // user's data folder. Never a folder shared with other users. Empty, with the reason in
    // `problema`, when there is none.
    static QString PastaDados(QString* problema = nullptr);
    // The journal of one production line in the data folder (empty without a data folder).
    static QString ArquivoDaLinha(int idLinha);
    QString Arquivo() const { return m_arquivo; }
    // A damaged journal found at the file's name was set aside under this name (empty: none),
    // holding that many waiting entries (-1: not readable), for the reason given.
    QString Afastado() const { return m_afastado; }
    int EntradasAfastadas() const { return m_entradasAfastadas; }
    QString MotivoAfastado() const { return m_motivoAfastado; }

    // Adds a row at the end; it is on disk when this returns. Throws pa::Exception.
    void Acrescentar(const TLinhaStatus& linha);
    // Entries still to be written.
    int Pendentes();
    // Every entry, oldest first (what the operator or a test looks at).
    QList<TEntradaDiario> Entradas();

    // Writes the waiting entries to the database of `alias` in order. Stops at the first
    // database failure that may pass (busy, connection lost) and rethrows it, leaving that entry
    // and the later ones waiting; a row the database refuses for good is marked "F" with the
    // reason and the next one is taken, so one bad row never holds the station. Returns how many
    // rows were written.
    int Reproduzir(const QString& alias = QStringLiteral("Data_Base"));

private:
    void abrir();
    static int contarPendentesDanificado(const QString& arquivo);
    void executar(const QString& sql, const QVariantList& valores = {});
    TEntradaDiario lerEntrada(const QSqlQuery& q) const;

    QString m_arquivo;
    QString m_conexao;
    QString m_afastado, m_motivoAfastado;
    int m_entradasAfastadas = -1;
};
