/*
 * Feeds grid views from rows held as packed bytes instead of vectors of variants, and merges fresh
 * rows in without a model reset. Values go through escrever into a TLinhaCompacta, then through
 * the store's codificar into shared blocks; reading walks the same bytes with pular and ler, so
 * these functions must agree on the layout behind each mark. The model decodes a cell whenever a
 * view asks for it. Key lookups and merging rest on binary search, so they need DefinirChave
 * called first and the rows loaded in that key order.
 */
#include "U_ModeloConsulta.h"

#include "P_Query.h"

#include <QAbstractItemView>
#include <QColor>
#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QLocale>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Keys compare as numbers when both read as numbers (the same id comes back as an integer, a
// floating point value or a text of digits depending on the driver), otherwise as text; a null
// key sorts below every other.
int compararChaves(const QVariant& a, const QVariant& b) {
    // Two nulls give 0 - 0, equal; a null against 5 gives 0 - 1 = -1, so the null comes first in
    // ascending order.
    if (a.isNull() || b.isNull()) return int(!a.isNull()) - int(!b.isNull());
    bool okA = false, okB = false;
    const double da = a.toDouble(&okA);
    const double db = b.toDouble(&okB);
    // The text "10" sorts above the integer 9 here, where a text comparison would put it below.
    // Both sides pass through double, so whole keys are told apart exactly up to 2^53.
    if (okA && okB) return da < db ? -1 : (da > db ? 1 : 0);
    return a.toString().compare(b.toString());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Compact rows

namespace {
// A value's mark: its kind; the bytes that follow depend on it.
enum Marca : quint8 {
    mInvalido,   // QVariant()
    mNuloTipado, // a null of a type: the type's id follows
    mFalso,
    mVerdadeiro,
    mInteiro,      // int, zig-zag variable length
    mLongo,        // qlonglong, zig-zag variable length
    mReal,         // double, 8 bytes
    mTextoNulo,    // a QString() held as a value
    mTexto,        // QString, length and UTF-8
    mDataHora,     // local QDateTime, ms since the epoch, zig-zag
    mData,         // QDate, Julian day, zig-zag
    mHora,         // QTime, ms since midnight
    mBytes,        // QByteArray, length and bytes
    mOutro,        // any other: length and QDataStream's form
    mRealInteiro,  // a double holding a whole number (an id, a count): zig-zag variable length
    mRealMilesimo, // a double holding thousandths exactly (a weight): thousandths, zig-zag
    mDigitos,      // a QString of 1-18 ASCII digits (a pre-label, a box number): length, value
    // escrever does not produce this mark, only TArmazemLinhas::codificar does; a TLinhaCompacta
    // on its own can therefore be read without a list of texts.
    mTextoComum,   // a QString kept once in the row store's list of texts: its place there
};

// Seven bits go into each byte, lowest first, and the high bit says that another byte follows: 300
// becomes 0xAC 0x02, and a number below 128 takes one byte.
void escreverNumero(QByteArray& b, quint64 v) {
    while (v >= 0x80) {
        b.append(char(quint8(v) | 0x80));
        v >>= 7;
    }
    b.append(char(quint8(v)));
}
// Interleaves the signs so that small negatives stay short: 0, -1, 1, -2 become 0, 1, 2, 3. The
// shift by 63 gives all ones for a negative, which flips the bits; written plainly, -1 would take
// ten bytes.
void escreverSinal(QByteArray& b, qint64 v) {
    escreverNumero(b, (quint64(v) << 1) ^ quint64(v >> 63));
}
// `p` must stand on the first byte of a number made by escreverNumero, since only a byte without
// the high bit ends the loop. It is left just past the number.
quint64 lerNumero(const char*& p) {
    quint64 v = 0;
    for (int desloc = 0;; desloc += 7) {
        const quint8 c = quint8(*p++);
        v |= quint64(c & 0x7f) << desloc;
        if (!(c & 0x80)) return v;
    }
}
// Undoes escreverSinal: the lowest bit is the sign, so 3 gives 1 ^ -1 = -2.
qint64 lerSinal(const char*& p) {
    const quint64 v = lerNumero(p);
    return qint64(v >> 1) ^ -qint64(v & 1);
}

// Appends the mark and whatever it needs to be read back. A case that cannot keep its value
// exactly in the short form breaks out of the switch into the QDataStream form at the end.
void escrever(QByteArray& b, const QVariant& v) {
    if (!v.isValid()) {
        b.append(char(mInvalido));
        return;
    }
    const int tipo = v.metaType().id();
    // Tested before the switch, because the conversions below would turn a null integer into a
    // plain 0.
    if (v.isNull()) { // a database's null of a column's type
        b.append(char(mNuloTipado));
        escreverNumero(b, quint64(tipo));
        return;
    }
    switch (tipo) {
    case QMetaType::Bool:
        b.append(char(v.toBool() ? mVerdadeiro : mFalso));
        return;
    case QMetaType::Int:
        b.append(char(mInteiro));
        escreverSinal(b, v.toInt());
        return;
    case QMetaType::LongLong:
        b.append(char(mLongo));
        escreverSinal(b, v.toLongLong());
        return;
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Within 2^53 every whole number is exact; the value must come back bit for bit.
        constexpr double kExato = 9007199254740992.0;
        // The bound keeps d * 1000 below 2^53 as well, so the thousandths are still exact.
        // Negative zero is left out because an integer 0 would lose its sign; infinities and NaN
        // also go to the 8-byte form.
        if (std::isfinite(d) && std::fabs(d) < kExato / 1000 && !(d == 0 && std::signbit(d))) {
            // 1234.0 becomes zig-zag 2468, two bytes plus the mark, against nine bytes as a raw
            // double.
            if (d == std::trunc(d)) {
                b.append(char(mRealInteiro));
                escreverSinal(b, qint64(d));
                return;
            }
            const double milesimos = std::round(d * 1000);
            // ler performs this same division, so the test proves the round trip: 12.345 gives
            // 12345 and comes back equal, while 0.1234 gives 123, which is 0.123, and is stored
            // raw.
            if (milesimos / 1000 == d) {
                b.append(char(mRealMilesimo));
                escreverSinal(b, qint64(milesimos));
                return;
            }
        }
        b.append(char(mReal));
        b.append(reinterpret_cast<const char*>(&d), sizeof d);
        return;
    }
    case QMetaType::QString: {
        const QString t = v.toString();
        // In Qt 6 a variant holding QString() is not itself null, so it passes the isNull test
        // above and needs a mark of its own to stay distinct from an empty text.
        if (t.isNull()) {
            b.append(char(mTextoNulo));
            return;
        }
        // Eighteen digits fit a quint64 with room to spare. Only ASCII digits qualify, as ler
        // rebuilds the text with those; digits of other scripts go through UTF-8.
        if (!t.isEmpty() && t.size() <= 18 &&
            std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
            b.append(char(mDigitos));
            // The length brings leading zeros back: "007" is kept as length 3 and value 7.
            b.append(char(quint8(t.size())));
            escreverNumero(b, t.toULongLong());
            return;
        }
        const QByteArray u = t.toUtf8();
        b.append(char(mTexto));
        escreverNumero(b, quint64(u.size()));
        b.append(u);
        return;
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // ler rebuilds a local time from the milliseconds alone, so a time in UTC or another zone
        // would lose its specification here; it takes the general form instead, as does an invalid
        // one.
        if (!dt.isValid() || dt.timeSpec() != Qt::LocalTime) break;
        b.append(char(mDataHora));
        escreverSinal(b, dt.toMSecsSinceEpoch());
        return;
    }
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        if (!d.isValid()) break;
        b.append(char(mData));
        escreverSinal(b, d.toJulianDay());
        return;
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        if (!t.isValid()) break;
        b.append(char(mHora));
        escreverNumero(b, quint64(t.msecsSinceStartOfDay()));
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray d = v.toByteArray();
        b.append(char(mBytes));
        escreverNumero(b, quint64(d.size()));
        b.append(d);
        return;
    }
    default:
        break;
    }
    // The stream's length goes in front of its bytes so that pular can step over the value without
    // decoding it.
    QByteArray forma;
    QDataStream s(&forma, QIODevice::WriteOnly);
    s << v;
    b.append(char(mOutro));
    escreverNumero(b, quint64(forma.size()));
    b.append(forma);
}

// Reads the value at `p` and moves past it; `textos`: the row store's texts, for mTextoComum.
QVariant ler(const char*& p, const QVector<QString>* textos) {
    // Each case must consume exactly what escrever or codificar wrote for its mark; one byte too
    // many or too few would make the values after it in the row unreadable.
    const auto marca = Marca(quint8(*p++));
    switch (marca) {
    case mTextoComum: {
        const auto i = qsizetype(lerNumero(p));
        return textos && i < textos->size() ? QVariant(textos->at(i)) : QVariant(QString());
    }
    case mInvalido:
        return {};
    case mNuloTipado:
        // A variant built from a type alone is null and keeps that type, so a null integer column
        // comes back as a null integer.
        return QVariant(QMetaType(int(lerNumero(p))));
    case mFalso:
        return false;
    case mVerdadeiro:
        return true;
    case mInteiro:
        return int(lerSinal(p));
    case mLongo:
        return qlonglong(lerSinal(p));
    case mReal: {
        double d;
        // Copied rather than cast, since the eight bytes can start at any address within a row.
        memcpy(&d, p, sizeof d);
        p += sizeof d;
        return d;
    }
    case mTextoNulo:
        return QString();
    case mTexto: {
        const auto n = qsizetype(lerNumero(p));
        const QString t = QString::fromUtf8(p, n);
        p += n;
        return t;
    }
    case mDataHora:
        return QDateTime::fromMSecsSinceEpoch(lerSinal(p));
    case mData:
        return QDate::fromJulianDay(lerSinal(p));
    case mHora:
        return QTime::fromMSecsSinceStartOfDay(int(lerNumero(p)));
    case mBytes: {
        const auto n = qsizetype(lerNumero(p));
        const QByteArray d(p, n);
        p += n;
        return d;
    }
    case mRealInteiro:
        return double(lerSinal(p));
    case mRealMilesimo:
        return double(lerSinal(p)) / 1000;
    case mDigitos: {
        const int n = quint8(*p++);
        // Pads with zeros up to the stored length: 7 with length 3 gives "007" again.
        return QString::number(lerNumero(p)).rightJustified(n, u'0');
    }
    case mOutro: {
        const auto n = qsizetype(lerNumero(p));
        // Wraps the row's bytes without copying them; the array is used only while the stream
        // reads from it.
        QByteArray forma = QByteArray::fromRawData(p, n);
        p += n;
        QDataStream s(forma);
        QVariant v;
        s >> v;
        return v;
    }
    }
    return {};
}

// Moves past the value at `p` without making it.
void pular(const char*& p) {
    // Must know the same marks as ler, with the same sizes. Signed and unsigned numbers share one
    // byte layout, so lerNumero steps over either without undoing the zig-zag.
    const auto marca = Marca(quint8(*p));
    switch (marca) {
    case mInvalido:
    case mFalso:
    case mVerdadeiro:
    case mTextoNulo:
        ++p;
        return;
    case mNuloTipado:
    case mInteiro:
    case mLongo:
    case mDataHora:
    case mData:
    case mHora:
        ++p;
        lerNumero(p);
        return;
    case mRealInteiro:
    case mRealMilesimo:
        ++p;
        lerNumero(p);
        return;
    case mDigitos:
        // One byte for the mark and one for the count of digits, then the value.
        p += 2;
        lerNumero(p);
        return;
    case mTextoComum:
        ++p;
        lerNumero(p);
        return;
    case mReal:
        p += 1 + sizeof(double);
        return;
    case mTexto:
    case mBytes:
    case mOutro: {
        ++p;
        const auto n = qsizetype(lerNumero(p));
        p += n;
        return;
    }
    }
}
} // namespace

TLinhaCompacta::TLinhaCompacta(const QVector<QVariant>& valores) : m_tamanho(int(valores.size())) {
    for (const QVariant& v : valores)
        escrever(m_dados, v);
    // Gives back the spare capacity left by the appends, since rows may be kept in this form in
    // large numbers.
    m_dados.squeeze();
}

// Values vary in length, so reaching the one at `i` means stepping over all those before it; the
// cost grows with the column's position. `p` is a copy, and the caller's pointer does not move.
QVariant TLinhaCompacta::ValorEm(const char* p, int tamanho, int i, const QVector<QString>* textos) {
    if (i < 0 || i >= tamanho) return {};
    for (int k = 0; k < i; ++k)
        pular(p);
    return ler(p, textos);
}

// Decodes the row in a single pass, which is much cheaper than calling ValorEm for each position.
QVector<QVariant> TLinhaCompacta::ValoresEm(const char* p, int tamanho, const QVector<QString>* textos) {
    QVector<QVariant> r;
    r.reserve(tamanho);
    for (int k = 0; k < tamanho; ++k)
        r << ler(p, textos);
    return r;
}

QVariant TLinhaCompacta::Valor(int i) const {
    return ValorEm(m_dados.constData(), m_tamanho, i);
}

QVector<QVariant> TLinhaCompacta::Valores() const {
    return ValoresEm(m_dados.constData(), m_tamanho);
}

// ---------------------------------------------------------------------------------------------
// Row store

namespace {
// A block holds a few hundred rows; a row longer than that gets a block of its own.
constexpr quint32 kBlocoLinhas = 64 * 1024;
// Texts kept once for all rows (a day's messages and product names repeat), and the shortest so
// kept: a shorter one takes no more in the row.
constexpr qsizetype kMaxTextosComuns = 1024;
constexpr qsizetype kMenorTextoComum = 4;
} // namespace

// Not a pure conversion: new texts join m_textos. The first "Arroz" gets place 0, and a row then
// holds two bytes for it instead of seven. Places are not reused or dropped until Limpar, so
// stored rows can rely on them.
QByteArray TArmazemLinhas::codificar(const TLinhaCompacta& linha) {
    // The row's bytes as they are, each text of kMenorTextoComum bytes or more as its place in the
    // list of texts (added there while the list has room).
    const QByteArray& dados = linha.Dados();
    QByteArray r;
    r.reserve(dados.size());
    const char* p = dados.constData();
    for (int k = 0; k < linha.Tamanho(); ++k) {
        const char* inicio = p;
        if (Marca(quint8(*p)) == mTexto) {
            const char* q = p + 1;
            const auto n = qsizetype(lerNumero(q));
            if (n >= kMenorTextoComum) {
                // Borrows the row's bytes for the lookup, so a text already known costs no
                // allocation.
                const QByteArray texto = QByteArray::fromRawData(q, n);
                auto it = m_indiceTextos.constFind(texto);
                if (it == m_indiceTextos.constEnd() && m_textos.size() < kMaxTextosComuns) {
                    // The key must be a copy of its own: `texto` points into the incoming row,
                    // which may be gone long before the index is.
                    it = m_indiceTextos.insert(QByteArray(q, n), quint32(m_textos.size()));
                    m_textos.append(QString::fromUtf8(q, n));
                    m_bytesTextos += n;
                }
                // Still not found means the list is full; the text is then copied as it is by the
                // code below, like the other values.
                if (it != m_indiceTextos.constEnd()) {
                    r.append(char(mTextoComum));
                    escreverNumero(r, it.value());
                    p = q + n;
                    continue;
                }
            }
        }
        pular(p);
        r.append(inicio, p - inicio);
    }
    return r;
}

void TArmazemLinhas::Limpar() {
    m_indiceTextos.clear();
    m_textos.clear();
    m_bytesTextos = 0;
    // The row table and the list of texts go together with the blocks, as the references point
    // into the blocks and the rows' bytes hold places in that list.
    m_refs.clear();
    m_refs.squeeze();
    m_blocos.clear();
    m_usadoNoUltimo = 0;
    m_vivos = m_mortos = 0;
}

TArmazemLinhas::Ref TArmazemLinhas::acrescentarBytes(const char* bytes, quint32 n, quint32 tamanho) {
    // A row never spans two blocks. With 65000 of 65536 bytes used, a row of 700 opens a new block
    // and the 536 bytes left stay unused; a row of 70000 gets a block of exactly that size.
    if (m_blocos.empty() || m_usadoNoUltimo + n > m_blocos.back().capacidade) {
        const quint32 capacidade = std::max(kBlocoLinhas, n);
        m_blocos.push_back({std::make_unique_for_overwrite<char[]>(capacidade), capacidade});
        m_usadoNoUltimo = 0;
    }
    const Ref r{quint32(m_blocos.size() - 1), m_usadoNoUltimo, n, tamanho};
    if (n > 0) memcpy(m_blocos.back().dados.get() + m_usadoNoUltimo, bytes, n);
    m_usadoNoUltimo += n;
    m_vivos += n;
    return r;
}

TArmazemLinhas::Ref TArmazemLinhas::guardar(const TLinhaCompacta& linha) {
    const QByteArray bytes = codificar(linha);
    return acrescentarBytes(bytes.constData(), quint32(bytes.size()), quint32(linha.Tamanho()));
}

void TArmazemLinhas::Inserir(int pos, const TLinhaCompacta& linha) {
    // Only the small references shift to make room; the bytes go to the end of the last block
    // whatever `pos` is, so block order and row order can differ.
    m_refs.insert(pos, guardar(linha));
}

void TArmazemLinhas::Substituir(int pos, const TLinhaCompacta& linha) {
    // The old size has to be read before the reference is overwritten. The new row must be in
    // m_refs before reescrever runs, because that copies whatever the table refers to.
    m_mortos += m_refs.at(pos).bytes;
    m_vivos -= m_refs.at(pos).bytes;
    m_refs[pos] = guardar(linha);
    reescrever();
}

void TArmazemLinhas::Remover(int pos) {
    m_mortos += m_refs.at(pos).bytes;
    m_vivos -= m_refs.at(pos).bytes;
    // The reference leaves before reescrever, which would otherwise copy the removed row over as a
    // live one.
    m_refs.remove(pos);
    reescrever();
}

void TArmazemLinhas::reescrever() {
    // Waits for at least 64 KiB of dead bytes and at least as many dead as live: 70000 dead beside
    // 200000 live stay put. A rewrite thus never copies more bytes than it frees.
    if (m_mortos < qsizetype(kBlocoLinhas) || m_mortos < m_vivos) return;
    // The live rows into new blocks, in their order; the old blocks go with the dead bytes.
    std::vector<Bloco> antigos;
    // The old blocks stay alive in `antigos` until the end of the method, since each row is copied
    // out of them.
    antigos.swap(m_blocos);
    m_usadoNoUltimo = 0;
    // acrescentarBytes adds every copied row to m_vivos again, so the count has to start from
    // zero.
    m_vivos = m_mortos = 0;
    for (Ref& r : m_refs)
        r = acrescentarBytes(antigos[r.bloco].dados.get() + r.inicio, r.bytes, r.tamanho);
}

QVariant TArmazemLinhas::Valor(int linha, int i) const {
    const Ref& r = m_refs.at(linha);
    return TLinhaCompacta::ValorEm(dados(r), int(r.tamanho), i, &m_textos);
}

QVector<QVariant> TArmazemLinhas::Valores(int linha) const {
    const Ref& r = m_refs.at(linha);
    return TLinhaCompacta::ValoresEm(dados(r), int(r.tamanho), &m_textos);
}

// Not const, because encoding `outra` may add texts to the list. Types count too: an int 5 and a
// qlonglong 5 have different marks and so differ.
bool TArmazemLinhas::Igual(int linha, const TLinhaCompacta& outra) {
    const Ref& r = m_refs.at(linha);
    if (int(r.tamanho) != outra.Tamanho()) return false;
    // The same values are the same bytes: a text has one place in the list of texts.
    const QByteArray bytes = codificar(outra);
    // Holds for a full list as well: it stays full until Limpar, so a text once stored in the row
    // itself is encoded that way again.
    return qsizetype(r.bytes) == bytes.size() &&
           (r.bytes == 0 || memcmp(dados(r), bytes.constData(), r.bytes) == 0);
}

qsizetype TArmazemLinhas::Bytes() const {
    // The unused end of the last block (at most one block, whatever the number of rows) aside; a
    // kept text counts its UTF-8 key and its text (twice its bytes at most) with their headers.
    return m_refs.capacity() * qsizetype(sizeof(Ref)) + m_vivos + m_mortos + 3 * m_bytesTextos +
           m_textos.size() * 80;
}

// ---------------------------------------------------------------------------------------------
// Model

TModeloConsulta::TModeloConsulta(QObject* parent) : QAbstractTableModel(parent) {}

qsizetype TModeloConsulta::BytesDasLinhas() const {
    return m_linhas.Bytes();
}

// The field names are taken first because every row is laid out in their order; a field's position
// in m_campos is its position in the row.
void TModeloConsulta::Carregar(const pa::TQuery& q) {
    beginResetModel();
    m_campos = q.FieldNames();
    m_linhas.Limpar();
    m_linhas.Reservar(q.RecordCount());
    for (int r = 0; r < q.RecordCount(); ++r) {
        QVector<QVariant> linha;
        linha.reserve(m_campos.size());
        for (const QString& c : m_campos)
            linha << q.Value(r, c);
        m_linhas.Acrescentar(TLinhaCompacta(linha));
    }
    // A layout set by DefinirColunas survives reloading: its columns name their fields, and data()
    // looks the names up in the new m_campos.
    if (!m_colunasFixas) {
        m_colunas.clear();
        for (const QString& c : m_campos) {
            Coluna col;
            col.campo = c;
            col.titulo = c;
            m_colunas.append(col);
        }
    }
    endResetModel();
}

// Only records the rule and sorts nothing. Rows already loaded or loaded later must come in this
// order, or the binary searches will miss keys.
void TModeloConsulta::DefinirChave(const QString& campo, Qt::SortOrder ordem) {
    m_campoChave = campo;
    m_ordemChave = ordem;
}

QVector<QVector<QVariant>> TModeloConsulta::LinhasDaConsulta(const pa::TQuery& q) const {
    // Field names are resolved once per query, not once per cell.
    QVector<QString> nomes;
    // An empty name marks a field the query lacks. Its cells become invalid variants, so the
    // positions still match m_campos.
    nomes.reserve(m_campos.size());
    for (const QString& c : m_campos)
        nomes << (q.FindField(c) ? c : QString());
    QVector<QVector<QVariant>> linhas;
    linhas.reserve(q.RecordCount());
    for (int r = 0; r < q.RecordCount(); ++r) {
        QVector<QVariant> linha;
        linha.reserve(nomes.size());
        for (const QString& c : nomes)
            linha << (c.isEmpty() ? QVariant() : q.Value(r, c));
        linhas << linha;
    }
    return linhas;
}

// Equal keys come before each other in neither direction, which both std::stable_sort and the
// binary search require.
bool TModeloConsulta::antes(const QVariant& a, const QVariant& b) const {
    const int c = compararChaves(a, b);
    return m_ordemChave == Qt::DescendingOrder ? c > 0 : c < 0;
}

// Binary search; callers check first that the key field exists. With descending keys 9, 7, 4, key
// 7 gives row 1, key 8 also 1 (where it would be inserted), and key 1 gives 3, the row count.
int TModeloConsulta::limiteInferior(const QVariant& chave) const {
    const int ic = IndiceCampo(m_campoChave);
    int lo = 0, hi = Linhas();
    while (lo < hi) {
        const int meio = lo + (hi - lo) / 2;
        if (antes(m_linhas.Valor(meio, ic), chave))
            lo = meio + 1;
        else
            hi = meio;
    }
    return lo;
}

int TModeloConsulta::LinhaDaChave(const QVariant& chave) const {
    const int ic = IndiceCampo(m_campoChave);
    if (ic < 0) return -1;
    const int p = limiteInferior(chave);
    // The search returns a place even for an absent key, so the key found there has to be
    // compared.
    return p < Linhas() && compararChaves(m_linhas.Valor(p, ic), chave) == 0 ? p : -1;
}

int TModeloConsulta::LinhasEntreChaves(const QVariant& menor, const QVariant& maior) const {
    const int ic = IndiceCampo(m_campoChave);
    if (ic < 0) return 0;
    const bool descendente = m_ordemChave == Qt::DescendingOrder;
    // The range is walked in row order, so in a descending model it starts at the larger key. With
    // keys 9, 7, 4 and the range 4 to 8, `de` is 1 and `ate` is 2, raised to 3 because key 4 is
    // present: two rows.
    const QVariant& primeira = descendente ? maior : menor;
    const QVariant& ultima = descendente ? menor : maior;
    const int de = limiteInferior(primeira);
    int ate = limiteInferior(ultima);
    if (ate < Linhas() && compararChaves(m_linhas.Valor(ate, ic), ultima) == 0) ++ate;
    // Bounds given the wrong way round would make the difference negative; they count as no rows.
    return std::max(0, ate - de);
}

// Works in a fixed order: remember what the view shows, remove, replace rows in place while
// collecting the new ones, insert those, then restore the scroll position. Without a key field it
// does nothing and returns zeros.
TModeloConsulta::Mescla TModeloConsulta::MesclarLinhas(QVector<QVector<QVariant>> linhas,
                                                       const QVector<QVariant>& remover,
                                                       QAbstractItemView* vista) {
    Mescla m;
    const int ic = IndiceCampo(m_campoChave);
    if (ic < 0) return m;

    // What the view shows at its top, unless that is the first row: a view at the top stays there.
    if (vista && vista->model() != this) vista = nullptr;
    // The anchor is remembered by key, since removals and insertions shift row numbers. The old
    // row number and pixel position are kept to measure how far it moved.
    QVariant chaveAncora;
    int linhaAncora = -1, colunaAncora = 0, topoAncora = 0;
    if (vista) {
        const QModelIndex topo = vista->indexAt(QPoint(0, 0));
        if (topo.isValid() && topo.row() > 0) {
            linhaAncora = topo.row();
            colunaAncora = topo.column();
            chaveAncora = m_linhas.Valor(linhaAncora, ic);
            topoAncora = vista->visualRect(topo).top();
        }
    }

    for (const QVariant& chave : remover) {
        // Looked up anew for each key, as every removal shifts the rows below it; keys not present
        // are skipped. A key that is also among the incoming rows is removed here and inserted
        // again later, and counts in both totals.
        const int r = LinhaDaChave(chave);
        if (r < 0) continue;
        beginRemoveRows({}, r, r);
        m_linhas.Remover(r);
        endRemoveRows();
        ++m.removidas;
    }

    // Incoming rows in the model's order; of two with the same key the later one counts.
    for (QVector<QVariant>& l : linhas)
        l.resize(m_campos.size());
    // Stability keeps rows of equal key in order of arrival, which is what lets the loop below
    // recognise the later one.
    std::stable_sort(
        linhas.begin(), linhas.end(),
        [&](const QVector<QVariant>& a, const QVector<QVariant>& b) { return antes(a.at(ic), b.at(ic)); });
    QVector<QPair<int, TLinhaCompacta>> novas; // place in the rows as they are now, row
    for (int i = 0; i < linhas.size(); ++i) {
        // Equal keys are now neighbours, so a row followed by its own key is superseded; of three
        // in a row only the last gets through.
        if (i + 1 < linhas.size() && compararChaves(linhas.at(i).at(ic), linhas.at(i + 1).at(ic)) == 0)
            continue;
        const QVector<QVariant>& l = linhas.at(i);
        // Nothing is inserted during this loop and replacing moves no row, so each place refers to
        // the same set of rows.
        const int p = limiteInferior(l.at(ic));
        TLinhaCompacta compacta(l);
        if (p < Linhas() && compararChaves(m_linhas.Valor(p, ic), l.at(ic)) == 0) {
            // An unchanged row causes no signal and leaves no dead bytes in the store.
            if (m_linhas.Igual(p, compacta)) continue;
            m_linhas.Substituir(p, compacta);
            Q_EMIT dataChanged(index(p, 0), index(p, qMax(0, columnCount() - 1)));
            ++m.alteradas;
        } else {
            novas.append({p, std::move(compacta)});
        }
    }
    // Places only grow along `novas`: inserting from the last block keeps the earlier places valid.
    for (int fim = int(novas.size()); fim > 0;) {
        // New rows sharing a place go in as one block. With keys 9, 7, 4 and incoming 8, 6, 5 the
        // places are 1, 2, 2: first 6 and 5 become rows 2 to 3, then 8 becomes row 1.
        const int p = novas.at(fim - 1).first;
        int inicio = fim - 1;
        while (inicio > 0 && novas.at(inicio - 1).first == p)
            --inicio;
        beginInsertRows({}, p, p + (fim - inicio) - 1);
        for (int i = inicio; i < fim; ++i)
            m_linhas.Inserir(p + (i - inicio), novas.at(i).second);
        endInsertRows();
        m.inseridas += fim - inicio;
        fim = inicio;
    }

    if (linhaAncora >= 0) {
        // If the anchor row itself was removed this gives -1, and the scroll position is left as
        // the view has it.
        const int nova = LinhaDaChave(chaveAncora);
        if (nova >= 0 && nova != linhaAncora) {
            // The scroll range must include the new rows before the position moves into it.
            vista->doItemsLayout();
            QScrollBar* barra = vista->verticalScrollBar();
            // In this mode the bar counts items, so an anchor moving from row 10 to 13 adds 3.
            // Otherwise it counts pixels, and the distance between the row's new and old top is
            // added.
            if (vista->verticalScrollMode() == QAbstractItemView::ScrollPerItem)
                barra->setValue(barra->value() + (nova - linhaAncora));
            else
                barra->setValue(barra->value() + vista->visualRect(index(nova, colunaAncora)).top() -
                                topoAncora);
        }
    }
    return m;
}

void TModeloConsulta::Limpar() {
    beginResetModel();
    m_linhas.Limpar();
    // With a fixed layout the fields and columns stay, so an emptied grid keeps its headers. The
    // key definition stays in either case.
    if (!m_colunasFixas) {
        m_campos.clear();
        m_colunas.clear();
    }
    endResetModel();
}

void TModeloConsulta::DefinirColunas(const QVector<Coluna>& colunas) {
    beginResetModel();
    m_colunas = colunas;
    // Nothing sets this back to false, so from here on Carregar and Limpar leave the columns to
    // the caller.
    m_colunasFixas = true;
    endResetModel();
}

void TModeloConsulta::SetTitulo(int coluna, const QString& titulo) {
    if (coluna < 0 || coluna >= m_colunas.size()) return;
    m_colunas[coluna].titulo = titulo;
    Q_EMIT headerDataChanged(Qt::Horizontal, coluna, coluna);
}

void TModeloConsulta::SetCampoColuna(int coluna, const QString& campo) {
    if (coluna < 0 || coluna >= m_colunas.size()) return;
    m_colunas[coluna].campo = campo;
    // The rows need no change, because the field is looked up by name on each read. The qMax keeps
    // the last row from becoming -1 in an empty model.
    Q_EMIT dataChanged(index(0, coluna), index(qMax(0, rowCount() - 1), coluna));
}

int TModeloConsulta::IndiceCampo(const QString& campo) const {
    for (int i = 0; i < m_campos.size(); ++i)
        if (m_campos.at(i).compare(campo, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QVariant TModeloConsulta::Valor(int linha, int indiceCampo) const {
    // Also absorbs the -1 that IndiceCampo returns for an unknown or empty field name, so such a
    // column reads as invalid values.
    if (linha < 0 || linha >= Linhas() || indiceCampo < 0 || indiceCampo >= m_campos.size()) return {};
    return m_linhas.Valor(linha, indiceCampo);
}

QVariant TModeloConsulta::Valor(int linha, const QString& campo) const {
    return Valor(linha, IndiceCampo(campo));
}

void TModeloConsulta::SetValor(int linha, const QString& campo, const QVariant& v) {
    const int i = IndiceCampo(campo);
    if (linha < 0 || linha >= Linhas() || i < 0) return;
    // A packed value cannot be changed in place because its length may differ, so the whole row is
    // decoded, altered and stored anew. The row keeps its position: a new value for the key field
    // must still fit the key order.
    QVector<QVariant> valores = m_linhas.Valores(linha);
    valores.resize(qMax(valores.size(), qsizetype(m_campos.size())));
    valores[i] = v;
    m_linhas.Substituir(linha, TLinhaCompacta(valores));
    Q_EMIT dataChanged(index(linha, 0), index(linha, columnCount() - 1));
}

int TModeloConsulta::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent has to report zero rows.
    return parent.isValid() ? 0 : Linhas();
}
int TModeloConsulta::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_colunas.size());
}

QString TModeloConsulta::campoDaColuna(int coluna) const {
    return coluna >= 0 && coluna < m_colunas.size() ? m_colunas.at(coluna).campo : QString();
}

QVariant TModeloConsulta::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Coluna& col = m_colunas.at(index.column());
    switch (role) {
    case Qt::DisplayRole: {
        const QVariant v = Valor(index.row(), col.campo);
        // The column's own formatter comes before the null test and receives nulls too, so it
        // decides how they are shown.
        if (col.formato) return col.formato(v);
        if (v.isNull()) return QString();
        if (v.metaType().id() == QMetaType::QDateTime)
            return QLocale().toString(v.toDateTime(), QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        // Fifteen significant digits hide the tail of binary fractions: 0.1 + 0.2 shows as 0.3
        // with the locale's decimal separator.
        if (v.metaType().id() == QMetaType::Double) return QLocale().toString(v.toDouble(), 'g', 15);
        return v.toString();
    }
    case Qt::EditRole:
        // Gives the stored value with its type, without the column's formatter.
        return Valor(index.row(), col.campo);
    case Qt::TextAlignmentRole:
        return int(col.alinhamento);
    case Qt::BackgroundRole:
        if (CorFundo) {
            const QColor c = CorFundo(index.row());
            if (c.isValid()) return c;
        }
        return {};
    case Qt::ForegroundRole:
        if (CorTexto) {
            const QColor c = CorTexto(index.row());
            if (c.isValid()) return c;
        }
        return {};
    default:
        return {};
    }
}

QVariant TModeloConsulta::headerData(int section, Qt::Orientation o, int role) const {
    // Row headers and sections out of range go to the base class, which numbers sections from 1.
    if (o != Qt::Horizontal || section < 0 || section >= m_colunas.size())
        return QAbstractTableModel::headerData(section, o, role);
    if (role == Qt::DisplayRole) return m_colunas.at(section).titulo;
    if (role == Qt::TextAlignmentRole) return int(m_colunas.at(section).alinhamentoTitulo);
    return {};
}

Qt::ItemFlags TModeloConsulta::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
