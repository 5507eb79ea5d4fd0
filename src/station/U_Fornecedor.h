#pragma once
// The kinds of line the station reads, and what each one's equipment expects: the one place that
// knows the suppliers. The line's supplier text (`fornecedor_esteira_automat`) is read once into a
// TFornecedor; the text itself stays for the database and the monitor. A new kind of line is a
// value here, a row in the table and its way of reading.
#include <QString>

enum class TFornecedor {
    Aplipack,    // the station is the client of the Aplipack server
    Asuan,       // the PLC, through the OPC client library
    Torfresma,   // the equipment connects to the station's conveyor port, and hears answers
    WRAutomacao, // as Torfresma, but hears only general failures
    Serial,      // a barcode reader and a scale (any other supplier text)
};

struct TPerfilFornecedor {
    TFornecedor fornecedor;
    const char* texto;        // the supplier text as lines hold it (UTF-8)
    bool servidor;            // the equipment connects to the station's conveyor port
    bool ouveSucesso;         // hears "200: Transação OK" for a recorded box
    bool ouveRecusa;          // hears "400: " and the error of a refused box
    bool ouveFalhaGeral;      // hears "500: " and the error when the run fails
    bool mesmaStringUmaCaixa; // the same line string twice in a row is one box
};

// The row of a kind of line.
const TPerfilFornecedor& Perfil(TFornecedor fornecedor);
// The kind of line a supplier text names; any text but the four conveyor suppliers' is the
// serial reader and scale.
TFornecedor FornecedorDoTexto(const QString& texto);
// The supplier text of a kind of line, as lines hold it ("Serial" for the reader and scale).
QString TextoFornecedor(TFornecedor fornecedor);
