#pragma once
// The station's error codes: the printed table, the messages the reading thread records and the
// rule that colours a grid row from its message.
#include <QString>
#include <QVariant>
#include <array>

struct TCodigoErro {
    const char* codigo;
    const char* descricao;
    const char* label1;
    const char* label2;
};

// The thirty codes of the printed table, in their fixed order.
extern const std::array<TCodigoErro, 30> kTabelaErros;

// The message recorded for a code: the code, ": " and the description, or the code's own fixed
// wording (also for the codes that only the reading thread records). Empty for an unknown code.
QString TextoErro(const QString& codigo);

// How a grid row is coloured from its message.
enum class TCorErro { Nenhuma, Geral, CaixaUtilizada };
// The number taken from characters 7 to 10 of a trimmed message holding "ERROR"; 0 otherwise.
int NumeroErroDaMensagem(const QVariant& mensagem);
TCorErro CorDaMensagem(const QVariant& mensagem);
