/*
 * Wraps the pages painted by a subclass in a complete print job: Print runs the hook, opens the
 * painter and keeps the page count, and PrintToPdf hands it a printer that writes to a file.
 */
#include "U_Relatorio.h"

#include "P_Exception.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPainter>
#include <QPrinter>

Q_LOGGING_CATEGORY(lcRelatorio, "pa.dialogs.relatorio")

TppReport::TppReport(QObject* parent)
    : QObject(parent), Layout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(8, 8, 8, 8),
                              QPageLayout::Millimeter) {}

TppReport::~TppReport() = default;

void TppReport::Print(QPrinter* printer) {
    if (BeforePrint) BeforePrint(this);
    // Follows the hook, which may change Layout, and precedes begin, so the first page already has
    // it.
    printer->setPageLayout(Layout);
    QPainter painter;
    if (!painter.begin(printer)) throw pa::Exception(QStringLiteral("Não foi possível iniciar a impressão."));
    // If painting throws, the count of the previous print remains.
    m_pageCount = PaintPages(painter, printer);
    painter.end();
    qCDebug(lcRelatorio) << "printed" << m_pageCount << "pages";
}

void TppReport::PrintToPdf(const QString& fileName) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    printer.setCreator(QStringLiteral("Produção Automática"));
    Print(&printer);
    if (!QFileInfo::exists(fileName))
        throw pa::Exception(QStringLiteral("Não foi possível gravar o arquivo \"%1\".").arg(fileName));
}
