#pragma once
// A grid model over the rows of a query, fetched whole. Columns are the query's fields unless
// the caller lays them out itself; one column may be made editable (kept in the model only,
// never written to the database).
#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>
#include <functional>

namespace pa {
class TQuery;
}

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
    int Linhas() const { return int(m_linhas.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString campoDaColuna(int coluna) const;

    QStringList m_campos;
    QVector<QVector<QVariant>> m_linhas;
    QVector<Coluna> m_colunas;
    bool m_colunasFixas = false;
    QString m_editavel;
};
