#pragma once
// The printed table of error codes: title, column headings and the company logo on every page,
// one three-cell row per code (its DataMatrix symbol with the code beside it, the description,
// and the two sample strings), and a footer with page number, print time and product caption.
#include "U_Relatorio.h"

#include <QBitArray>
#include <QImage>
#include <QString>
#include <QVector>

class TRelatorioTabelaErros : public TppReport {
    Q_OBJECT
public:
    struct Linha {
        QString codigo;
        QString descricao;
        QString label1;
        QString label2;
    };
    explicit TRelatorioTabelaErros(QObject* parent = nullptr);

    QVector<Linha> Linhas; // the report's data, in print order
    // The logo image (ppImage2) and whether it is printed.
    QImage ppImage2;
    bool ppImage2Visible = true;

    static QString Titulo();         // "Tabela de Erros do PLC / ERP"
    static QString LegendaProduto(); // the fixed product caption of the footer

    // Side of one DataMatrix module on paper: small enough for the table to fit its page, large
    // enough for an ordinary 2D reader.
    static constexpr double kModuloDataMatrixMm = 0.35;
    // The modules of the square DataMatrix (ECC 200) symbol of `texto`, row by row from the top,
    // true for dark; empty when the text cannot be encoded.
    static QVector<QBitArray> MatrizDataMatrix(const QString& texto);

protected:
    int PaintPages(QPainter& painter, QPrinter* printer) override;
};
