/*
 * Shows the rows of one query in a grid and prints those rows as an A4 report. The constructor
 * builds the widgets and stores the SQL text without running it, so Q_Inconsistencia_Reabrir has
 * to be called before the grid or the report has rows. The print button leads to B_ImprimeClick,
 * which picks the output device and leaves the drawing to Relatorio. Grid and report walk the same
 * cursor of Q_Inconsistencia, and each puts it back on the first row when done.
 */
#include "U_ProcessarContabilizacaoInconsistencia.h"

#include "P_Guard.h"
#include "U_Datamodule_Library.h"
#include "U_HostSql.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace pa;

// Starts null, and the constructor does not set it: whoever creates the form assigns it.
TF_ProcessarContabilizacaoInconsistencia* F_ProcessarContabilizacaoInconsistencia = nullptr;

namespace {
struct Coluna {
    const char* titulo;
    const char* campo;
};
// The position matters as well as the text: index 1 is formatted as a date in the grid, and the
// report places each title at the column start of the same index. A new column also means changing
// the literal 6 in the loops and in setColumnCount, and the x table in Relatorio.
const Coluna kColunas[] = {
    {"Empresa", "CODIGO_EMPRESA"}, {"Data", "DATA"},           {"Chave", "CHAVE"},
    {"Espécie", "ESPECIE"},        {"Documento", "DOCUMENTO"}, {"Descrição", "DESCRICAO"}};

QString dataCurta(const QDateTime& dt) {
    return dt.date().toString(QStringLiteral("dd/MM/yyyy"));
}
} // namespace

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget* parent)
    : TF_Single_Form5(parent) {
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowTitle(tr("Inconsistências Contábeis"));
    resize(900, 500);
    B_Imprime = new QToolButton(this);
    B_Imprime->setText(tr("&Imprime"));
    B_Imprime->setToolTip(tr("Imprimir o relatório"));
    ToolBar->addWidget(B_Imprime);
    connect(B_Imprime, &QToolButton::clicked, this, [this] { guard(this, [this] { B_ImprimeClick(); }); });

    Grid = new QTableWidget(this);
    Grid->setColumnCount(6);
    QStringList titulos;
    for (const Coluna& c : kColunas)
        titulos << QString::fromUtf8(c.titulo);
    Grid->setHorizontalHeaderLabels(titulos);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->horizontalHeader()->setStretchLastSection(true);
    Rodape = new QLabel(this);
    layout()->addWidget(Grid);
    layout()->addWidget(Rodape);

    sEmpresaContabil = NomeEmpresa(EmpresaAtual().toDouble());
    const QString hoje = dataCurta(DataHoraServidor());
    // Both ends of the period are the server's current date. Relatorio reads this field and the
    // company name when it prints, so a value assigned after construction is the one that appears.
    sPeriodoContabil = hoje + QStringLiteral(" a ") + dataCurta(DataHoraServidor());
    // Added once here; Q_Inconsistencia_Reabrir reuses the text, and adding it again would append
    // a second statement.
    Q_Inconsistencia.SQL.Add(hostsql::kInconsistencias);
}

void TF_ProcessarContabilizacaoInconsistencia::Q_Inconsistencia_Reabrir() {
    Q_Inconsistencia.Close();
    Q_Inconsistencia.Open();
    // Sized before filling, because QTableWidget ignores an item set outside its rows; this also
    // drops surplus rows from an earlier, longer result.
    Grid->setRowCount(Q_Inconsistencia.RecordCount());
    int row = 0;
    for (Q_Inconsistencia.First(); !Q_Inconsistencia.Eof(); Q_Inconsistencia.Next(), ++row) {
        for (int c = 0; c < 6; ++c) {
            const TField f = Q_Inconsistencia.FieldByName(QString::fromLatin1(kColunas[c].campo));
            // A null date takes the AsString branch, so it is not formatted as a date.
            const QString texto = c == 1 && !f.IsNull() ? dataCurta(f.AsDateTime()) : f.AsString();
            // The grid owns the new item and deletes the one it replaces.
            Grid->setItem(row, c, new QTableWidgetItem(texto));
        }
    }
    Q_Inconsistencia.First();
    Rodape->setText(QStringLiteral("Total: %1").arg(Q_Inconsistencia.RecordCount()));
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick() {
    if (!ArquivoSaida.isEmpty()) {
        QPdfWriter pdf(ArquivoSaida);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        Relatorio(&pdf);
        return;
    }
    // No dialog is shown: the job goes to the default printer.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    Relatorio(&printer);
}

// Keeps a running vertical position y, in device units, that cabecalho resets and each row
// advances. An empty result still gives one page with header and footer, so the return value is at
// least 1.
int TF_ProcessarContabilizacaoInconsistencia::Relatorio(QPagedPaintDevice* device) {
    // RelatorioBeforePrint: the header labels take the company and the period.
    const QString empresa = sEmpresaContabil;
    const QString periodo = sPeriodoContabil;
    QPainter p(device);
    const QRect page(0, 0, device->width(), device->height());
    const int dpi = device->logicalDpiY();
    // Half an inch whatever the device: 600 units at 1200 dpi.
    const int margem = dpi / 2;
    const QRect area = page.adjusted(margem, margem, -margem, -margem);
    QFont normal(QStringLiteral("DejaVu Sans"), 8);
    QFont titulo(QStringLiteral("DejaVu Sans"), 12, QFont::Bold);
    const int x[] = {0, 8, 20, 34, 46, 60}; // column starts, in percent of the width
    // With an area 1000 units wide, column 2 starts 200 from the left and column 5 at 600, leaving
    // 40 percent for the description.
    auto colX = [&](int c) { return area.left() + area.width() * x[c] / 100; };
    // Taken once, so every page carries the same time of issue.
    const QString emissao =
        QLocale(QLocale::Portuguese, QLocale::Brazil)
            .toString(QDateTime::currentDateTime(), QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    int pagina = 0;
    int y = 0;
    // Begins a page: counts it, returns y to the top and leaves y below the heading rule. It ends
    // with the normal font selected, which the row heights and the footer are measured with.
    auto cabecalho = [&] {
        ++pagina;
        y = area.top();
        p.setFont(titulo);
        const int ht = p.fontMetrics().height();
        p.drawText(QRect(area.left(), y, area.width(), ht), Qt::AlignHCenter,
                   tr("Relação Inconsistências Contabilização"));
        y += ht + dpi / 10;
        p.setFont(normal);
        const int h = p.fontMetrics().height();
        p.drawText(area.left(), y + h, tr("Empresa:") + QLatin1Char(' ') + empresa);
        y += h + 2;
        p.drawText(area.left(), y + h, tr("Período:") + QLatin1Char(' ') + periodo);
        y += h + dpi / 10;
        QFont negrito = normal;
        negrito.setBold(true);
        p.setFont(negrito);
        for (int c = 0; c < 6; ++c)
            p.drawText(colX(c), y + h, QString::fromUtf8(kColunas[c].titulo));
        y += h + 4;
        p.drawLine(area.left(), y, area.right(), y);
        y += 4;
        p.setFont(normal);
    };
    // Placed from the bottom of the area without touching y. It prints the current page number, so
    // it must run before cabecalho counts the next page.
    auto rodape = [&] {
        const int h = p.fontMetrics().height();
        const int yr = area.bottom() - h;
        p.drawLine(area.left(), yr - 4, area.right(), yr - 4);
        p.drawText(area.left(), yr + h - 2, tr("ZELTA - Sistema de Gestão Empresarial"));
        p.drawText(QRect(area.left(), yr, area.width(), h), Qt::AlignHCenter, tr("Emissão:") + ' ' + emissao);
        p.drawText(QRect(area.left(), yr, area.width(), h), Qt::AlignRight,
                   tr("Pag.:") + ' ' + QString::number(pagina));
    };
    cabecalho();
    // Measured after the first header, when the normal font is active. With a bottom of 1000 and a
    // text height of 20, the footer rule is at 976 and rows end by 952.
    const int limite = area.bottom() - 2 * p.fontMetrics().height() - 8;
    for (Q_Inconsistencia.First(); !Q_Inconsistencia.Eof(); Q_Inconsistencia.Next()) {
        const TField data = Q_Inconsistencia.FieldByName(QStringLiteral("DATA"));
        const QString valores[] = {Q_Inconsistencia.FieldByName(QStringLiteral("CODIGO_EMPRESA")).AsString(),
                                   data.IsNull() ? QString() : dataCurta(data.AsDateTime()),
                                   Q_Inconsistencia.FieldByName(QStringLiteral("CHAVE")).AsString(),
                                   Q_Inconsistencia.FieldByName(QStringLiteral("ESPECIE")).AsString(),
                                   Q_Inconsistencia.FieldByName(QStringLiteral("DOCUMENTO")).AsString(),
                                   Q_Inconsistencia.FieldByName(QStringLiteral("DESCRICAO_ERRO")).AsString()};
        // The height is only a generous bound, so that the measured height of the wrapped
        // description is not cut short.
        const QRect descricao(colX(5), 0, area.right() - colX(5), 100000);
        const int altura = std::max(p.fontMetrics().height(),
                                    p.boundingRect(descricao, Qt::TextWordWrap, valores[5]).height());
        // The whole row moves to the next page rather than being split. The footer is drawn before
        // newPage, since afterwards drawing lands on the new sheet.
        if (y + altura > limite) {
            rodape();
            device->newPage();
            cabecalho();
        }
        for (int c = 0; c < 5; ++c)
            p.drawText(QRect(colX(c), y, colX(c + 1) - colX(c), altura), 0, valores[c]);
        p.drawText(QRect(colX(5), y, area.right() - colX(5), altura), Qt::TextWordWrap, valores[5]);
        y += altura + 2;
    }
    rodape();
    Q_Inconsistencia.First();
    return pagina;
}
