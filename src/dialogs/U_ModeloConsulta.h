#pragma once
// A grid model over the rows of a query, fetched whole. Columns are the query's fields unless
// the caller lays them out itself; one column may be made editable (kept in the model only,
// never written to the database). Rows kept in the order of a key field can also be brought in a
// few at a time (MesclarLinhas), so a grid that refreshes often need not reload everything.
#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

class QAbstractItemView;

namespace pa {
class TQuery;
}

// One row of values kept compact: each value as its type and its bytes (numbers in as few bytes as
// they need, texts in UTF-8), about a third of what a vector of variants takes. A value comes back
// as it went in: the same type, the same null-ness.
class TLinhaCompacta {
public:
    TLinhaCompacta() = default;
    explicit TLinhaCompacta(const QVector<QVariant>& valores);
    int Tamanho() const { return m_tamanho; }
    // The value at `i`; an invalid variant beyond the row.
    QVariant Valor(int i) const;
    QVector<QVariant> Valores() const;
    bool operator==(const TLinhaCompacta& o) const {
        return m_tamanho == o.m_tamanho && m_dados == o.m_dados;
    }
    bool operator!=(const TLinhaCompacta& o) const { return !(*this == o); }
    // The row's encoded values.
    const QByteArray& Dados() const { return m_dados; }
    // The value at `i` of a row of `tamanho` values encoded at `dados`.
    // `textos`: the texts a row store keeps once for its rows.
    static QVariant ValorEm(const char* dados, int tamanho, int i, const QVector<QString>* textos = nullptr);
    static QVector<QVariant> ValoresEm(const char* dados, int tamanho,
                                       const QVector<QString>* textos = nullptr);

private:
    QByteArray m_dados;
    int m_tamanho = 0;
};

// The rows of a model, compact, their bytes side by side in large blocks rather than one
// allocation each: a day's rows take little more than their bytes, and rows kept for a day are not
// scattered among the short-lived allocations made between refreshes (which kept the freed
// memory around them from being reused or returned). A replaced or removed row's bytes stay in
// their block until the blocks are rewritten, once such bytes are half of all. Texts that repeat
// (a day's messages, product names) are kept once, each row holding its place among them.
class TArmazemLinhas {
public:
    int Linhas() const { return int(m_refs.size()); }
    void Limpar();
    void Reservar(int linhas) { m_refs.reserve(linhas); }
    void Acrescentar(const TLinhaCompacta& linha) { Inserir(Linhas(), linha); }
    void Inserir(int pos, const TLinhaCompacta& linha);
    void Substituir(int pos, const TLinhaCompacta& linha);
    void Remover(int pos);
    QVariant Valor(int linha, int i) const;
    QVector<QVariant> Valores(int linha) const;
    bool Igual(int linha, const TLinhaCompacta& outra);
    // Memory the rows hold: the row table at its capacity, the rows' bytes and the bytes of rows
    // replaced or removed but not yet rewritten. The unused end of the last block is left out.
    qsizetype Bytes() const;
    // Bytes of replaced or removed rows still in their blocks.
    qsizetype BytesMortos() const { return m_mortos; }

private:
    struct Ref {
        quint32 bloco;
        quint32 inicio;
        quint32 bytes;
        quint32 tamanho;
    };
    struct Bloco {
        std::unique_ptr<char[]> dados;
        quint32 capacidade;
    };
    // `n` bytes of a row of `tamanho` values at the end of the last block (or of a new one).
    Ref acrescentarBytes(const char* bytes, quint32 n, quint32 tamanho);
    Ref guardar(const TLinhaCompacta& linha);
    QByteArray codificar(const TLinhaCompacta& linha);
    const char* dados(const Ref& r) const { return m_blocos[r.bloco].dados.get() + r.inicio; }
    void reescrever();

    QVector<Ref> m_refs;
    std::vector<Bloco> m_blocos;
    quint32 m_usadoNoUltimo = 0;
    qsizetype m_vivos = 0;                     // bytes of the rows in m_refs
    qsizetype m_mortos = 0;                    // bytes of rows replaced or removed, still in their blocks
    QHash<QByteArray, quint32> m_indiceTextos; // a kept text's UTF-8 -> its place in m_textos
    QVector<QString> m_textos;
    qsizetype m_bytesTextos = 0;
};

class TModeloConsulta : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Coluna {
        QString campo;  // field name (case-insensitive); empty = no field
        QString titulo; // header caption
        Qt::Alignment alinhamentoTitulo = Qt::AlignLeft | Qt::AlignVCenter;
        Qt::Alignment alinhamento = Qt::AlignLeft | Qt::AlignVCenter;
        std::function<QString(const QVariant&)> formato; // display text; default: the value as text
        bool visivel = true;
    };

    explicit TModeloConsulta(QObject* parent = nullptr);

    // Copies the rows and field names of an open query.
    void Carregar(const pa::TQuery& q);
    void Limpar();
    // Fixed column layout; without it every field is a column titled with its name.
    void DefinirColunas(const QVector<Coluna>& colunas);
    const QVector<Coluna>& Colunas() const { return m_colunas; }
    void SetTitulo(int coluna, const QString& titulo);
    void SetCampoColuna(int coluna, const QString& campo);
    void SetEditavel(const QString& campo) { m_editavel = campo; }
    // Background of a row, asked for every cell (invalid colour: none).
    std::function<QColor(int linha)> CorFundo;
    std::function<QColor(int linha)> CorTexto;

    const QStringList& Campos() const { return m_campos; }
    int IndiceCampo(const QString& campo) const;
    QVariant Valor(int linha, const QString& campo) const;
    QVariant Valor(int linha, int indiceCampo) const;
    void SetValor(int linha, const QString& campo, const QVariant& v);
    int Linhas() const { return m_linhas.Linhas(); }
    // What the rows take in memory.
    qsizetype BytesDasLinhas() const;

    // The field that identifies a row and the order the rows are kept in (the order of the query
    // that loads them). Needed by MesclarLinhas.
    void DefinirChave(const QString& campo, Qt::SortOrder ordem = Qt::DescendingOrder);
    const QString& CampoChave() const { return m_campoChave; }
    // The rows of an open query laid out in this model's field order (fields it lacks are null).
    QVector<QVector<QVariant>> LinhasDaConsulta(const pa::TQuery& q) const;
    // Row of a key, or -1.
    int LinhaDaChave(const QVariant& chave) const;
    // How many rows have keys from `menor` to `maior`, both included.
    int LinhasEntreChaves(const QVariant& menor, const QVariant& maior) const;

    struct Mescla {
        int inseridas = 0;
        int alteradas = 0; // rows replaced by a different content
        int removidas = 0;
    };
    // Brings rows in without resetting the model: a row whose key is present replaces it (and is
    // signalled only when its content differs), the others are inserted at their place in key
    // order, and the rows of the keys in `remover` leave. Views therefore keep their selection
    // and current row. With `vista` given, the rows it shows stay in view, unless it was showing
    // the first row, in which case it stays at the top and rows inserted there come into view.
    Mescla MesclarLinhas(QVector<QVector<QVariant>> linhas, const QVector<QVariant>& remover = {},
                         QAbstractItemView* vista = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString campoDaColuna(int coluna) const;
    // True when key a comes before key b in the model's order.
    bool antes(const QVariant& a, const QVariant& b) const;
    // First row whose key does not come before `chave`.
    int limiteInferior(const QVariant& chave) const;

    QStringList m_campos;
    TArmazemLinhas m_linhas;
    QVector<Coluna> m_colunas;
    bool m_colunasFixas = false;
    QString m_editavel;
    QString m_campoChave;
    Qt::SortOrder m_ordemChave = Qt::DescendingOrder;
};
