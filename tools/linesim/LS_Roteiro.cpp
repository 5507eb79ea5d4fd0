/*
 * Turns a script file or a pair of SQLite databases into a list of events, and a box into the
 * bytes that go out on the wire. LsLerFonte chooses the source: a "db:" name goes to lerBase,
 * anything else is read as text and passes through LsAnalisarRoteiro to LsAnalisarLinha, line by
 * line. A failed read leaves its reason in *erro, to which a script adds the line number and the
 * file name. The message writers at the end use fixed positions, so they depend on the length
 * limits applied while reading.
 */
#include "LS_Roteiro.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

// Accepts ASCII digits only, where QChar::isDigit() would also take digits of other scripts. An
// empty value fails, so "product=" is refused.
bool soDigitos(const QString& s) {
    if (s.isEmpty()) return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Pads but never shortens: "1234" at width 9 gives "000001234", while a longer text comes back
// whole and would shift the positions after it.
QString preencheZeros(const QString& s, int largura) {
    return s.size() >= largura ? s : QString(largura - s.size(), QLatin1Char('0')) + s;
}

// "18.41" kg (at most 3 decimals) as grams, exactly.
std::optional<qint64> gramasDeKg(const QString& texto) {
    // Seven digits before the point keep the result below 10^10 grams. A sign, "18." and ".5" do
    // not match.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,7})(?:\\.(\\d{1,3}))?$"));
    const auto m = re.match(texto);
    if (!m.hasMatch()) return std::nullopt;
    // Padding on the right makes the decimals thousandths: "18.41" captures "41", which becomes
    // "41000" and then "410", so the result is 18 * 1000 + 410 = 18410. No floating point is
    // involved, hence no rounding.
    const QString decimais = (m.captured(2) + QStringLiteral("000")).left(3);
    return m.captured(1).toLongLong() * 1000 + decimais.toLongLong();
}

// The range leaves out the blank and the control characters and keeps the value to one byte. On
// failure *c is not written.
bool umCaractere(const QString& valor, char* c) {
    if (valor.size() != 1 || valor.at(0).unicode() < 0x21 || valor.at(0).unicode() > 0x7E) return false;
    *c = char(valor.at(0).unicode());
    return true;
}

// Fills the box from key=value words in any order. The box may be partly filled when this returns
// false, so the caller must discard it then. Fields that are not given and not required keep the
// values the box came with.
bool analisarCaixa(const QStringList& palavras, LsCaixa* caixa, QString* erro) {
    QStringList vistas;
    bool temPeso = false;
    for (const QString& p : palavras) {
        const qsizetype igual = p.indexOf(QLatin1Char('='));
        // Zero is refused along with -1: "=5" has no key. Only the first '=' separates, so a value
        // may contain others.
        if (igual <= 0) {
            *erro = QStringLiteral("'%1' is not key=value").arg(p);
            return false;
        }
        const QString chave = p.left(igual);
        const QString valor = p.mid(igual + 1);
        if (vistas.contains(chave)) {
            *erro = QStringLiteral("'%1' given twice").arg(chave);
            return false;
        }
        vistas << chave;
        bool ok = true;
        if (chave == QLatin1String("product")) {
            // The limits here are the field widths of LsStringLinha: 9 digits for the product, 10
            // for the pre-label and 2 for the pieces. Raising one of them would shift the fields
            // that follow it in the message.
            ok = soDigitos(valor) && valor.size() <= 9;
            caixa->produto = valor;
        } else if (chave == QLatin1String("prelabel")) {
            ok = soDigitos(valor) && valor.size() <= 10;
            caixa->preEtiqueta = valor;
        } else if (chave == QLatin1String("pieces")) {
            ok = soDigitos(valor) && valor.size() <= 2;
            caixa->pecas = valor.toInt();
        } else if (chave == QLatin1String("weight") || chave == QLatin1String("grams")) {
            // The check for repeated keys cannot see this case, because weight and grams are
            // different keys for the same field.
            if (temPeso) {
                *erro = QStringLiteral("give weight= or grams=, not both");
                return false;
            }
            temPeso = true;
            if (chave == QLatin1String("grams")) {
                ok = soDigitos(valor) && valor.size() <= 9;
                caixa->gramas = valor.toLongLong();
            } else {
                const auto g = gramasDeKg(valor);
                ok = g.has_value();
                caixa->gramas = g.value_or(0);
            }
        } else if (chave == QLatin1String("temp")) {
            ok = umCaractere(valor, &caixa->temperatura);
        } else if (chave == QLatin1String("type")) {
            ok = umCaractere(valor, &caixa->tipoLinha);
        } else if (chave == QLatin1String("pos22")) {
            ok = umCaractere(valor, &caixa->posicao22);
        } else if (chave == QLatin1String("alfa")) {
            // Exactly 7 characters, the width LsMensagemAplipack gives this id, since it is copied
            // there without padding.
            ok = valor.size() == 7;
            for (const QChar c : valor)
                ok = ok && c.unicode() > 0x20 && c.unicode() < 0x7F;
            caixa->alfa = valor;
        } else {
            *erro = QStringLiteral("unknown field '%1'").arg(chave);
            return false;
        }
        if (!ok) {
            *erro = QStringLiteral("bad value for %1: '%2'").arg(chave, valor);
            return false;
        }
    }
    for (const char* obrigatoria : {"product", "prelabel", "pieces"}) {
        if (!vistas.contains(QLatin1String(obrigatoria))) {
            *erro = QStringLiteral("a box needs %1=").arg(QLatin1String(obrigatoria));
            return false;
        }
    }
    if (!temPeso) {
        *erro = QStringLiteral("a box needs weight= or grams=");
        return false;
    }
    return true;
}

} // namespace

const QStringList& LsMarcadores() {
    static const QStringList m{QStringLiteral("NO LEIDO"), QStringLiteral("ERRO1"),
                               QStringLiteral("ERRO2"),    QStringLiteral("ERRO3"),
                               QStringLiteral("ERRO4"),    QStringLiteral("NO READ")};
    return m;
}

// Each character outside an escape becomes the byte with its Latin-1 code, so U+00E9 gives the
// single byte E9 and not its UTF-8 pair. The result may be empty; refusing that is left to the
// caller.
std::optional<QByteArray> LsDesescapar(const QString& texto, QString* erro) {
    QByteArray r;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto.at(i);
        if (c != QLatin1Char('\\')) {
            if (c.unicode() > 0xFF) {
                *erro = QStringLiteral("character U+%1 does not fit one byte")
                            .arg(c.unicode(), 4, 16, QLatin1Char('0'));
                return std::nullopt;
            }
            r.append(char(c.unicode()));
            continue;
        }
        // Steps from the backslash to the character that names the escape; the loop's own
        // increment then moves past it.
        if (++i == texto.size()) {
            *erro = QStringLiteral("a lone \\ at the end");
            return std::nullopt;
        }
        switch (texto.at(i).unicode()) {
        case 'r':
            r.append('\r');
            break;
        case 'n':
            r.append('\n');
            break;
        case 't':
            r.append('\t');
            break;
        case '\\':
            r.append('\\');
            break;
        case 'x': {
            bool ok = false;
            const int v = texto.mid(i + 1, 2).toInt(&ok, 16);
            // The length is tested as well because toInt() would accept the one digit of "\x4" at
            // the end of the text.
            if (!ok || texto.mid(i + 1, 2).size() != 2) {
                *erro = QStringLiteral("\\x needs two hexadecimal digits");
                return std::nullopt;
            }
            r.append(char(v));
            // Skips the two digits: for "\x41" i stands on the 'x' here, and the loop moves it on
            // to whatever follows the "41".
            i += 2;
            break;
        }
        default:
            *erro = QStringLiteral("unknown escape \\%1").arg(texto.at(i));
            return std::nullopt;
        }
    }
    return r;
}

// The inverse of LsDesescapar: bytes from 0x80 up are written as their Latin-1 characters and the
// rest of the unprintable ones as escapes, so a logged text can be pasted into a raw line of a
// script and gives the same bytes again.
QString LsTextoRegistro(const QByteArray& bytes) {
    QString s;
    for (const char ch : bytes) {
        // Where char is signed, a byte such as 0xE9 is negative and would pass the test for
        // control characters below.
        const uchar c = uchar(ch);
        if (c == '\r')
            s += QStringLiteral("\\r");
        else if (c == '\n')
            s += QStringLiteral("\\n");
        else if (c == '\\')
            s += QStringLiteral("\\\\");
        else if (c < 0x20 || c == 0x7F)
            s += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        else
            s += QChar(c);
    }
    return s;
}

// Returns true with *evento empty for a blank line or a comment, so the caller has to look at
// both. On false, *evento is empty too and *erro holds the reason.
bool LsAnalisarLinha(const QString& linha, std::optional<LsEvento>* evento, QString* erro) {
    evento->reset();
    QString t = linha;
    while (t.endsWith(QLatin1Char('\r')) || t.endsWith(QLatin1Char('\n')))
        t.chop(1);
    const QString aparado = t.trimmed();
    if (aparado.isEmpty() || aparado.startsWith(QLatin1Char('#'))) return true;
    // The first word, then the rest of the line as written (texts keep their inner blanks).
    static const QRegularExpression primeira(QStringLiteral("^\\s*(\\S+)(?:\\s(.*))?$"));
    // Matches t and not the trimmed copy, so blanks at the end of a text survive. One blank after
    // the first word is the separator; further ones belong to the text: "raw" followed by two
    // blanks and "A" sends a blank and then "A".
    const auto m = primeira.match(t);
    const QString tipo = m.captured(1);
    const QString resto = m.captured(2);
    const QStringList palavras = resto.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    LsEvento e;
    if (tipo == QLatin1String("box")) {
        e.tipo = LsEvento::Tipo::Caixa;
        if (!analisarCaixa(palavras, &e.caixa, erro)) return false;
    } else if (tipo == QLatin1String("raw") || tipo == QLatin1String("malformed") ||
               tipo == QLatin1String("cut") || tipo == QLatin1String("half")) {
        e.tipo = tipo == QLatin1String("raw")         ? LsEvento::Tipo::Bruto
                 : tipo == QLatin1String("malformed") ? LsEvento::Tipo::Malformado
                 : tipo == QLatin1String("cut")       ? LsEvento::Tipo::Cortado
                                                      : LsEvento::Tipo::Metade;
        const auto texto = LsDesescapar(resto, erro);
        if (!texto) return false;
        if (texto->isEmpty()) {
            *erro = QStringLiteral("%1 needs a text").arg(tipo);
            return false;
        }
        e.texto = *texto;
    } else if (tipo == QLatin1String("marker")) {
        e.tipo = LsEvento::Tipo::Marcador;
        // Joining the words again reduces any run of blanks to one, so "NO   LEIDO" still finds
        // "NO LEIDO". Case must match exactly.
        const QString nome = palavras.join(QLatin1Char(' '));
        if (!LsMarcadores().contains(nome)) {
            *erro = QStringLiteral("unknown marker '%1' (known: %2)")
                        .arg(nome, LsMarcadores().join(QStringLiteral(", ")));
            return false;
        }
        e.texto = nome.toLatin1();
    } else if (tipo == QLatin1String("repeat") || tipo == QLatin1String("disconnect")) {
        if (!palavras.isEmpty()) {
            *erro = QStringLiteral("%1 takes nothing after it").arg(tipo);
            return false;
        }
        e.tipo = tipo == QLatin1String("repeat") ? LsEvento::Tipo::Repetir : LsEvento::Tipo::Desconectar;
    } else if (tipo == QLatin1String("delay")) {
        e.tipo = LsEvento::Tipo::Pausa;
        bool ok = palavras.size() == 1;
        // The word count is checked first because at(0) needs a word to exist. toInt() clears ok
        // for text that is no number or does not fit an int.
        e.ms = ok ? palavras.at(0).toInt(&ok) : 0;
        if (!ok || e.ms < 0) {
            *erro = QStringLiteral("delay needs milliseconds (0 or more)");
            return false;
        }
    } else {
        *erro = QStringLiteral("unknown event '%1'").arg(tipo);
        return false;
    }
    *evento = e;
    return true;
}

// Stops at the first bad line, with the events before it already in the list; on false the list is
// not a complete script.
bool LsAnalisarRoteiro(const QString& texto, QList<LsEvento>* eventos, QString* erro) {
    eventos->clear();
    const QStringList linhas = texto.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < linhas.size(); ++i) {
        std::optional<LsEvento> e;
        QString motivo;
        if (!LsAnalisarLinha(linhas.at(i), &e, &motivo)) {
            *erro = QStringLiteral("line %1: %2").arg(i + 1).arg(motivo);
            return false;
        }
        if (!e) continue;
        // Counted from 1 and including blank and comment lines, so the number matches what an
        // editor shows.
        e->linhaFonte = int(i + 1);
        eventos->append(*e);
    }
    return true;
}

namespace {

// Appends one box per pre-label, in order of id, optionally for a single production line. No
// matching row is still a success, with nothing appended.
bool lerBase(const QString& pasta, int linha, QList<LsEvento>* eventos, QString* erro) {
    const QDir dir(pasta);
    for (const char* arquivo : {"zelta_pcp.db", "zelta_ven.db"}) {
        if (!dir.exists(QLatin1String(arquivo))) {
            *erro = QStringLiteral("%1 has no %2").arg(pasta, QLatin1String(arquivo));
            return false;
        }
    }
    // Qt keeps connections in a global list by name; a unique name avoids replacing one that is in
    // use.
    const QString nome = QStringLiteral("linesim-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        // The connection and its queries live in this inner block because removeDatabase() below
        // must run after they are destroyed; otherwise Qt warns that the connection is still in
        // use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome);
        // Read only: the station's database is never changed by its simulated equipment.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(dir.filePath(QStringLiteral("zelta_pcp.db")));
        if (!db.open()) {
            *erro = db.lastError().text();
        } else {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("ATTACH DATABASE ? AS zelta_ven"));
            q.addBindValue(dir.filePath(QStringLiteral("zelta_ven.db")));
            // Aplipack names a pre-label by its alphanumeric id where the database has one.
            bool temAlfa = false;
            {
                QSqlQuery colunas(db);
                if (colunas.exec(QStringLiteral("PRAGMA table_info(pre_etiqueta)")))
                    while (colunas.next())
                        temAlfa = temAlfa || colunas.value(1).toString().compare(QLatin1String("id_alfa"),
                                                                                 Qt::CaseInsensitive) == 0;
            }
            // The weight is net weight plus production tare, a missing value counting as 0. The
            // join leaves out pre-labels whose product is not found. Without the id_alfa column a
            // NULL takes its place, so the result has five columns either way and the indexes
            // below hold.
            QString sql = QStringLiteral("SELECT p.id_pre_etiqueta, pr.codigo_produto, COALESCE(p.pecas, 0),"
                                         " COALESCE(p.peso_liquido, 0) + COALESCE(pr.tara_producao, 0), %1"
                                         " FROM pre_etiqueta p JOIN zelta_ven.produto pr ON "
                                         "pr.sequencial_produto = p.sequencial_produto")
                              .arg(temAlfa ? QStringLiteral("p.id_alfa") : QStringLiteral("NULL"));
            // This condition and the one around addBindValue() below must stay the same, or the
            // placeholders and bound values no longer match.
            if (linha > 0) sql += QStringLiteral(" WHERE p.id_linha_producao = ?");
            sql += QStringLiteral(" ORDER BY p.id_pre_etiqueta");
            // Runs the ATTACH before the SELECT is prepared, since SQLite resolves
            // zelta_ven.produto while preparing.
            if (!q.exec()) {
                *erro = q.lastError().text();
            } else if (!q.prepare(sql)) {
                *erro = q.lastError().text();
            } else {
                if (linha > 0) q.addBindValue(linha);
                if (!q.exec()) {
                    *erro = q.lastError().text();
                } else {
                    ok = true;
                    while (q.next()) {
                        LsEvento e;
                        e.caixa.preEtiqueta = QString::number(q.value(0).toLongLong());
                        e.caixa.produto = q.value(1).toString().trimmed();
                        // Keeps the count within the two digits it has in the messages: 120 pieces
                        // become 99.
                        e.caixa.pecas = qBound(0, q.value(2).toInt(), 99);
                        // Rounds instead of truncating: a product of 18409.999999 must give 18410
                        // grams, not 18409.
                        e.caixa.gramas = qRound64(q.value(3).toDouble() * 1000.0);
                        const QString alfa = q.value(4).toString();
                        // An id of another length is left out, and LsMensagemAplipack then falls
                        // back on the pre-label number.
                        if (alfa.size() == 7) e.caixa.alfa = alfa;
                        eventos->append(e);
                    }
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(nome);
    return ok;
}

} // namespace

bool LsLerFonte(const QString& fonte, QList<LsEvento>* eventos, QString* erro) {
    eventos->clear();
    if (fonte.startsWith(QLatin1String("db:"))) {
        QString pasta = fonte.mid(3);
        int linha = 0;
        const qsizetype dois = pasta.lastIndexOf(QLatin1Char(':'));
        if (dois > 0) {
            bool ok = false;
            const int n = pasta.mid(dois + 1).toInt(&ok);
            if (ok && n > 0) {
                linha = n;
                pasta = pasta.left(dois);
            }
        }
        return lerBase(pasta, linha, eventos, erro);
    }
    QFile f(fonte);
    if (!f.open(QIODevice::ReadOnly)) {
        *erro = QStringLiteral("cannot read %1: %2").arg(fonte, f.errorString());
        return false;
    }
    QString motivo;
    if (!LsAnalisarRoteiro(QString::fromUtf8(f.readAll()), eventos, &motivo)) {
        *erro = QStringLiteral("%1: %2").arg(fonte, motivo);
        return false;
    }
    return true;
}

// Product 1234, pre-label 56789, 3 pieces and 18410 g give "000001234", "0000056789", the three
// single characters and "03%18410g". Only the weight varies in length, which is why it comes last.
QByteArray LsStringLinha(const LsCaixa& c) {
    QByteArray s = preencheZeros(c.produto, 9).toLatin1();
    s += preencheZeros(c.preEtiqueta, 10).toLatin1();
    s += c.temperatura;
    s += c.tipoLinha;
    s += c.posicao22;
    s += QByteArray::number(c.pecas).rightJustified(2, '0');
    s += '%';
    s += QByteArray::number(c.gramas);
    s += 'g';
    return s;
}

QByteArray LsStringLeitor(const LsCaixa& caixa) {
    // The fixed part is 9 + 10 + 3 + 2 digits and characters plus the '%', 25 bytes in all, so the
    // cut falls just before the weight.
    return LsStringLinha(caixa).left(25);
}

bool LsMensagemAplipack(const LsCaixa& c, QByteArray* mensagem, QString* erro) {
    if (c.produto.size() > 6) {
        *erro = QStringLiteral("product %1 does not fit Aplipack's 6 digits").arg(c.produto);
        return false;
    }
    // The weight in kg in 5 characters with a point, with as many decimals as fit.
    QByteArray peso;
    // Tries 3, 2 and then 1 decimals and keeps the first text of exactly 5 characters. 5250 g fits
    // at once as "5.250"; 18410 g gives "18.410", too long, and then "18.41". From 999950 g on,
    // even one decimal gives "1000.0" and the weight is refused.
    for (int decimais = 3; decimais >= 1 && peso.isEmpty(); --decimais) {
        const qint64 divisor = decimais == 3 ? 1 : decimais == 2 ? 10 : 100;
        // Adding half the divisor rounds to nearest before the digits are split: 18415 g with two
        // decimals gives 18420 / 10 = 1842, so "18.42". A carry may lengthen the text, as when
        // 99999 g becomes "100.00", and the next pass then gives "100.0".
        const qint64 unidades = (c.gramas + divisor / 2) / divisor;
        qint64 escala = 1;
        for (int i = 0; i < decimais; ++i)
            escala *= 10;
        const QByteArray texto = QByteArray::number(unidades / escala) + '.' +
                                 QByteArray::number(unidades % escala).rightJustified(decimais, '0');
        if (texto.size() == 5) peso = texto;
    }
    if (peso.isEmpty()) {
        *erro = QStringLiteral("%1 g does not fit Aplipack's 5 weight characters").arg(c.gramas);
        return false;
    }
    // Without an alphanumeric id the last 7 digits of the pre-label are used: "123" becomes
    // "0000123" and "1234567890" becomes "4567890", so numbers that differ only in their leading
    // digits look alike here.
    const QString alfa = c.alfa.isEmpty() ? preencheZeros(c.preEtiqueta, 7).right(7) : c.alfa;
    QByteArray m = "01";
    m += alfa.toLatin1();
    m += ';';
    m += preencheZeros(c.produto, 6).toLatin1();
    m += c.posicao22;
    m += QByteArray::number(c.pecas).rightJustified(2, '0');
    m += ';';
    m += peso;
    *mensagem = m;
    return true;
}
