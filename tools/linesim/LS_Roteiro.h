#pragma once
// What the simulated equipment plays: a list of events, read from a script file (one event per
// line, see README.md) or made from the pre-labels of a demo database, and the way a box is
// written on each supplier's wire.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

struct LsCaixa {
    QString produto;     // digits
    QString preEtiqueta; // digits
    QString alfa;        // Aplipack's alphanumeric pre-label id; empty: the last 7 digits of preEtiqueta
    char temperatura = 'R';
    char tipoLinha = '1';
    char posicao22 = '0';
    int pecas = 0;
    qint64 gramas = 0; // gross weight
};

struct LsEvento {
    // Cortado: a message's beginning without its end, then the connection dropped; Metade: a
    // message's beginning without its end, the connection kept (neither is answered).
    enum class Tipo { Caixa, Bruto, Malformado, Marcador, Repetir, Pausa, Desconectar, Cortado, Metade };
    Tipo tipo = Tipo::Caixa;
    LsCaixa caixa;      // Caixa
    QByteArray texto;   // Bruto, Malformado, Marcador, Cortado, Metade
    int ms = 0;         // Pausa
    int linhaFonte = 0; // line of the script, for messages
};

// The error markers equipment sends in place of a box.
const QStringList& LsMarcadores();

// One line of a script. A blank or comment line gives no event (and true); a line that is not an
// event gives false and the reason.
bool LsAnalisarLinha(const QString& linha, std::optional<LsEvento>* evento, QString* erro);
// A whole script text; the reason names the line that failed.
bool LsAnalisarRoteiro(const QString& texto, QList<LsEvento>* eventos, QString* erro);
// A script source: a file, "db:FOLDER" or "db:FOLDER:LINE" (the pre-labels of a demo database).
bool LsLerFonte(const QString& fonte, QList<LsEvento>* eventos, QString* erro);

// A script's escapes (\r \n \t \\ \xHH) applied; characters above U+00FF are refused.
std::optional<QByteArray> LsDesescapar(const QString& texto, QString* erro);
// Bytes as one log line shows them: control characters escaped.
QString LsTextoRegistro(const QByteArray& bytes);

// The line string of a box (Torfresma, WR Automação, the PLC).
QByteArray LsStringLinha(const LsCaixa& caixa);
// A box as the Aplipack server sends it; false when a field does not fit its width.
bool LsMensagemAplipack(const LsCaixa& caixa, QByteArray* mensagem, QString* erro);
// A box as the barcode reader reads it: positions 1-25 of its line string.
QByteArray LsStringLeitor(const LsCaixa& caixa);
