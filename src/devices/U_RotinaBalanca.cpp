/*
 * Turns the raw text of a scale into a weight and a flag telling whether it is stable. For stream
 * input, geraStringLeitura collects fragments and cuts out one frame; processarString then checks
 * a string, extracts the weight and decides on stability. The previous weight, its stability and
 * the repetition counters carry over between calls, so the result depends on the order of the
 * readings. Rejected strings fall back to the previous values with FStringProcessada false. The
 * layout has to be set first, for instance by ConfigurarBalancaGenerica, because positions,
 * lengths and decimals come from it.
 */
#include "U_RotinaBalanca.h"

#include "Rotinas.h"

#include <QLocale>
#include <QLoggingCategory>
#include <cmath>

Q_LOGGING_CATEGORY(lcRotinaBalanca, "pa.devices.balanca")

namespace {

// Positions are 1-based as the scale layouts in the database are; a start before the first
// character counts from the first one, and anything past the end is empty.
QString copia(const QString& s, int posicao, int tamanho) {
    if (posicao < 1) posicao = 1;
    if (tamanho <= 0 || posicao > s.size()) return QString();
    return s.mid(posicao - 1, tamanho);
}

// Removing just one occurrence lets processarString detect a duplicate by looking for the
// character again.
QString removePrimeiro(QString s, QChar c) {
    const qsizetype i = s.indexOf(c);
    if (i >= 0) s.remove(i, 1);
    return s;
}

// Positions in the layout count characters without line ends, so this runs before a field is cut
// out.
QString semQuebras(QString s) {
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    return s;
}

// Drops the first "," and the first "." of a numeric field; true when what is left holds nothing
// but digits, blanks and one more "." (a minus sign included, anything else means no number).
bool campoNumerico(QString& f) {
    // The separators go because the weight's scale comes from FCasasDecimaisPeso: "12,50" becomes
    // "1250", and two decimals make it 12.5 again.
    f = removePrimeiro(f, QLatin1Char(','));
    f = removePrimeiro(f, QLatin1Char('.'));
    QString c = removePrimeiro(f, QLatin1Char('.'));
    c.remove(QLatin1Char(' '));
    // An empty field passes this comparison and is refused later, by converteNumero.
    return SomenteDigitos(f) == c;
}

// A number written with the current locale's decimal separator and no group separators.
bool converteNumero(const QString& texto, double& valor) {
    QLocale local;
    local.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = local.toDouble(texto, &ok);
    if (!ok || !std::isfinite(v)) return false;
    valor = v;
    return true;
}

} // namespace

QString SomenteDigitos(const QString& texto) {
    QString r;
    r.reserve(texto.size());
    for (const QChar c : texto)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) r.append(c);
    return r;
}

// Undoes a rejected reading: weight and stability return to the values last saved as previous.
void TBalanca::manterPesoAnterior() {
    FPeso = FPesoAnterior;
    FPesoEstavel = FPesoEstavelAnterior;
}

QString TBalanca::obterCaracterEstabilizacao(const QString& s) const {
    const QString t = semQuebras(s);
    if (FPosicaoCaracterEstabilizacao < 1 || FPosicaoCaracterEstabilizacao > t.size()) return QString();
    return t.mid(FPosicaoCaracterEstabilizacao - 1, 1);
}

float TBalanca::fatorCasasDecimais() const {
    return std::pow(10.0f, float(FCasasDecimaisPeso));
}

// With start 3, length 6 and two decimals, "ST001250" yields "001250", then 1250 / 100 = 12.5. An
// unreadable field yields FPesoAnterior, which processarString counts as a repetition of that
// weight.
double TBalanca::extrairPeso(const QString& s) const {
    const QString t = semQuebras(s);
    QString f = copia(t, FPosicaoInicioPeso, FTamanhoPeso);
    if (!campoNumerico(f)) return FPesoAnterior;
    double valor = 0;
    if (!converteNumero(f, valor)) return FPesoAnterior;
    return valor / double(fatorCasasDecimais());
}

// Besides returning the sequence number, this moves FPosicaoInicioPeso, so it must run before
// extrairPeso. An unreadable number returns the previous sequence, which means no new weighing.
double TBalanca::extrairIndicadorPesagem(const QString& s) {
    const QString t = semQuebras(s);
    const QString r = t.mid(qMax(1, int(FPosicaoInicioIndicadorPesagem)) - 1);
    // The length includes the blank that ends the indicator. For "12 3450" read from position 1,
    // it is 2 + 1 = 3 and the weight starts at 1 + 3 = 4. Without a blank the length is 0 and the
    // indicator is empty.
    FTamanhoIndicadorPesagem = qint16(r.indexOf(QLatin1Char(' ')) + 1);
    FPosicaoInicioPeso = qint16(FPosicaoInicioIndicadorPesagem + FTamanhoIndicadorPesagem);
    QString q = copia(t, FPosicaoInicioIndicadorPesagem, FTamanhoIndicadorPesagem);
    if (!campoNumerico(q)) return vSeqPesagemAnterior;
    q.remove(QLatin1Char(' '));
    double valor = 0;
    if (!converteNumero(q, valor)) return vSeqPesagemAnterior;
    return valor;
}

// Reads strings such as "[U12.5]": the brackets go, the leading U marks the weight as unstable,
// and 12.5 is left. A digit or minus sign in front marks it as stable, subject to the repetition
// checks below.
bool TBalanca::extrairPesoProtocoloCaptura(const QString& s, double& peso) {
    QString t = semQuebras(s);
    t = removePrimeiro(t, QLatin1Char('['));
    t = removePrimeiro(t, QLatin1Char(']'));
    // converteNumero accepts only the locale's decimal separator, so the point has to be
    // translated first.
    t.replace(QLatin1Char('.'), QLocale().decimalPoint());
    const QChar primeiro = t.isEmpty() ? QChar() : t.at(0);
    FPesoEstavel =
        primeiro == QLatin1Char('-') || (primeiro >= QLatin1Char('0') && primeiro <= QLatin1Char('9'));
    if (primeiro == QLatin1Char('U')) t.remove(0, 1);
    double w = 0;
    if (!converteNumero(t, w)) return false;
    if (w == FPesoAnterior)
        ++QuantidadeVezesPesoVerificado;
    else
        QuantidadeVezesPesoVerificado = 0;
    if (FUtilizaEstabilizacaoBalanca == 0 && QuantidadeVezesPesoVerificado < FQuantidadeVerificacoesPeso)
        FPesoEstavel = false;
    if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0) FPesoEstavel = false;
    // FPeso still holds the weight from before this string. Saving it here, after the comparison
    // above, lets processarString go back to it until the reading is confirmed.
    FPesoAnterior = FPeso;
    peso = w;
    return true;
}

// The steps run from length check to weighing sequence, bracket syntax, weight and stability, and
// last the confirmation of bracketed readings. FStringProcessada starts false so that an early
// return reports a rejected string.
void TBalanca::processarString(const QVariant& stringBalanca) {
    FStringProcessada = false;
    QString s = stringBalanca.isNull() ? QString() : stringBalanca.toString();

    // With a size of 16, an 18-character string is cut to 16 and a 15-character one is rejected;
    // size 0 accepts any length.
    if (FTamanhoBuffer >= 1 && s.size() > FTamanhoBuffer) {
        s.truncate(FTamanhoBuffer);
    } else if (FTamanhoBuffer > 0 && s.size() < FTamanhoBuffer) {
        manterPesoAnterior();
        return;
    }

    if (FFormaEnvioPeso == 1) {
        const double q = extrairIndicadorPesagem(s);
        // When the sequence goes from 7 to 8, this string only resets the weight to a stable zero.
        // The next string that still carries 8 is weighed.
        if (q != vSeqPesagemAnterior) {
            // A new weighing sequence: the scale starts again from zero.
            FPesoAnterior = FPeso;
            FPesoEstavel = true;
            FPeso = 0;
            QuantidadeVezesPesoVerificado = 0;
            FStringProcessada = true;
            vSeqPesagemAnterior = q;
            return;
        }
    }

    const bool capturaEntreColchetes = FProtocoloCapturaPeso == 2;
    // The checks work on a stripped copy and allow at most one of each bracket, one point and one
    // U, which must come first. Thus "[U12.5]" passes and "[12.5][13" is rejected. The untouched s
    // goes on to the extraction.
    if (capturaEntreColchetes) {
        QString t = removePrimeiro(removePrimeiro(s, QLatin1Char('[')), QLatin1Char(']'));
        if (t.contains(QLatin1Char('[')) || t.contains(QLatin1Char(']'))) {
            manterPesoAnterior();
            return;
        }
        t = removePrimeiro(t, QLatin1Char('.'));
        if (t.contains(QLatin1Char('.')) || t.indexOf(QLatin1Char('U'), 1) >= 0) {
            manterPesoAnterior();
            return;
        }
        t = removePrimeiro(t, QLatin1Char('U'));
        if (t.contains(QLatin1Char('U'))) {
            manterPesoAnterior();
            return;
        }
        FStringProcessada = true;
    }

    try {
        if (capturaEntreColchetes) {
            // A weight that is no number must not pass the triple check as a repetition of the
            // previous weight: the string is rejected like any other malformed one.
            double peso = 0;
            if (!extrairPesoProtocoloCaptura(s, peso)) {
                FStringProcessada = false;
                manterPesoAnterior();
                return;
            }
            FPeso = peso;
        } else {
            FPeso = extrairPeso(s);
            // The comparison needs the old FPesoAnterior, which is overwritten further down. With
            // three verifications required, the fourth equal reading is the first to count as
            // stable.
            if (FPeso == FPesoAnterior)
                ++QuantidadeVezesPesoVerificado;
            else
                QuantidadeVezesPesoVerificado = 0;

            if (FFormaEnvioPeso == 1)
                FPesoEstavel = true;
            else if (FUtilizaEstabilizacaoBalanca == 1 &&
                     obterCaracterEstabilizacao(s) == FCaracterPesoEstavel)
                FPesoEstavel = true;
            else
                FPesoEstavel = FUtilizaEstabilizacaoBalanca == 0 &&
                               QuantidadeVezesPesoVerificado >= FQuantidadeVerificacoesPeso;
            // Zero required verifications would be met by any reading, so in repetition mode that
            // setting means never stable. The next line comes last because FUtilizaProtocoloPrt1
            // overrides every earlier decision.
            if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0) FPesoEstavel = false;
            if (FUtilizaProtocoloPrt1) FPesoEstavel = true;
            FPesoAnterior = FPeso;
            FPesoEstavelAnterior = FPesoEstavel;
        }
    } catch (const std::exception& e) {
        qCWarning(lcRotinaBalanca) << "scale string not parsed:" << e.what();
        FStringProcessada = false;
        manterPesoAnterior();
        return;
    }

    if (capturaEntreColchetes) {
        // The bracketed protocol repeats each weight; only the third equal reading counts.
        if (FPeso == FPesoAnteriorChecagem)
            ++QuantidadeChecagemPeso;
        else
            QuantidadeChecagemPeso = 0;
        FPesoAnteriorChecagem = FPeso;
        // Readings of 5, 5, 5 after another weight give counts 0, 1 and 2, so the third one is
        // published.
        if (QuantidadeChecagemPeso >= 2) {
            FStringProcessada = true;
        } else {
            // Until confirmed, the weight shown goes back to the one saved by
            // extrairPesoProtocoloCaptura.
            FPeso = FPesoAnterior;
            FPesoEstavelAnterior = FPesoEstavel;
            FStringProcessada = false;
        }
    } else {
        FStringProcessada = true;
    }
}

// Returns at most one frame per call, and an empty string while none is complete; what follows the
// frame stays buffered for the next call. Without a configured size a frame has 25 characters.
QString TBalanca::geraStringLeitura(const QString& texto) {
    try {
        const int n = FTamanhoBuffer > 0 ? FTamanhoBuffer : 25;
        FStringSerial.append(texto);
        if (FStringSerial.size() < n) return QString();

        QString resultado;
        // The range check keeps the cast to one UTF-16 unit from silently changing the code; a
        // code outside it finds no start.
        const qsizetype inicio = FCaracterInicioString >= 0 && FCaracterInicioString <= 0xFFFF
                                     ? FStringSerial.indexOf(QChar(char16_t(FCaracterInicioString)))
                                     : -1;
        if (inicio >= 0) {
            // The start character is not part of the frame. With n = 4 and the start at index 2,
            // characters 3 to 6 are returned and the first 7 are removed.
            const QString quadro = FStringSerial.mid(inicio + 1, n);
            if (quadro.size() == n) {
                resultado = quadro;
                FStringSerial.remove(0, inicio + 1 + n);
            } else {
                // Wait for the rest of the frame, dropping what came before its start.
                FStringSerial.remove(0, inicio);
            }
        }
        // Keeps the newest characters, so a stream in which no start character appears cannot grow
        // the buffer without bound.
        if (FStringSerial.size() > kLimiteBuffer)
            FStringSerial.remove(0, FStringSerial.size() - kLimiteBuffer);
        return resultado;
    } catch (const std::exception& e) {
        qCWarning(lcRotinaBalanca) << "socket buffer discarded:" << e.what();
        FStringSerial.clear();
        return QString();
    }
}

// Any type other than "G" leaves the scale object untouched and returns false. The weighing
// indicator and the capture protocol are not set here, although processarString depends on them.
bool ConfigurarBalancaGenerica(TBalanca& balanca, const TParametrizacaoPeriferico& p) {
    if (p.TipoRotinaBalanca != QLatin1String("G")) return false;
    balanca.setPosicaoCaracterEstabilizacao(qint16(p.PosicoesInicioEstab));
    balanca.setCaracterPesoEstavel(p.CaracterEstab);
    balanca.setPosicaoInicioPeso(qint16(p.PosicoesInicioPeso));
    balanca.setTamanhoPeso(qint16(p.TamanhoString));
    balanca.setCasasDecimaisPeso(qint16(p.NumeroDecimais));
    balanca.setUtilizaEstabilizacaoBalanca(qint16(p.UtilizaEstabilizacaoBalanca));
    balanca.setQuantidadeVerificacoesPeso(qint16(p.QuantidadeVerificacaoPeso));
    balanca.setUtilizaProtocoloPrt1(p.protocoloBalancaPrix == 1);
    balanca.setTamanhoBuffer(qint16(p.TamanhoBuffer));
    balanca.setCaracterInicioString(p.CaracterInicio);
    return true;
}
