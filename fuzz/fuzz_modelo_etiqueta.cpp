// Arbitrary template layouts and rows through the label filling. The input is cut at every 0xFF
// byte into texts (UTF-8, as the database holds them); the first byte chooses how they are used:
//  - even: a template, then column names and values in turn, through PreencherModelo;
//  - odd: pieces of a label text, the layout's own and values in turn, through ProtegerValoresZpl.
// Nothing may crash. For a layout that is ZPL from its first character, the values must not be
// able to start a printer command: the output holds exactly the commands it holds when the same
// values come without their command prefixes, save the ^FH given to fields whose data needed
// escapes.
#include "U_ModeloEtiqueta.h"
#include "U_TextoHex.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace {

bool prefixo(QChar c) {
    return c == QLatin1Char('^') || c == QLatin1Char('~');
}

// Command prefixes in a label text, leaving out those of ^FH commands.
qsizetype comandosSemFh(const QString& t) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (!prefixo(t[i])) continue;
        if (t.mid(i + 1, 2).compare(QLatin1String("FH"), Qt::CaseInsensitive) == 0) continue;
        ++n;
    }
    return n;
}

QString semPrefixos(QString t) {
    t.remove(QLatin1Char('^'));
    t.remove(QLatin1Char('~'));
    return t;
}

void exigir(bool condicao) {
    if (!condicao) std::abort();
}

QList<QString> partes(const uint8_t* data, size_t size) {
    QList<QString> r;
    size_t inicio = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0xFF) continue;
        r << QString::fromUtf8(reinterpret_cast<const char*>(data + inicio), qsizetype(i - inicio));
        inicio = i + 1;
    }
    return r;
}

void preencher(const QList<QString>& textos) {
    const QString modelo = textos.value(0);
    QStringList colunas, valores, neutros;
    for (qsizetype i = 1; i + 1 < textos.size(); i += 2) {
        colunas << textos[i];
        valores << textos[i + 1];
        neutros << semPrefixos(textos[i + 1]);
    }
    const QString saida = PreencherModelo(modelo, colunas, valores);
    // A hexadecimal value's prefixes are only known once decoded; those values are left to the
    // pieces below.
    if (modelo.isEmpty() || !prefixo(modelo[0]) ||
        modelo.contains(QLatin1String("<<UNICODE"), Qt::CaseInsensitive))
        return;
    exigir(comandosSemFh(saida) == comandosSemFh(PreencherModelo(modelo, colunas, neutros)));
}

void proteger(const QList<QString>& textos) {
    QList<TPedacoEtiqueta> pedacos, neutros;
    for (qsizetype i = 0; i < textos.size(); ++i) {
        const bool valor = i % 2 == 1;
        // Values also as the layouts' hexadecimal fields bring them.
        const QString texto =
            valor && textos[i].startsWith(QLatin1Char('#')) ? HexParaTexto(textos[i].mid(1)) : textos[i];
        pedacos.append({texto, valor});
        neutros.append({valor ? semPrefixos(texto) : texto, valor});
    }
    const QStringList saida = ProtegerValoresZpl(pedacos);
    exigir(saida.size() == pedacos.size());
    if (textos.isEmpty() || textos[0].isEmpty() || !prefixo(textos[0][0])) return;
    exigir(comandosSemFh(saida.join(QString())) ==
           comandosSemFh(ProtegerValoresZpl(neutros).join(QString())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const QList<QString> textos = partes(data + 1, size - 1);
    if (data[0] % 2 == 0)
        preencher(textos);
    else
        proteger(textos);
    return 0;
}
