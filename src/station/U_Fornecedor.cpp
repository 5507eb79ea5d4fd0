/*
 * Keeps what each supplier expects in one table, searched by value or by text, so conversions in
 * both directions share the same rows. The Serial row is also the fallback and must stay last,
 * because a failed search by value returns the last row.
 */
#include "U_Fornecedor.h"

namespace {
// clang-format off
const TPerfilFornecedor kPerfis[] = {
    // fornecedor               texto            servidor sucesso recusa falha  mesma string
    {TFornecedor::Aplipack,    "Aplipack",      false,   false,  false, false, false},
    {TFornecedor::Asuan,       "Asuan",         false,   false,  false, false, true},
    {TFornecedor::Torfresma,   "Torfresma",     true,    true,   true,  true,  true},
    {TFornecedor::WRAutomacao, "WR Automação",  true,    false,  false, true,  true},
    {TFornecedor::Serial,      "Serial",        false,   false,  false, false, false},
};
// clang-format on
} // namespace

const TPerfilFornecedor& Perfil(TFornecedor fornecedor) {
    for (const TPerfilFornecedor& p : kPerfis)
        if (p.fornecedor == fornecedor) return p;
    return kPerfis[int(sizeof kPerfis / sizeof kPerfis[0]) - 1];
}

TFornecedor FornecedorDoTexto(const QString& texto) {
    // The match is exact, case included: "Torfresma" gives Torfresma, while "torfresma" gives
    // Serial.
    for (const TPerfilFornecedor& p : kPerfis)
        if (p.fornecedor != TFornecedor::Serial && texto == QString::fromUtf8(p.texto)) return p.fornecedor;
    return TFornecedor::Serial;
}

QString TextoFornecedor(TFornecedor fornecedor) {
    return QString::fromUtf8(Perfil(fornecedor).texto);
}
