#pragma once
// List of the accounting inconsistencies of a failed accounting run, with its printed report.
#include "C_Form5.h"
#include "P_Query.h"

class QTableWidget;
class QLabel;
class QPrinter;
class QPagedPaintDevice;

class TF_ProcessarContabilizacaoInconsistencia : public TF_Single_Form5 {
    Q_OBJECT
public:
    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget* parent = nullptr); // FormCreate
    QToolButton* B_Imprime = nullptr;
    QTableWidget* Grid = nullptr;
    QLabel* Rodape = nullptr;
    pa::TQuery Q_Inconsistencia;
    QString sEmpresaContabil;
    QString sPeriodoContabil;

    void Q_Inconsistencia_Reabrir();
    int RecordCount() const { return Q_Inconsistencia.RecordCount(); }
    void B_ImprimeClick();
    // Draws the report "Relatorio" on any paged device (a printer or a PDF file); returns pages.
    int Relatorio(QPagedPaintDevice* device);
    // Where B_ImprimeClick prints; a PDF file name sends the report there instead.
    QString ArquivoSaida;
};

extern TF_ProcessarContabilizacaoInconsistencia* F_ProcessarContabilizacaoInconsistencia;
