// Arbitrary bytes as what the line's equipment sends for a box, in the equipment's single-byte
// code page: the first byte chooses the shape (a line string from Torfresma, WR Automação or the
// PLC; an Aplipack message; a reader string with a scale weight), the rest is the text. Nothing
// may crash, and whatever the checks accept must read back as what was sent: a product code of
// digits is that number, an accepted weight is a finite weight above zero, and an Aplipack box's
// line string carries the message's product, pre-label, pieces and grams where the cycle reads
// them.
#include "U_StringLinha.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

bool soDigitos(const QString& t) {
    if (t.isEmpty()) return false;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

void exigir(bool condicao) {
    if (!condicao) std::abort();
}

// The checks of the cycle that need no database, as the cycle makes them.
void stringLinha(const QString& r) {
    const std::optional<qlonglong> codigo = linha::CodigoProduto(r);
    const QString campoCodigo = r.mid(0, 9);
    if (soDigitos(campoCodigo)) exigir(codigo && *codigo == campoCodigo.toLongLong());

    const QString preEtiqueta = linha::PreEtiqueta(r);
    exigir(preEtiqueta.size() <= 10);
    if (soDigitos(preEtiqueta) && preEtiqueta.toLongLong() != 0)
        exigir(!linha::PreEtiquetaAusente(preEtiqueta));

    const linha::TPesoBruto peso = linha::PesoBruto(r);
    if (peso.valido)
        exigir(std::isfinite(peso.kg) && peso.kg > 0);
    else
        exigir(std::isfinite(peso.kg));
    // Grams as the equipment writes them, digits then "g".
    QString gramas = r.mid(25);
    if (gramas.endsWith(QLatin1Char('g'))) gramas.chop(1);
    if (soDigitos(gramas) && gramas.size() <= 15) {
        const qlonglong g = gramas.toLongLong();
        exigir(peso.valido == (g > 0));
        if (g > 0) exigir(linha::Gramas(peso.kg) == QString::number(g));
    }
    (void)linha::PecasAusentes(linha::Pecas(r));
}

void aplipack(const QString& texto) {
    const linha::TMensagemAplipack m = linha::LerMensagemAplipack(texto);
    if (m.naoLido) {
        exigir(m.erro == QLatin1String("ERROR_0023"));
        return;
    }
    if (!m.pesoNumero || !m.erro.isEmpty()) return;
    exigir(!m.gramas.isEmpty());
    // Any pre-label id the database may give back.
    const QString idPreEtiqueta = QStringLiteral("2612140001");
    const std::optional<QString> r = linha::StringAplipack(m, idPreEtiqueta);
    bool produtoNumero = false;
    const qlonglong produto = m.produto.trimmed().toLongLong(&produtoNumero);
    exigir(r.has_value() == produtoNumero);
    if (!r) return;
    const std::optional<qlonglong> codigo = linha::CodigoProduto(*r);
    // A code longer than nine digits (a negative one) does not fit the field; the cycle then
    // reads a part of it, which must still not crash.
    if (produto >= 0) exigir(codigo && *codigo == produto);
    if (QString::number(produto).size() <= 9) {
        exigir(linha::PreEtiqueta(*r) == idPreEtiqueta);
        exigir(r->mid(19, 2) == QLatin1String("R1"));
        exigir(linha::Pecas(*r) == m.tres.mid(1, 2));
        if (m.tres.size() == 3) {
            exigir(r->at(24) == QLatin1Char('%'));
            const linha::TPesoBruto peso = linha::PesoBruto(*r);
            exigir(peso.texto == m.gramas);
            exigir(peso.valido == (m.gramas.toLongLong() > 0));
        }
    }
    stringLinha(*r);
}

void marcadores(const QString& texto) {
    const QString t = linha::CodigoMarcador(TFornecedor::Torfresma, texto);
    const QString w = linha::CodigoMarcador(TFornecedor::WRAutomacao, texto);
    exigir(t.isEmpty() ==
           !(texto.contains(QLatin1String("ERRO1")) || texto.contains(QLatin1String("ERRO2")) ||
             texto.contains(QLatin1String("ERRO3")) || texto.contains(QLatin1String("ERRO4"))));
    exigir(w.isEmpty() == !texto.contains(QLatin1String("NO READ")));
}

// A reader string and the weight the scale gave (kg as the scale parser writes it).
void leitor(const QString& texto) {
    const qsizetype corte = texto.indexOf(QLatin1Char('|'));
    const QString leitura = corte < 0 ? texto : texto.left(corte);
    const QString pesoTexto = corte < 0 ? QString() : texto.mid(corte + 1);
    if (leitura.size() != linha::kTamanhoLeitura) {
        exigir(linha::StringLeituraInvalida().size() == 30);
        return;
    }
    bool ok = false;
    const double kg = pesoTexto.toDouble(&ok);
    if (!ok) return;
    const QString gramas = linha::Gramas(kg);
    if (gramas.isEmpty()) {
        exigir(!std::isfinite(kg) || std::abs(kg) >= 1e12);
        return;
    }
    bool inteiro = false;
    const qlonglong g = gramas.toLongLong(&inteiro);
    exigir(inteiro && std::abs(double(g) - kg * 1000.0) <= 0.5);
    stringLinha(leitura + gramas + QLatin1Char('g'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const QString texto = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0:
        stringLinha(texto);
        break;
    case 1:
        aplipack(texto);
        break;
    case 2:
        marcadores(texto);
        break;
    default:
        leitor(texto);
        break;
    }
    return 0;
}
