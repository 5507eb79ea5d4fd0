#pragma once
// Field layouts: the select list built from the layout's field definitions around its data
// query, and the lines of a print file built from the rows of that select.
//
// Column names are spliced into the SQL only as the data query itself returned them, quoted, and
// only when they hold no double quote; constants and format masks become string literals; widths
// and record orders become integers. Parameter values are never spliced.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// Data type of a column of the data query, as the select list needs it.
enum class TTipoColuna { Inteiro, Real, DataHora, Texto, Outro };

struct TColunaBase {
    QString nome; // exactly as the data query returned it
    TTipoColuna tipo = TTipoColuna::Texto;
};

// One field definition joined to its record definition.
struct TCampoLayout {
    QVariant ordemRegistro; // r.ordem
    QString tipo;           // "V" column, "U" column of hexadecimal UTF-16 text, other: constant
    QString formato;        // TO_CHAR mask
    QVariant tamanho;       // width
    QString conteudo;       // column name or constant
    bool eliminaEspacoVazio = false;
    bool fixo = false; // r.FIXO = 1
};

// The type of a column from its values (the first one that is not Null). On SQLite date-times
// come back as text in the stored form, so such text counts as a date-time.
TTipoColuna TipoDeValores(const QList<QVariant>& valores);

// One select-list expression; empty when the field adds nothing (its column has another type).
// `unicode` is set for a "U" field that produced an expression. Throws pa::Exception when the
// field names a column the data query does not return or whose name cannot be quoted safely,
// or when its width or record order is not an integer.
QString montarColunaLayout(const TCampoLayout& campo, const QList<TColunaBase>& colunas, bool* unicode);

// The select that wraps the data query: "SELECT " + the expressions joined by ", " and a
// carriage return, or "SELECT NULL LINHA" when there is none.
QString montarSelectLayout(const QStringList& expressoes, const QString& sqlBase);

// The line group of a column: its name up to, not including, the first "_".
QString GrupoColuna(const QString& nome);

// The lines of one row: consecutive columns of one group make one line, trimmed at both ends.
QStringList LinhasDaLinha(const QStringList& nomes, const QStringList& valores);
