#include "U_ModeloConsulta.h"

#include "P_Query.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>

TModeloConsulta::TModeloConsulta(QObject* parent) : QAbstractTableModel(parent) {}

void TModeloConsulta::Carregar(const pa::TQuery& q) {
    beginResetModel();
    m_campos = q.FieldNames();
    m_linhas.clear();
    m_linhas.reserve(q.RecordCount());
    for (int r = 0; r < q.RecordCount(); ++r) {
        QVector<QVariant> linha;
        linha.reserve(m_campos.size());
        for (const QString& c : m_campos)
            linha << q.Value(r, c);
        m_linhas << linha;
    }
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

void TModeloConsulta::Limpar() {
    beginResetModel();
    m_linhas.clear();
    if (!m_colunasFixas) {
        m_campos.clear();
        m_colunas.clear();
    }
    endResetModel();
}

void TModeloConsulta::DefinirColunas(const QVector<Coluna>& colunas) {
    beginResetModel();
    m_colunas = colunas;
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
    Q_EMIT dataChanged(index(0, coluna), index(qMax(0, rowCount() - 1), coluna));
}

int TModeloConsulta::IndiceCampo(const QString& campo) const {
    for (int i = 0; i < m_campos.size(); ++i)
        if (m_campos.at(i).compare(campo, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QVariant TModeloConsulta::Valor(int linha, int indiceCampo) const {
    if (linha < 0 || linha >= m_linhas.size() || indiceCampo < 0 || indiceCampo >= m_campos.size()) return {};
    return m_linhas.at(linha).at(indiceCampo);
}

QVariant TModeloConsulta::Valor(int linha, const QString& campo) const {
    return Valor(linha, IndiceCampo(campo));
}

void TModeloConsulta::SetValor(int linha, const QString& campo, const QVariant& v) {
    const int i = IndiceCampo(campo);
    if (linha < 0 || linha >= m_linhas.size() || i < 0) return;
    m_linhas[linha][i] = v;
    Q_EMIT dataChanged(index(linha, 0), index(linha, columnCount() - 1));
}

int TModeloConsulta::rowCount(const QModelIndex& parent) const {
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
        if (col.formato) return col.formato(v);
        if (v.isNull()) return QString();
        if (v.metaType().id() == QMetaType::QDateTime)
            return QLocale().toString(v.toDateTime(), QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        if (v.metaType().id() == QMetaType::Double) return QLocale().toString(v.toDouble(), 'g', 15);
        return v.toString();
    }
    case Qt::EditRole:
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
