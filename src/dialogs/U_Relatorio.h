#pragma once
// A printable report: paints its pages onto a printer (the preview's, a real printer or a PDF
// file). The device tells whether it is going to the screen preview or straight to paper.
#include <QObject>
#include <QPageLayout>
#include <QString>
#include <functional>

class QPainter;
class QPrinter;

class TppReport : public QObject {
    Q_OBJECT
public:
    explicit TppReport(QObject* parent = nullptr);
    ~TppReport() override;

    QString DeviceType = QStringLiteral("Screen"); // "Screen" or "Printer"
    QPageLayout Layout;
    // Runs each time the report starts printing, before the first page is painted.
    std::function<void(TppReport*)> BeforePrint;

    // Paints every page onto `printer` (which must already be set up).
    void Print(QPrinter* printer);
    // Writes the report to a PDF file; throws pa::Exception when the file cannot be written.
    void PrintToPdf(const QString& fileName);
    // Pages of the last print.
    int PageCount() const { return m_pageCount; }

protected:
    // Paints the pages; returns how many were painted.
    virtual int PaintPages(QPainter& painter, QPrinter* printer) = 0;

private:
    int m_pageCount = 0;
};
