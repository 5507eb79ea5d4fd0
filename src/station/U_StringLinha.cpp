/*
 * Splits a box's line string into fields by fixed position, judges those fields, and builds such a
 * string from an Aplipack message. The functions share no state: each works on the text it is
 * given and answers with a value, a flag, or an empty result for input it cannot use. For
 * Aplipack, LerMensagemAplipack cuts out the parts and StringAplipack joins them again in the
 * layout that CodigoProduto, PreEtiqueta and PesoBruto read.
 */
#include "U_StringLinha.h"

#include <QLocale>
#include <cmath>

namespace linha {

namespace {
// Whole grams stay exact in a double well beyond any box; past this a reading is nonsense.
constexpr double kGramasMaximo = 1e15;
} // namespace

// Read back, these 30 characters give product code 0, an absent pre-label, pieces "00" and a
// weight of 0, which is not valid.
QString StringLeituraInvalida() {
    return QString(29, QLatin1Char('0')) + QLatin1Char('g');
}

namespace {
// Only ASCII 0 to 9 pass, while QChar::isDigit would also accept digits of other scripts. An empty
// text fails, so a field beyond the end of a short string is refused.
bool soDigitos(QStringView t) {
    if (t.isEmpty()) return false;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}
} // namespace

std::optional<qlonglong> CodigoProduto(const QString& r) {
    const QString campo = r.mid(0, 9).trimmed();
    // Signs, blanks inside and letters are no product code (a conversion would accept "+1").
    if (!soDigitos(campo)) return std::nullopt;
    bool ok = false;
    const qlonglong codigo = campo.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return codigo;
}

QString PreEtiqueta(const QString& r) {
    return r.mid(9, 10);
}

bool PreEtiquetaLegivel(const QString& r) {
    const QString p = PreEtiqueta(r);
    return p.size() == 10 && soDigitos(p) && !PreEtiquetaAusente(p);
}

bool MensagemMalformada(const QString& texto) {
    const QString t = texto.trimmed();
    // Markers are tried first: a text as short as "ERRO1" would fail the length test below.
    if (!CodigoMarcador(TFornecedor::Torfresma, t).isEmpty() ||
        !CodigoMarcador(TFornecedor::WRAutomacao, t).isEmpty())
        return false;
    // 27 is the 25 fixed positions plus at least one digit and the "g".
    if (t.size() < 27 || t.size() > kLarguraStringPlc) return true;
    if (!soDigitos(QStringView(t).left(19))) return true;
    return !PesoBruto(t).valido;
}

bool PreEtiquetaAusente(const QString& preEtiqueta) {
    return preEtiqueta.isEmpty() || preEtiqueta == QLatin1String("0000000000");
}

TPesoBruto PesoBruto(const QString& r) {
    TPesoBruto p;
    p.texto = r.mid(25);
    const qsizetype g = p.texto.indexOf(QLatin1Char('g'));
    if (g >= 0) p.texto.remove(g, 1);
    bool ok = false;
    const double gramas = p.texto.trimmed().toDouble(&ok);
    // "nan" and "inf" convert, and a NaN passes every comparison with the order's limits: such a
    // box would be recorded with no weight at all.
    if (!ok || !std::isfinite(gramas)) return p;
    p.kg = gramas / 1000.0;
    // "12340g" gives 12.34 kg and is valid; a zero or negative figure keeps its kg but is not.
    p.valido = p.kg > 0;
    return p;
}

QString Pecas(const QString& r) {
    return r.mid(22, 2);
}

bool PecasAusentes(const QString& pecas) {
    return pecas.isEmpty() || pecas == QLatin1String("00");
}

QString Gramas(double kg) {
    const double gramas = kg * 1000.0;
    // Tested before rounding, because llround has no defined result for a value outside its range.
    if (!std::isfinite(gramas) || std::abs(gramas) >= kGramasMaximo) return {};
    // Whole grams: 12.34 kg is 12340 g, never 12339.999...
    return QString::number(qint64(std::llround(gramas)));
}

QString CodigoMarcador(TFornecedor esteira, const QString& texto) {
    if (esteira == TFornecedor::Torfresma) {
        if (texto.contains(QLatin1String("ERRO1"))) return QStringLiteral("ERROR_0024");
        if (texto.contains(QLatin1String("ERRO2"))) return QStringLiteral("ERROR_0025");
        if (texto.contains(QLatin1String("ERRO3"))) return QStringLiteral("ERROR_0026");
        if (texto.contains(QLatin1String("ERRO4"))) return QStringLiteral("ERROR_0027");
        return {};
    }
    return texto.contains(QLatin1String("NO READ")) ? QStringLiteral("ERROR_0028") : QString();
}

TMensagemAplipack LerMensagemAplipack(const QString& texto) {
    TMensagemAplipack m;
    if (texto.contains(QLatin1String("NO LEIDO"))) {
        m.naoLido = true;
        m.erro = QStringLiteral("ERROR_0023");
        return m;
    }
    m.idAlfa = texto.mid(2, 7);
    m.produto = texto.mid(10, 6);
    m.tres = texto.mid(16, 3);
    m.pesoTexto = texto.mid(20, 5);
    QString peso = m.pesoTexto;
    // The Brazilian locale reads "." as a thousands separator, so "12.34" becomes "12,34" first,
    // then 12.34 kg and "12340" grams.
    peso.replace(QLatin1Char('.'), QLatin1Char(','));
    const double kg = QLocale(QLocale::Portuguese, QLocale::Brazil).toDouble(peso.trimmed(), &m.pesoNumero);
    if (m.pesoNumero) m.gramas = Gramas(kg);
    if (m.idAlfa.isEmpty() || m.idAlfa == QLatin1String("000000"))
        m.erro = QStringLiteral("ERROR_0001");
    else if (!m.pesoNumero || m.gramas.isEmpty() || m.gramas == QLatin1String("00000") ||
             m.gramas == QLatin1String("000000"))
        m.erro = QStringLiteral("ERROR_0002");
    return m;
}

std::optional<QString> StringAplipack(const TMensagemAplipack& m, const QString& idPreEtiqueta) {
    bool ok = false;
    const qlonglong codigo = m.produto.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    // Widths 9 + 10 + 2 + 3 + 1 put the grams at position 26. An id of more than ten characters,
    // or fewer than three in `tres`, would shift what follows.
    return PreencheZeros(QString::number(codigo), 9) + PreencheZeros(idPreEtiqueta, 10) +
           QStringLiteral("R1") + m.tres + QLatin1Char('%') + m.gramas + QLatin1Char('g');
}

QString PreencheZeros(const QString& texto, int largura) {
    if (texto.size() >= largura) return texto;
    return QString(largura - texto.size(), QLatin1Char('0')) + texto;
}

} // namespace linha
