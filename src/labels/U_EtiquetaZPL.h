#pragma once
// Template layouts (printer command text such as ZPL with "<<NAME>>" placeholders, one version
// per printer resolution) and the sending of a label text to a printer destination.
#include "P_Query.h"
#include "U_ModeloEtiqueta.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

// One parameter of a layout's data query.
struct TParametrosEtiqueta {
    QString nome;
    QVariant valor;
    pa::TFieldType tipoDados = pa::ftString;
};

// The parameters of one layout print; owns its records.
class TParametrosEtiquetaList {
public:
    TParametrosEtiquetaList();
    ~TParametrosEtiquetaList();
    TParametrosEtiquetaList(const TParametrosEtiquetaList&) = delete;
    TParametrosEtiquetaList& operator=(const TParametrosEtiquetaList&) = delete;

    int Add(TParametrosEtiqueta* Value); // takes ownership; returns the index
    int Add(const QString& nome, pa::TFieldType tipo, const QVariant& valor);
    TParametrosEtiqueta* Get(int Index) const;
    TParametrosEtiqueta* Items(int Index) const { return Get(Index); }
    int Count() const { return int(m_itens.size()); }
    // The first record whose name equals ParamName ignoring case; nullptr when none.
    TParametrosEtiqueta* GetParam(const QString& ParamName) const;
    TParametrosEtiqueta* Params(const QString& ParamName) const { return GetParam(ParamName); }

    // Prints the template layout `idLayout` on `portaImpressora`: each row of its data query
    // (or of `sqlFixa` when not empty) fills the template of the resolution (`resolucao`, or the
    // station's when empty) and is sent as one label. Every failure is raised as pa::Exception
    // with the operator's message.
    bool PrintLayout(const QString& portaImpressora, const QString& sqlFixa, const QString& resolucao,
                     double idLayout);
    // The layout's data query and its three templates (203, 300 and 600 dpi), as read from its
    // row: a caller that has just read the row prints with them instead of reading it again.
    struct TModelos {
        QString sql;
        QString porResolucao[3];
    };
    bool PrintLayout(const QString& portaImpressora, const QString& sqlFixa, const QString& resolucao,
                     double idLayout, const TModelos& modelos);

private:
    std::vector<std::unique_ptr<TParametrosEtiqueta>> m_itens;
};

// The text of the last template label the calling thread sent, taken (empty when none was sent
// since the last call).
QString TomarUltimoZplEnviado();

// The Zebra printer resolution of this station: "1" 203 dpi, "2" 300 dpi, "3" 600 dpi; "1" when
// the station has no parameter row.
QString ResolucaoImpressoraZebra();

// A value of a data query as the labels print it: numbers with the locale's decimal separator
// and no needless decimals, date-times as "dd/MM/yyyy HH:mm:ss" ("dd/MM/yyyy" at midnight).
QString TextoDoValor(const QVariant& valor);

// Sends a label text to a printer destination: "GENERIC" (any case) as a raw print job,
// "TSPRN" as a text document of the current printer, "tcp://host:port" to a network printer,
// anything else opened as a file; UTF-8 followed by CR LF. A blank text sends nothing. Failures
// are raised as pa::Exception with the operator's message.
void enviarTextoPorta(const QString& texto, const QString& porta);

enum class TEtapaSaida;
// The operator's message for a printer destination that failed at `etapa`.
QString MensagemFalhaSaida(TEtapaSaida etapa, const QString& porta);

// A raw job of the text (UTF-8, nothing added) on the first installed printer whose name contains
// `nome`, or on the current printer when none does. Failures are silent.
void imprimirRaw(const QString& nome, const QString& texto);

// A layout identifier as the messages show it: without a fractional part when it has none.
QString TextoIdentificador(double id);

// The ordinal number of a field type, as the operator's messages show it.
int OrdinalTipoDados(pa::TFieldType tipo);

// Binds `p` onto `param` with the record's type; throws pa::Exception with the operator's
// message when the value does not fit the type.
void AtribuirParametro(pa::TParam& param, const TParametrosEtiqueta& p);
