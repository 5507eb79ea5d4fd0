#pragma once
// The printed table of error codes: title, column headings and the company logo on every page,
// one three-cell row per code, and a footer with page number, print time and product caption.
#include "U_Relatorio.h"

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

protected:
    int PaintPages(QPainter& painter, QPrinter* printer) override;
};
