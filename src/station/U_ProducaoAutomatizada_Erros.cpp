/*
 * Turns error codes into message texts and reads such texts back to choose a row colour. TextoErro
 * builds the text from two sources, a small map of fixed wordings first and then the thirty-entry
 * table. CorDaMensagem goes the other way: NumeroErroDaMensagem cuts the number out of the text by
 * position, and the number picks the colour. The two directions are tied only by the layout
 * "ERROR_nnnn: ...", so a wording that doesn't start with its code loses its colour.
 */
#include "U_ProducaoAutomatizada_Erros.h"

#include <QHash>

// The header's extern declaration gives this const array external linkage; without that include it
// would be private to this file. The size 30 is written in both places and must change together
// with the entries: one too many doesn't compile, one too few leaves a last entry of null
// pointers.
const std::array<TCodigoErro, 30> kTabelaErros = {{
    {"ERROR_0001", "Não leitura de pré-etiqueta na balança",
     "CB1_Balanza = 0000000000000000000000 Peso = 12345g", "0000000000000000000000%12345g"},
    {"ERROR_0002", "Não leitura de peso na balança", "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 00000g",
     "CCCCCCCCCSSSSSSSSSSTPP%00000g"},
    {"ERROR_0003", "Peso fora do range ou diferente com o primário",
     "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g", "CCCCCCCCCSSSSSSSSSSTPP%12345g"},
    {"ERROR_0004", "Código não gerado no encaixotamento (Caixa não existe)",
     "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g", "CCCCCCCCCSSSSSSSSSSTPP%12345g"},
    {"ERROR_0005", "Código com etiqueta de caixa gerada (Caixa já utilizada)",
     "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g", "CCCCCCCCCSSSSSSSSSSTPP%12345g"},
    {"ERROR_0006", "Código sem ordem de produção", "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g",
     "CCCCCCCCCSSSSSSSSSSTPP"},
    {"ERROR_0007", "Peso médio não coincide com pesagem",
     "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g", "CCCCCCCCCSSSSSSSSSSTPP%12345g"},
    {"ERROR_0008", "Peso abaixo do permitido", "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g",
     "CCCCCCCCCSSSSSSSSSSTPP%12345g"},
    {"ERROR_0009", "Peso acima do permitido", "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g",
     "CCCCCCCCCSSSSSSSSSSTPP%12345g"},
    {"ERROR_0010", "ERROR_0010: Não leitura de quantidade de peças",
     "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g", "CCCCCCCCCSSSSSSSSSST00%12345g"},
    {"ERROR_0011", "Quantidade de peças abaixo do permitido", "", ""},
    {"ERROR_0012", "Quantidade de peças acima do permitido", "", ""},
    {"ERROR_0013", "Quantidade de OP acima do permitido", "", ""},
    {"ERROR_0014", "Linha de produção não está ativa ou não pertence a linha automática", "", ""},
    {"ERROR_0015", "Utilização de peso padrão fora do limite mínimo e máximo permitidos", "", ""},
    {"ERROR_0016", "Item já concluído!", "", ""},
    {"ERROR_0017",
     "Quantidade de peça informada ultrapassou a quantidade restante possível em relação a matéria prima que "
     "entrou na produção!",
     "", ""},
    {"ERROR_0018", "Coleta de amostra não realizada!", "", ""},
    {"ERROR_0019", "Layout de etiqueta com diferença no tamanho de caracteres permitidos.", "", ""},
    {"ERROR_0020", "Caixa selecionada para Coleta de Amostra.", "", ""},
    {"ERROR_0021", "O.P já atingiu a quantidade de peso programada para este produto.", "", ""},
    {"ERROR_0022", "Falta pesar o restante da O.P", "", ""},
    {"ERROR_9992", "Erro na impressão da etiqueta testeira", "", ""},
    {"ERROR_9993", "Erro ao montar estrutura de leitura: Quantidade de tag's divergente", "", ""},
    {"ERROR_9994", "Erro ao buscar nomes da tag's na tabela de parâmetros", "", ""},
    {"ERROR_9995", "Tag referente ao servidor divergente ou não parametrizada", "", ""},
    {"ERROR_9996", "Tag referente ao identificador de leitura divergente ou não parametrizada", "", ""},
    {"ERROR_9997", "Tag referente aos dados da balança divergente ou não parametrizada", "", ""},
    {"ERROR_9998", "Tag referente a confirmação de leitura divergente ou não parametrizada", "", ""},
    {"ERROR_9999", "Erro geral", "", ""},
}};

namespace {
// Codes whose recorded message is not "code: description" of the table.
const QHash<QString, QString>& mensagensProprias() {
    // Built on the first call, under the language's own lock for local statics, and only read
    // afterwards, so several threads may look codes up. Each text must carry its own code at the
    // start, since it is returned as it stands.
    static const QHash<QString, QString> m = {
        {QStringLiteral("ERROR_0010"), QStringLiteral("ERROR_0010: Não leitura de quantidade de peças")},
        {QStringLiteral("ERROR_0020"), QStringLiteral("ERROR_0020: Caixa selecionada para amostra.")},
        {QStringLiteral("ERROR_0021"),
         QStringLiteral(
             "ERROR_0021: Esta O.P já atingiu a quantidade de peso programada para este produto!")},
        {QStringLiteral("ERROR_0023"), QStringLiteral("ERROR_0023: Não leitura de pré-etiqueta na Aplipack")},
        {QStringLiteral("ERROR_0024"), QStringLiteral("ERROR_0024: Timeout do leitor (ERRO1) Torfresma")},
        {QStringLiteral("ERROR_0025"), QStringLiteral("ERROR_0025: Falha na leitura (ERRO2) Torfresma")},
        {QStringLiteral("ERROR_0026"),
         QStringLiteral("ERROR_0026: Falha comunicaçõa balança (ERRO3) Torfresma")},
        {QStringLiteral("ERROR_0027"), QStringLiteral("ERROR_0027: Falha balança (ERRO4) Torfresma")},
        {QStringLiteral("ERROR_0028"), QStringLiteral("ERROR_0028: Timeout do leitor (No Read) WR")},
    };
    return m;
}
} // namespace

QString TextoErro(const QString& codigo) {
    const auto& proprias = mensagensProprias();
    // The map goes first because some codes are in both sources: from the table, ERROR_0010 would
    // come out with its code twice, as its description already holds it.
    if (auto it = proprias.find(codigo); it != proprias.end()) return *it;
    // Exact, case-sensitive match. ERROR_0006 gives "ERROR_0006: Código sem ordem de produção";
    // the accents are why the description is decoded as UTF-8.
    for (const TCodigoErro& e : kTabelaErros)
        if (codigo == QLatin1String(e.codigo))
            return QString::fromUtf8(e.codigo) + QStringLiteral(": ") + QString::fromUtf8(e.descricao);
    // Passed on to CorDaMensagem, this empty text gives number 0 and no colour.
    return {};
}

int NumeroErroDaMensagem(const QVariant& mensagem) {
    if (mensagem.isNull()) return 0;
    // The number is cut at a fixed position, so leading blanks would shift it.
    const QString texto = mensagem.toString().trimmed();
    // Without this test an ordinary text could pass for an error: "Caixa 1234" has 1234 in the
    // very place of the number.
    if (!texto.contains(QLatin1String("ERROR"))) return 0;
    bool ok = false;
    // "ERROR_0005: ..." gives "0005", hence 5. A text that ends too early or has letters there
    // fails the conversion and counts as 0.
    const int n = texto.mid(6, 4).toInt(&ok);
    return ok ? n : 0;
}

TCorErro CorDaMensagem(const QVariant& mensagem) {
    const int n = NumeroErroDaMensagem(mensagem);
    if (n == 5) return TCorErro::CaixaUtilizada;
    // Every positive number but 5 lands here, whether or not the table knows it, so a new code
    // gets this colour with no change. Four characters can't exceed 9999; 0 falls through to no
    // colour.
    if ((n >= 1 && n <= 4) || (n >= 6 && n <= 9999)) return TCorErro::Geral;
    return TCorErro::Nenhuma;
}
