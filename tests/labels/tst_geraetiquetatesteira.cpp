// Label batches started from a record on the real databases: box numbers, the label checks and
// their gating, recording a box and undoing it (with the reason kept), slaughter lots, shelves,
// reprocessing, second copies, the printer turn of batches that do not spool, and closing the
// station while batches run.
#include "LabelTestSupport.h"
#include "LoteEtiquetaTeste.h"
#include "P_Query.h"
#include "P_Settings.h"
#include "P_ThreadRegistry.h"
#include "PaTestDb.h"
#include "U_Datamodule_Library.h"
#include "U_GeraEtiquetaProducao.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <functional>

using namespace pa;
using labeltest::RelatorioEtiquetas;

namespace {

// Runs one statement on a query of its own, so neither text nor parameters carry over between
// calls. Arrange steps go through here; reads go through valor.
void sql(const QString& texto) {
    TQuery q;
    q.SQL.SetText(texto);
    q.ExecSQL();
}

// Returns the first column of the first row, or an invalid QVariant when the query finds no row.
// An invalid value converts to 0 or an empty text, so a check that expects 0 also passes when the
// row does not exist; use COUNT, which returns a row even for an empty table, where that
// difference matters.
QVariant valor(const QString& texto) {
    TQuery q;
    q.SQL.SetText(texto);
    q.Open();
    return q.IsEmpty() ? QVariant() : q.Fields(0).AsVariant();
}

// Drawing consumes a value, so the call itself moves the sequence. After a call that returned n, a
// batch that draws twice takes n+1 and n+2, and the next call here returns n+3; the numbering
// tests count draws this way.
qint64 proximoValor(const char* sequencia) {
    return qint64(ProximoSequencial(QLatin1String(sequencia)));
}

// The plant of the tests: company 1, line 1 (deboning, plant code 1, eight-digit box numbers with
// the plant code), two products. Template layout 9601 prints the box number; 9602 is an inactive
// field layout; field layout 9603 prints the box number through a print file.
void layoutsDeTeste() {
    sql("INSERT INTO zelta_fis.empresa (codigo_empresa, razao_social) VALUES (1, 'Frigorífico de Teste')");
    sql("INSERT INTO zelta_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, tipo_processo, "
        "codigo_fabrica) VALUES (1, 1, 'Linha 01', 'D', 1)");
    // With this mask and the company flag at 1, sequence value 42 becomes the box number
    // 00000042001: eight digits, then plant code 1 padded to three.
    sql("INSERT INTO zelta_pcp.parametro_numero_etiqueta (codigo_empresa, formato_numero_caixa, "
        "imprime_empresa) "
        "VALUES (1, '00000000', 1)");
    sql("INSERT INTO zelta_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_empresa) "
        "VALUES (1, '100101', 'Picanha', 1)");
    sql("INSERT INTO zelta_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_empresa) "
        "VALUES (2, '100102', 'Contrafilé', 1)");
    // The layout's query echoes the bound box number as CAIXA and the template places it between
    // ^XA^FD and ^FS^XZ. caixasImpressas searches for exactly this frame, so template and
    // expression have to change together.
    sql("INSERT INTO zelta_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, "
        "layout_etiqueta) "
        "VALUES (9601, 'Caixa', 'SELECT CAST(:NUMERO_CAIXA AS VARCHAR(40)) AS CAIXA FROM dual', 1, 1, "
        "'^XA^FD<<CAIXA>>^FS^XZ')");
    // The inactive layout serves as a second layout that cannot be printed, which
    // segundaViaERegistroAbate needs to see a second copy unmarked.
    sql("INSERT INTO zelta_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout) "
        "VALUES (9602, 'Inativa', 'SELECT 1 AS UM FROM dual', 0, NULL)");
    // The quoted alias keeps CAIXA in upper case on PostgreSQL, which folds unquoted names to
    // lower case. The value field 960312 below names the column in upper case.
    sql("INSERT INTO zelta_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout) VALUES (9603, "
        "'Caixa em arquivo', 'SELECT CAST(:NUMERO_CAIXA AS VARCHAR(40)) AS \"CAIXA\" FROM dual', 1, NULL)");
    sql("INSERT INTO zelta_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo) "
        "VALUES (960301, 9603, 1, 0)");
    // The three fields of the single record follow their ordem: a literal, the value of column
    // CAIXA, a literal. Joined, they give the same ^XA^FD...^FS^XZ text as layout 9601, so both
    // layouts describe an equal label.
    sql("INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, "
        "conteudo, "
        "nome, elimina_espaco_vazio) VALUES (960311, 960301, 1, 'C', '^XA^FD', 'inicio', 0)");
    sql("INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, "
        "conteudo, "
        "nome, elimina_espaco_vazio) VALUES (960312, 960301, 2, 'V', 'CAIXA', 'caixa', 1)");
    sql("INSERT INTO zelta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, "
        "conteudo, "
        "nome, elimina_espaco_vazio) VALUES (960313, 960301, 3, 'C', '^FS^XZ', 'fim', 0)");
}

// A box of the test plant's line 1, order 500, item 501, lot 42.
TEtiqueta etiquetaBase(const QString& destino) {
    // The clock is read once, so production, print and expiry dates derive from one instant. It is
    // the same server clock that validacao uses to build the expected messages.
    const QDateTime agora = DataHoraServidor();
    TEtiqueta e;
    e.qtdEtiquetas = 1;
    e.idLinhaProducao = 1;
    e.codigoEmpresa = 1;
    e.idLayoutImpressao = 9601;
    e.portaImpressora = destino;
    e.imprimeTesteira = true;
    e.sequencialProduto = 1;
    e.codigoProduto = QStringLiteral("100101");
    e.qtdPC = 4;
    // The three weights agree: 13.1 gross less 0.755 tare is 12.345 net. Several validation cases
    // and the recorded status string depend on the 12.345.
    e.pesoLiquido = 12.345;
    e.pesoBruto = 13.1;
    e.tara = 0.755;
    e.dataProducao = agora;
    e.dataImpressa = agora;
    // Thirty days ahead passes the expiry check; the cases that need an expired label take off 31
    // days and so land on yesterday.
    e.dataValidade = agora.addDays(30);
    // Lot 42, order 500 and item 501 are the rows that dadosDaOrdem inserts. A test that validates
    // or records needs those rows unless it replaces these ids.
    e.numeroLote = 42;
    e.idParametroLote = 42;
    e.idTabelaPcp = 500.0;
    e.idItemTabelaPcp = 501.0;
    e.nomeTerminal = QStringLiteral("ESTACAO-TESTE");
    e.tipoMovimento = 101;
    e.especieMovimento = QStringLiteral("PRD");
    return e;
}

// Puts the order data back to a known state. The validation cases share a database, so every table
// or product column that a case changes has to be reset here, or its rows leak into the cases that
// run after it. Company, line, products and layouts come from layoutsDeTeste and stay.
void dadosDaOrdem() {
    for (const char* t :
         {"zelta_pcp.item_tabela_pcp", "zelta_pcp.tabela_pcp", "zelta_pcp.parametro_lote",
          "zelta_pcp.lote_entrada", "zelta_pcp.historico_horas_tabela_pcp", "zelta_pcp.ordem_producao",
          "zelta_pec.pesagem_desossa", "zelta_ven.produto_pcp", "zelta_mat.almoxarifado",
          "zelta_mat.parametro_materiais", "zelta_ven.recepcao_produto", "zelta_pcp.recepcao_item_rastreado",
          "zelta_pcp.parametros_produto_retorno", "zelta_pec.entrada_desossa_retorno", "zelta_pcp.grupo",
          "zelta_pcp.familia", "zelta_pcp.familia_materia_prima", "zelta_mat.material"})
        sql(QStringLiteral("DELETE FROM ") + QLatin1String(t));
    // No WHERE clause: both products lose their store, piece type, group and material, and return
    // to the unit KG. Cases that need one of these set it themselves.
    sql("UPDATE zelta_ven.produto SET codigo_almoxarifado = NULL, codigo_unidade_medida = 'KG', tipo_peca = "
        "NULL, "
        "id_grupo = NULL, codigo_material = NULL");
    sql("INSERT INTO zelta_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao) VALUES (500, 1, "
        "1)");
    // The item starts open ('A'), with nothing produced by hand and 1000 still to produce, so it
    // passes the item checks until a case changes one of these columns.
    sql("INSERT INTO zelta_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, "
        "situacao, "
        "quantidade_produzida, quantidade_produzir, tolerancia) VALUES (501, 500, 1, 'A', 0, 1000, 0)");
    sql("INSERT INTO zelta_pcp.parametro_lote (id_parametro_lote, numero_lote) VALUES (42, 42)");
}

// The box numbers a printer received from layout 9601, in order.
QStringList caixasImpressas(const QByteArray& dados) {
    QStringList r;
    // The group accepts an empty text, so a label printed without a box number still counts as one
    // entry, an empty string. mascaraDoNumero relies on this to tell an empty number from a label
    // that never came.
    static const QRegularExpression re(QStringLiteral("\\^XA\\^FD([^\\^]*)\\^FS\\^XZ"));
    auto it = re.globalMatch(QString::fromUtf8(dados));
    while (it.hasNext())
        r << it.next().captured(1);
    return r;
}

// Polls until at least n labels have arrived, for at most 200 rounds of 50 ms, about ten seconds.
// On timeout it returns what there is instead of failing, and it may return more than n, so
// callers compare the content or the size themselves.
QStringList esperarCaixas(const labeltest::ImpressoraSimulada& impressora, int n) {
    QStringList caixas;
    for (int i = 0; i < 200; ++i) {
        caixas = caixasImpressas(impressora.dados());
        if (caixas.size() >= n) break;
        // Sleeping blocks the test thread without running its event loop; nothing that depends on
        // events of this thread advances during the wait.
        QThread::msleep(50);
    }
    return caixas;
}

// Gives a batch one minute to end. A timeout comes back as false, which the callers turn into a
// failure with QVERIFY.
bool esperar(const std::shared_ptr<Completion>& c) {
    return ThreadRegistry::waitFor(c, 60000);
}

// One row of the validation table. validacao runs dados after the common order data, then ajuste
// on a base label, and compares the batch's messages with esperado. An empty dados or ajuste means
// the common state is used as it is.
struct CasoValidacao {
    const char* nome;
    std::function<void()> dados;
    std::function<void(TEtiqueta&)> ajuste;
    // A function of the server's date and not a fixed list, because some messages quote dates
    // counted from today.
    std::function<QStringList(const QDate& hoje)> esperado;
    const char* consulta = nullptr; // checked after the batch
    // Compared as text, and only when consulta is set; the two go together.
    const char* resultado = nullptr;
};

// The date format of the messages: 1 December 2026 becomes 01/12/2026.
QString data(const QDate& d) {
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// Built once and kept for the whole run, so the reference that validacao takes stays valid and an
// index identifies a case. Expected entries have the form size|text, such as "35|Informe o Lote!",
// where \r separates the lines of a message.
const std::vector<CasoValidacao>& casosValidacao() {
    static const std::vector<CasoValidacao> casos = {
        {"valida", {}, {}, [](const QDate&) { return QStringList{}; }},
        {"sem ordem (o lote não é cobrado)",
         {},
         [](TEtiqueta& e) {
             // Neither order 999 nor lot 999 exists, but only the order is reported: once the
             // order check fails, the lot check does not add its own message.
             e.idTabelaPcp = 999.0;
             e.numeroLote = 999;
         },
         [](const QDate&) {
             return QStringList{"24|Ordem de Produção não informada!\rÉ necessário Informar!"};
         }},
        {"sem lote",
         {},
         [](TEtiqueta& e) { e.numeroLote = 999; },
         [](const QDate&) { return QStringList{"35|Informe o Lote!"}; }},
        {"sem produto",
         {},
         [](TEtiqueta& e) { e.codigoProduto = QStringLiteral("  "); },
         [](const QDate&) { return QStringList{"35|Informe o Produto!"}; }},
        {"sem peças",
         {},
         [](TEtiqueta& e) { e.qtdPC = 0; },
         [](const QDate&) { return QStringList{"35|Informe a Quantidade de Peças!"}; }},
        {"tara negativa",
         {},
         [](TEtiqueta& e) {
             // The case turns on the tare check as well as making the tare negative; the cases
             // below do the same with the flag of the check they exercise.
             e.validaTara = true;
             e.tara = -0.1;
         },
         [](const QDate&) { return QStringList{"30|Tara inválida, não pode ser negativa!"}; }},
        {"peso zero",
         {},
         [](TEtiqueta& e) {
             e.validaPeso = true;
             e.pesoLiquido = 0;
         },
         [](const QDate&) { return QStringList{"30|Peso inválido!\rPeso 0(zerado)!"}; }},
        {"abaixo do mínimo de peças",
         {},
         [](TEtiqueta& e) {
             // The base label has 4 pieces, one short of the minimum of 5.
             e.validaQtdMinima = true;
             e.qtdPcMinima = 5;
         },
         [](const QDate&) {
             return QStringList{
                 "20|Quantidade inferior à quantidade mínima exigida para cada caixa!\r( Mínimo: 5 )"};
         }},
        {"acima do máximo de peças",
         {},
         [](TEtiqueta& e) {
             // The same 4 pieces, now one above the maximum of 3.
             e.validaQtdMaxima = true;
             e.qtdPcMaxima = 3;
         },
         [](const QDate&) {
             return QStringList{
                 "20|Quantidade superior à quantidade máxima permitida para cada caixa! ( Máximo: 3 )"};
         }},
        {"item em pausa",
         [] { sql("UPDATE zelta_pcp.item_tabela_pcp SET situacao = 'P'"); },
         {},
         [](const QDate&) { return QStringList{"35|Item em Pausa!"}; }},
        {"item concluído",
         [] { sql("UPDATE zelta_pcp.item_tabela_pcp SET situacao = 'C'"); },
         {},
         [](const QDate&) { return QStringList{"35|Item já concluído!"}; }},
        {"produção manual",
         [] { sql("UPDATE zelta_pcp.item_tabela_pcp SET quantidade_produzida = 5"); },
         {},
         [](const QDate&) {
             // The 5 units produced by hand are enough to refuse the label. The text takes product
             // 100101 and order 500 from the base label.
             return QStringList{
                 "18|Operação não permitida! Já existe lançamento de produção manual para este produto "
                 "100101 e OP 500 !"};
         }},
        {"idioma sem descrição",
         [] {
             // The product has a description in language 1 only, while the label asks for language
             // 2.
             sql("INSERT INTO zelta_ven.produto_pcp (sequencial_produto, id_idioma, descricao) VALUES (1, 1, "
                 "'Picanha')");
         },
         [](TEtiqueta& e) {
             e.validaIdiomaProduto = true;
             e.idIdioma = 2.0;
         },
         [](const QDate&) { return QStringList{"20|Idioma não cadastrado para o produto selecionado!"}; }},
        {"idioma com descrição",
         [] {
             // The counterpart of the previous case: the description now exists in language 2, the
             // one the label asks for, so no message is due.
             sql("INSERT INTO zelta_ven.produto_pcp (sequencial_produto, id_idioma, descricao) VALUES (1, 2, "
                 "'Rump')");
         },
         [](TEtiqueta& e) {
             e.validaIdiomaProduto = true;
             e.idIdioma = 2.0;
         },
         [](const QDate&) { return QStringList{}; }},
        {"peso fora da faixa",
         {},
         [](TEtiqueta& e) {
             // 12.345 kg lies above the range of 1 to 10.
             e.validaPesoMinimoMaximo = true;
             e.pesoMinimo = 1;
             e.pesoMaximo = 10;
         },
         [](const QDate&) {
             // The limits appear with three decimals and a comma, in line with the Brazilian
             // locale that initTestCase sets.
             return QStringList{"23|Peso inválido!\rDeve estar entre 1,000 Kg e 10,000 Kg"};
         }},
        {"data de produção além dos dias futuros",
         [] {
             // The limit is found through the product: product 1 is kept in store 12, store 12
             // belongs to company 1, and company 1 allows stock dates up to 2 days ahead.
             sql("UPDATE zelta_ven.produto SET codigo_almoxarifado = 12 WHERE sequencial_produto = 1");
             sql("INSERT INTO zelta_mat.almoxarifado (codigo_almoxarifado, codigo_empresa) VALUES (12, 1)");
             sql("INSERT INTO zelta_mat.parametro_materiais (codigo_empresa, dias_futuros_estoque) VALUES "
                 "(1, 2)");
         },
         [](TEtiqueta& e) {
             e.validarDataValidade = true;
             e.dataProducao = e.dataProducao.addDays(5);
         },
         [](const QDate& hoje) {
             // Production today+5 is past the limit of today+2, and the message quotes both dates.
             return QStringList{
                 QStringLiteral("20|Data de Produção(%1) inválida!!\rA maior data possível setada nos "
                                "parâmetros de Materiais (parâmetro \"Dias Futuro Estoque\") é %2.\r"
                                "Altere o parâmetro ou modifique a data de produção na Ordem de Produção.")
                     .arg(data(hoje.addDays(5)), data(hoje.addDays(2)))};
         }},
        {"validade vencida",
         {},
         [](TEtiqueta& e) { e.dataValidade = e.dataValidade.addDays(-31); },
         [](const QDate& hoje) {
             // Expiry is today + 30 - 31, so the message quotes yesterday.
             return QStringList{
                 QStringLiteral("20|Data de Validade(%1) inválida!!").arg(data(hoje.addDays(-1)))};
         }},
        {"operação RE: só as datas",
         {},
         [](TEtiqueta& e) {
             // The label also has an order that does not exist and zero pieces, each an error in
             // an ordinary batch. Only the expiry message is expected, which shows that those two
             // checks are left out for this operation.
             e.operacaoProcessoTela = QStringLiteral("RE");
             e.idTabelaPcp = 999.0;
             e.qtdPC = 0;
             e.dataValidade = e.dataValidade.addDays(-31);
         },
         [](const QDate& hoje) {
             return QStringList{
                 QStringLiteral("20|Data de Validade(%1) inválida!!").arg(data(hoje.addDays(-1)))};
         }},
        {"linha T sem código de fábrica",
         {},
         [](TEtiqueta& e) {
             // A given box number: drawing one would read the line's plant code.
             e.numeroCaixa = QStringLiteral("55500000100");
             // Order 999 does not exist either, yet it brings no message of its own: for this line
             // origin the plant code is the only complaint.
             e.origemProcessoLinha = QStringLiteral("T");
             e.imprimeCodigoFabricaCodBar = true;
             e.idTabelaPcp = 999.0;
         },
         [](const QDate&) {
             return QStringList{
                 "20|É necessário parametrizar o Código de Fábrica no Cadastro de Linhas de Produção! "
                 "Linha código => 1"};
         }},
        {"ordem não iniciada",
         [] {
             // The order's one period already has an end, so the order is not running at the time
             // of the label. The next two cases leave data_fim empty and get past this check.
             sql("INSERT INTO zelta_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, "
                 "id_tabela_pcp, "
                 "data_inicio, data_fim) VALUES (1, 500, '2026-01-01 06:00:00', '2026-01-01 07:00:00')");
         },
         [](TEtiqueta& e) {
             e.utilizaRendimento = true;
             e.origemProcessoLinha = QStringLiteral("D");
         },
         [](const QDate&) {
             return QStringList{"25|Ordem de Produção não Iniciada pelo Controle de Produção!"};
         }},
        {"produto sem parâmetro de rendimento",
         [] {
             // An open period satisfies the start check, so the batch goes on to the yield check.
             // dadosDaOrdem left product 1 without a group, hence nothing links it to a raw
             // material.
             sql("INSERT INTO zelta_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, "
                 "id_tabela_pcp, "
                 "data_inicio) VALUES (1, 500, '2026-01-01 06:00:00')");
         },
         [](TEtiqueta& e) {
             e.utilizaRendimento = true;
             e.origemProcessoLinha = QStringLiteral("D");
             e.producao = 1;
         },
         [](const QDate&) {
             return QStringList{
                 "25|Rendimento ativado!!!\rProduto 100101 não possui \"parâmetro de rendimento\" "
                 "cadastrado.\rProcesso abortado!"};
         }},
        {"produto com parâmetro de rendimento",
         [] {
             // Builds the link the previous case lacks: product 1 is in group 3, group 3 in family
             // 7, and family 7 takes raw material 55, which product 2 carries.
             sql("INSERT INTO zelta_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, "
                 "id_tabela_pcp, "
                 "data_inicio) VALUES (1, 500, '2026-01-01 06:00:00')");
             sql("INSERT INTO zelta_pcp.familia (id_familia) VALUES (7)");
             sql("INSERT INTO zelta_pcp.grupo (id_grupo, id_familia) VALUES (3, 7)");
             sql("INSERT INTO zelta_mat.material (codigo_material, codigo_almoxarifado) VALUES (55, 12)");
             sql("INSERT INTO zelta_pcp.familia_materia_prima (id_familia, codigo_material) VALUES (7, 55)");
             sql("UPDATE zelta_ven.produto SET id_grupo = 3 WHERE sequencial_produto = 1");
             sql("UPDATE zelta_ven.produto SET codigo_material = 55 WHERE sequencial_produto = 2");
         },
         [](TEtiqueta& e) {
             e.utilizaRendimento = true;
             e.origemProcessoLinha = QStringLiteral("D");
             e.producao = 1;
         },
         [](const QDate&) { return QStringList{}; }},
        {"peças além da matéria-prima",
         [] {
             // Order 700 ties the weighings below to production table 500, the one on the label.
             sql("INSERT INTO zelta_pcp.ordem_producao (id_ordem_producao, id_tabela_pcp, id_linha_producao, "
                 "codigo_empresa) VALUES (700, 500, 1, 1)");
             // Three weighings enter, and the lot below has already used 2 pieces. That leaves 3 -
             // 2 = 1, the remainder quoted in the message, against the 4 pieces of the label.
             for (int i = 1; i <= 3; ++i)
                 sql(QStringLiteral(
                         "INSERT INTO zelta_pec.pesagem_desossa (id_pesagem_desossa, id_ordem_producao, "
                         "codigo_material, peso) VALUES (%1, 700, 55, 100)")
                         .arg(i));
             sql("INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, "
                 "quantidade, "
                 "id_tabela_pcp, peso) VALUES (9001, 'X1', 1, 2, 500, 5)");
         },
         [](TEtiqueta& e) { e.validaPcPrdRastreabilidade = true; },
         [](const QDate&) {
             return QStringList{
                 "18|Rastreabilidade Ativada para esta OP!\r\rQuantidade de Peças informada (4) "
                 "ultrapassou a quantidade restante possível(1) em Relação a Matéria Prima que Entrou na "
                 "Produção!"};
         }},
        {"saldo rastreado insuficiente (kg)",
         [] {
             // The unit is in lower case on purpose: the balance has to be checked for 'kg' just
             // as for 'KG'.
             sql("UPDATE zelta_ven.produto SET codigo_unidade_medida = 'kg' WHERE sequencial_produto = 1");
             sql("INSERT INTO zelta_ven.recepcao_produto (id_recepcao_produto, data_recepcao, "
                 "sequencial_produto) "
                 "VALUES (810, '2026-12-01 00:00:00', 1)");
             sql("INSERT INTO zelta_pcp.recepcao_item_rastreado (id_recepcao_item_rastreado, "
                 "id_recepcao_produto) "
                 "VALUES (800, 810)");
             // Lot 9101 points to a reception item and counts as the 20 kg received; lot 9102
             // points to order 500 and counts as the 10 kg produced. The 10 kg left do not cover a
             // box of 12.345 kg. Both share tracking id 800, which the label also carries.
             sql("INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, "
                 "peso, "
                 "id_item_recepcao_produto, id_rastreio_origem) VALUES (9101, 'R1', 1, 20, 1, 800)");
             sql("INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, "
                 "peso, "
                 "id_tabela_pcp, id_rastreio_origem) VALUES (9102, 'R2', 1, 10, 500, 800)");
         },
         [](TEtiqueta& e) { e.idRastreioOrigem = 800.0; },
         [](const QDate&) {
             // The reception row, found through tracking id 800, supplies the order 810 and its
             // date, printed as 01/12/2026.
             return QStringList{
                 "18|Atenção! Saldo a produzir insuficiente! Quantidade recepcionada: 20,00 Kg, "
                 "Quantidade Produzida 10,00 Kg. Ordem de Recebimento 810 de 01/12/2026 ID. Rastreio: "
                 "800"};
         }},
        {"saldo rastreado em unidades nunca falha",
         [] {
             // Only 1 kg was received for a box of 12.345 kg, which would fail in kilograms; with
             // the unit 'UN' no message is expected.
             sql("UPDATE zelta_ven.produto SET codigo_unidade_medida = 'UN' WHERE sequencial_produto = 1");
             sql("INSERT INTO zelta_ven.recepcao_produto (id_recepcao_produto, data_recepcao, "
                 "sequencial_produto) "
                 "VALUES (810, '2026-12-01 00:00:00', 1)");
             sql("INSERT INTO zelta_pcp.recepcao_item_rastreado (id_recepcao_item_rastreado, "
                 "id_recepcao_produto) "
                 "VALUES (800, 810)");
             sql("INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, "
                 "peso, "
                 "id_item_recepcao_produto, id_rastreio_origem) VALUES (9101, 'R1', 1, 1, 1, 800)");
         },
         [](TEtiqueta& e) { e.idRastreioOrigem = 800.0; }, [](const QDate&) { return QStringList{}; }},
        {"item genérico no limite é concluído e a caixa passa",
         [] {
             // The item may take 10 and already has 9 recorded, so a box of 12.345 kg goes past
             // the limit. For a generic order this gives no message; the item is closed instead,
             // which the query after the case confirms by reading 'C'.
             sql("UPDATE zelta_pcp.item_tabela_pcp SET quantidade_produzir = 10");
             sql("INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, "
                 "peso, "
                 "id_tabela_pcp, id_item_tabela_pcp) VALUES (9201, 'G1', 1, 9, 500, 501)");
         },
         [](TEtiqueta& e) { e.OrdemProducaoGenerica = true; }, [](const QDate&) { return QStringList{}; },
         "SELECT situacao FROM zelta_pcp.item_tabela_pcp WHERE id_item_tabela_pcp = 501", "C"},
        {"retorno: falha da ordem e, mesmo assim, o saldo de retorno",
         [] {
             // Order 701 belongs to table 999, which has no row in tabela_pcp. The order check
             // therefore fails while the weighing below can still be found through 999.
             sql("INSERT INTO zelta_pcp.ordem_producao (id_ordem_producao, id_tabela_pcp, id_linha_producao, "
                 "codigo_empresa) VALUES (701, 999, 1, 1)");
             // Product 1 returns pieces of type 'DIANT' and product 2 is made that type, so the 30
             // kg weighed for product 2 count as balance for product 1.
             sql("INSERT INTO zelta_pcp.parametros_produto_retorno (sequencial_produto, codigo_empresa, "
                 "tipo_peca_retorno) VALUES (1, 1, 'DIANT')");
             sql("UPDATE zelta_ven.produto SET tipo_peca = 'DIANT' WHERE sequencial_produto = 2");
             sql("INSERT INTO zelta_pec.pesagem_desossa (id_pesagem_desossa, id_ordem_producao, "
                 "sequencial_produto, "
                 "peso) VALUES (10, 701, 2, 30)");
         },
         [](TEtiqueta& e) {
             e.etiquetaRetornoMateriaPrima = true;
             e.pesoRetornoMateriaPrima = 50;
             e.idTabelaPcp = 999.0;
         },
         [](const QDate&) {
             // Two messages, in this order. The second asks for the shortfall: 50 kg to return
             // less 30 kg weighed is 20,000 Kg.
             return QStringList{
                 "24|Ordem de Produção não informada!\rÉ necessário Informar!",
                 "25|Atenção! Não há saldo para realizar o Retorno de Estoque. Para esta operação é "
                 "necessário que exista ao menos 20,000Kg lançados na Entrada da Produção !"};
         }},
    };
    return casos;
}

} // namespace

// Qt Test runs the slots in the order they are declared, each once per row of its _data function,
// with init and cleanup around every row. Most cases open a database of their own; validacao keeps
// one open between rows, so its clean-up is spread over init, cleanup and cleanupTestCase.
class TstGeraEtiquetaTesteira : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void numeracao_data();
    void numeracao();
    void mascaraDoNumero_data();
    void mascaraDoNumero();
    void validacao_data();
    void validacao();
    // The functions that use addDialectRows take their rows, and the db column that the test
    // fetches, from it.
    void gravacao_data() { test::addDialectRows(); }
    void gravacao();
    void falhaDeImpressaoCancela_data() { test::addDialectRows(); }
    void falhaDeImpressaoCancela();
    void prateleira_data() { test::addDialectRows(); }
    void prateleira();
    void reprocessamento_data() { test::addDialectRows(); }
    void reprocessamento();
    void loteAbateUmaVezPorLote_data() { test::addDialectRows(); }
    void loteAbateUmaVezPorLote();
    void segundaViaERegistroAbate_data() { test::addDialectRows(); }
    void segundaViaERegistroAbate();
    void rotinasDoBanco_data() { test::addDialectRows(); }
    void rotinasDoBanco();
    void vezDaImpressora();
    void fecharEstacaoComLotes();

private:
    // Holds temporary files and the .prn file of the slaughter label; the directory is removed
    // when the test object is destroyed.
    QTemporaryDir m_temp;
    // Open only while validacao rows run, and owned here so that it outlives a single row. Workers
    // must be shut down before it is reset.
    std::unique_ptr<test::TestDb> m_dbValidacao;
    // The dialect of m_dbValidacao, empty when none is open. validacao compares it with its row to
    // decide whether to open another database.
    QString m_tipoValidacao;
};

void TstGeraEtiquetaTesteira::initTestCase() {
    QVERIFY(pa::test::ownSettingsFile());
    setHeadless(true);
    // The expected messages contain numbers such as "1,000 Kg", so the locale is fixed instead of
    // being taken from the machine.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Checked before its path is used, because a directory that could not be created would leave
    // TMPDIR pointing nowhere useful.
    QVERIFY(m_temp.isValid());
    qputenv("TMPDIR", m_temp.path().toLocal8Bit());
}

void TstGeraEtiquetaTesteira::cleanupTestCase() {
    // Workers end before the database is released, since they may still hold connections to it.
    QVERIFY(ThreadRegistry::shutdownModule(30000));
    m_dbValidacao.reset();
}

void TstGeraEtiquetaTesteira::init() {
    // The validation cases share one database per dialect; any other case has its own.
    if (QLatin1String(QTest::currentTestFunction()) != QLatin1String("validacao") && m_dbValidacao) {
        // Does for the shared database what cleanup skipped after the validacao rows: stops the
        // workers, restarts the registry for the coming test, then releases the database. Clearing
        // the dialect makes a later validacao row open a new one.
        QVERIFY(ThreadRegistry::shutdownModule(30000));
        ThreadRegistry::restartModule();
        m_dbValidacao.reset();
        m_tipoValidacao.clear();
    }
}

// Workers keep the connection they opened: each database gets fresh workers.
void TstGeraEtiquetaTesteira::cleanup() {
    // The next validation row uses the same database, so its workers and their connections may
    // stay.
    if (QLatin1String(QTest::currentTestFunction()) == QLatin1String("validacao")) return;
    QVERIFY(ThreadRegistry::shutdownModule(30000));
    // Shutting down alone would leave the registry closed; the restart lets the next test start
    // batches.
    ThreadRegistry::restartModule();
}

void TstGeraEtiquetaTesteira::numeracao_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("caixa");
    for (const char* db : {"sqlite", "postgres"}) {
        // Two kinds of number for each dialect: an ordinary number supplied by the caller, and the
        // exempt text in mixed case, which also shows that the spelling is kept as given.
        QTest::newRow(qPrintable(QStringLiteral("%1 dada").arg(QLatin1String(db))))
            << QString::fromLatin1(db) << QStringLiteral("77700000001");
        QTest::newRow(qPrintable(QStringLiteral("%1 isento").arg(QLatin1String(db))))
            << QString::fromLatin1(db) << QStringLiteral("IsEnTo");
    }
}

// A batch of three labels keeps the box number it was given for the first one and draws the
// others; "ISENTO" in any case keeps that text on every label and never draws.
void TstGeraEtiquetaTesteira::numeracao() {
    QFETCH(QString, db);
    QFETCH(QString, caixa);
    PA_OPEN_TEST_DB(t, db, false);
    layoutsDeTeste();
    labeltest::ImpressoraSimulada impressora;
    QVERIFY(impressora.iniciar());
    // Draws a value to know where the sequence stands; the batch's own draws start at antes + 1.
    const qint64 antes = proximoValor("ZELTA_PCP.SQ_NUMERO_CAIXA");
    TEtiqueta e = etiquetaBase(impressora.destino());
    e.qtdEtiquetas = 3;
    e.numeroCaixa = caixa;
    // The report is shared by the test and the batch, and is read here only after the batch has
    // ended.
    auto r = std::make_shared<RelatorioEtiquetas>();
    QVERIFY(esperar(labeltest::iniciarLote(e, r)));
    const QStringList caixas = esperarCaixas(impressora, 3);
    QVERIFY2(r->Mensagens().isEmpty(), qPrintable(r->Mensagens().join(" / ")));
    // This draw counts too, so the expected differences below are the batch's draws plus one.
    const qint64 depois = proximoValor("ZELTA_PCP.SQ_NUMERO_CAIXA");
    if (NumeroCaixaIsento(caixa)) {
        QCOMPARE(caixas, QStringList({caixa, caixa, caixa}));
        // No draw by the batch: the only step since antes is the call above.
        QCOMPARE(depois, antes + 1);
    } else {
        // Eight digits and plant code 1.
        QCOMPARE(
            caixas,
            QStringList(
                {caixa, QStringLiteral("%1").arg(antes + 1, 8, 10, QLatin1Char('0')) + QStringLiteral("001"),
                 QStringLiteral("%1").arg(antes + 2, 8, 10, QLatin1Char('0')) + QStringLiteral("001")}));
        // Two draws for the second and third labels, plus the call above. The first label used the
        // number it was given.
        QCOMPARE(depois, antes + 3);
    }
}

void TstGeraEtiquetaTesteira::mascaraDoNumero_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("fabrica"); // SQL value of the line's plant code
    QTest::addColumn<bool>("vazio");
    // Three plant codes per dialect: a number, none at all, and a text that is not a number. The
    // last two both lead to an empty box number.
    for (const char* db : {"sqlite", "postgres"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 fábrica 7").arg(QLatin1String(db))))
            << QString::fromLatin1(db) << QStringLiteral("7") << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 sem fábrica").arg(QLatin1String(db))))
            << QString::fromLatin1(db) << QStringLiteral("NULL") << true;
        // A plant's code may be a text: no box number, on either database.
        QTest::newRow(qPrintable(QStringLiteral("%1 fábrica não numérica").arg(QLatin1String(db))))
            << QString::fromLatin1(db) << QStringLiteral("'7A'") << true;
    }
}

// Mask 000000 with the plant code: the sequence value padded to six digits and the plant code to
// three; a plant code that is not a number gives an empty box number.
void TstGeraEtiquetaTesteira::mascaraDoNumero() {
    QFETCH(QString, db);
    QFETCH(QString, fabrica);
    QFETCH(bool, vazio);
    PA_OPEN_TEST_DB(t, db, false);
    layoutsDeTeste();
    sql("UPDATE zelta_pcp.parametro_numero_etiqueta SET formato_numero_caixa = '000000', imprime_empresa = 1 "
        "WHERE codigo_empresa = 1");
    // The row supplies a piece of SQL, not a value: 7, NULL, or '7A' with its quotes, and it goes
    // into the statement as it is.
    sql(QStringLiteral("UPDATE zelta_pcp.linha_producao SET codigo_fabrica = %1 WHERE id_linha_producao = 1")
            .arg(fabrica));
    labeltest::ImpressoraSimulada impressora;
    QVERIFY(impressora.iniciar());
    const qint64 antes = proximoValor("ZELTA_PCP.SQ_NUMERO_CAIXA");
    auto r = std::make_shared<RelatorioEtiquetas>();
    QVERIFY(esperar(labeltest::iniciarLote(etiquetaBase(impressora.destino()), r)));
    // An empty number still prints a label and is returned as an empty string, so one entry is
    // expected in every row.
    const QStringList caixas = esperarCaixas(impressora, 1);
    QCOMPARE(caixas.size(), 1);
    // If antes is 5, the label draws 6 and prints 000006007.
    QCOMPARE(caixas.first(),
             vazio ? QString()
                   : QStringLiteral("%1").arg(antes + 1, 6, 10, QLatin1Char('0')) + QStringLiteral("007"));
    // The formatter on its own: short numbers are padded to the mask, a number longer than the
    // mask keeps all its digits, quoted text in the mask is copied while unused # places vanish,
    // and an empty mask falls back to eight digits.
    QCOMPARE(FormatarNumeroCaixa(1234, QStringLiteral("000000")), QStringLiteral("001234"));
    QCOMPARE(FormatarNumeroCaixa(1234567, QStringLiteral("000000")), QStringLiteral("1234567"));
    QCOMPARE(FormatarNumeroCaixa(42, QStringLiteral("'CX'#####0")), QStringLiteral("CX42"));
    QCOMPARE(FormatarNumeroCaixa(42, QString()), QStringLiteral("00000042"));
}

void TstGeraEtiquetaTesteira::validacao_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<int>("caso");
    // The dialect is the outer loop, so all rows of one database come before those of the other
    // and validacao switches databases only once. The row carries the index of the case, since the
    // case holds functions and is looked up again in the test.
    for (const char* db : {"sqlite", "postgres"})
        for (size_t i = 0; i < casosValidacao().size(); ++i)
            QTest::newRow(qPrintable(
                QStringLiteral("%1 %2").arg(QLatin1String(db), QString::fromUtf8(casosValidacao()[i].nome))))
                << QString::fromLatin1(db) << int(i);
}

// Each check's message and font size; a failed check skips the checks that need a valid label;
// a return batch still checks its return balance.
void TstGeraEtiquetaTesteira::validacao() {
    QFETCH(QString, db);
    QFETCH(int, caso);
    // Only the first row of each dialect gets in here; the rest reuse the open database and the
    // rows layoutsDeTeste put there.
    if (m_tipoValidacao != db) {
        // The workers' connections belong to the previous dialect, so they are stopped before that
        // database is dropped and the new one created.
        QVERIFY(ThreadRegistry::shutdownModule(30000));
        ThreadRegistry::restartModule();
        m_dbValidacao.reset();
        m_dbValidacao = test::create(db, false);
        if (!m_dbValidacao) {
            // Without a server the rows fail under CI, so the gap cannot go unnoticed, and are
            // skipped on a developer's machine.
            if (test::underCi()) QFAIL("PostgreSQL test server not running (PA_PG_HOST unset)");
            QSKIP("PostgreSQL test server not running: start the tests with scripts/test");
        }
        // Set only once the database exists. If creation failed, the field keeps its former value
        // and the next row tries again.
        m_tipoValidacao = db;
        layoutsDeTeste();
    }
    const CasoValidacao& c = casosValidacao()[size_t(caso)];
    // The reset comes before the case's own rows; in the other order it would delete them.
    dadosDaOrdem();
    // Calling an empty std::function throws, hence the test before each optional step.
    if (c.dados) c.dados();
    TEtiqueta e = etiquetaBase(QString());
    // Validation without printing: the batch gets no printer and printing is off, so the messages
    // are the whole outcome.
    e.imprimeTesteira = false;
    e.validaTesteira = true;
    if (c.ajuste) c.ajuste(e);
    auto r = std::make_shared<RelatorioEtiquetas>();
    QVERIFY(esperar(labeltest::iniciarLote(e, r)));
    // Compares the complete list, so an extra message, one too few or a different order all fail
    // the case.
    QCOMPARE(r->Mensagens(), c.esperado(DataHoraServidor().date()));
    if (c.consulta) QCOMPARE(valor(QLatin1String(c.consulta)).toString(), QString::fromUtf8(c.resultado));
}

// A recorded box: every column as bound (zeros stored as NULL where they mean none, dates without
// their time), its internal labels, and its status row with the line string.
void TstGeraEtiquetaTesteira::gravacao() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    layoutsDeTeste();
    dadosDaOrdem();
    sql("INSERT INTO zelta_pcp.etiqueta_interna (id_etiqueta_interna) VALUES (900)");
    sql("INSERT INTO zelta_pcp.etiqueta_interna (id_etiqueta_interna) VALUES (901)");
    labeltest::ImpressoraSimulada impressora;
    QVERIFY(impressora.iniciar());
    TEtiqueta e = etiquetaBase(impressora.destino());
    e.numeroCaixa = QStringLiteral("55500000001");
    e.geraLoteEntrada = true;
    e.geraProducaoAutomatica = true;
    // This text comes back at the start of string_plc in the status row checked at the end,
    // followed by pieces and weight.
    e.PreEtiquetasLeitura = QStringLiteral("1001010000000123T1");
    e.PreEtiquetaQtdePecas = 4;
    e.PreEtiquetaID = 123;
    // A zero tracking id stands for none and has to reach the lot as NULL, which the loop over the
    // null columns verifies.
    e.idRastreioOrigem = 0.0;
    e.codigoSif = QStringLiteral("1234");
    e.idsEtiquetaInterna = QList<QVariant>{900.0, 901.0};
    QObject janela;
    int reaberturas = 0;
    // Gives the callbacks a window object to belong to. Both it and the counter are locals
    // captured by the batch, so the test waits for the batch before they go out of scope.
    e.janela.contexto = UiContext(&janela);
    e.janela.reabrirEtiquetaInterna = [&reaberturas] { ++reaberturas; };
    // Taken from the label and not from a new clock reading, so it is the date the batch was
    // given.
    const QDate hoje = e.dataProducao.date();
    auto r = std::make_shared<RelatorioEtiquetas>();
    QVERIFY(esperar(labeltest::iniciarLote(e, r)));
    QVERIFY2(r->Mensagens().isEmpty(), qPrintable(r->Mensagens().join(" / ")));
    QCOMPARE(esperarCaixas(impressora, 1), QStringList{e.numeroCaixa});

    TQuery q;
    q.SQL.Add("SELECT id_lote_entrada, quantidade, peso, data_producao, peso_padrao_real, id_processo, "
              "id_recipiente_industrial, id_rastreio_origem, id_recepcao_origem, producao, codigo_sif, "
              "nome_terminal "
              "FROM zelta_pcp.lote_entrada WHERE numero_caixa = '55500000001'");
    q.Open();
    QCOMPARE(q.RecordCount(), 1);
    const double id = q.FieldByName("id_lote_entrada").AsFloat();
    QCOMPARE(q.FieldByName("quantidade").AsInteger(), 4);
    QCOMPARE(q.FieldByName("peso").AsFloat(), 12.345);
    // The label carried the full time of day; the column holds midnight of the same date.
    QCOMPARE(q.FieldByName("data_producao").AsDateTime(), QDateTime(hoje, QTime(0, 0)));
    for (const char* nulo : {"peso_padrao_real", "id_processo", "id_recipiente_industrial",
                             "id_rastreio_origem", "id_recepcao_origem"})
        QVERIFY2(q.FieldByName(QLatin1String(nulo)).IsNull(), nulo);
    QCOMPARE(q.FieldByName("producao").AsInteger(), 1);
    QCOMPARE(q.FieldByName("codigo_sif").AsInteger(), 1234);
    QCOMPARE(q.FieldByName("nome_terminal").AsString(), QStringLiteral("ESTACAO-TESTE"));
    // Both internal labels now point to a lot, and the line after this ties them to the lot just
    // recorded.
    QCOMPARE(
        valor("SELECT COUNT(1) FROM zelta_pcp.etiqueta_interna WHERE id_lote_entrada IS NOT NULL").toInt(),
        2);
    QCOMPARE(valor("SELECT MIN(id_lote_entrada) FROM zelta_pcp.etiqueta_interna").toDouble(), id);
    // One reopening for the batch, not one for each of the two internal labels.
    QCOMPARE(reaberturas, 1);

    TQuery s;
    s.SQL.Add("SELECT string_plc, mensagem_erro, id_lote_entrada, id_pre_etiqueta, origem_automatica "
              "FROM zelta_pcp.producao_automatica WHERE id_lote_entrada = :id");
    s.ParamByName("id").setAsFloat(id);
    s.Open();
    QCOMPARE(s.RecordCount(), 1);
    // The status string is the pre-label text followed by the pieces in two digits and the weight
    // in grams: 4 becomes %04 and 12.345 kg becomes %12345g.
    QCOMPARE(s.FieldByName("string_plc").AsString(), QStringLiteral("1001010000000123T1%04%12345g"));
    QCOMPARE(s.FieldByName("mensagem_erro").AsString(),
             QStringLiteral("Gerado Lote Entrada (Saída de Produção)"));
    QCOMPARE(s.FieldByName("id_pre_etiqueta").AsInteger(), 123);
    QCOMPARE(s.FieldByName("origem_automatica").AsInteger(), 0);
}

// A field layout whose print cannot reach the printer undoes the box with "04-Falha na impressão",
// and the database keeps the reason of the deletion.
void TstGeraEtiquetaTesteira::falhaDeImpressaoCancela() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    layoutsDeTeste();
    dadosDaOrdem();
    // No one listens on this port, so the connection is refused and the print fails after the box
    // has been recorded.
    TEtiqueta e = etiquetaBase(QStringLiteral("tcp://127.0.0.1:%1").arg(labeltest::portaFechada()));
    e.idLayoutImpressao = 9603;
    e.numeroCaixa = QStringLiteral("55500000002");
    e.geraLoteEntrada = true;
    auto r = std::make_shared<RelatorioEtiquetas>();
    QVERIFY(esperar(labeltest::iniciarLote(e, r)));
    QCOMPARE(r->Cancelamentos(), QStringList{"04-Falha na impressão"});
    // The box is gone from the lots, and the query after this finds its number with the reason in
    // lote_entrada_nao_impresso.
    QCOMPARE(valor("SELECT COUNT(1) FROM zelta_pcp.lote_entrada WHERE numero_caixa = '55500000002'").toInt(),
             0);
    QCOMPARE(
        valor("SELECT motivo FROM zelta_pcp.lote_entrada_nao_impresso WHERE numero_caixa = '55500000002'")
            .toString(),
        QStringLiteral("04-Falha na impressão"));
    // The session is no longer cancelling: a later deletion records nothing.
    sql("INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, numero_caixa) VALUES (9301, 'AVULSA')");
    sql("DELETE FROM zelta_pcp.lote_entrada WHERE id_lote_entrada = 9301");
    // Still one row, the one from the failed print: the plain deletion of 'AVULSA' added none.
    QCOMPARE(valor("SELECT COUNT(1) FROM zelta_pcp.lote_entrada_nao_impresso").toInt(), 1);
}

// Slots are taken in the order of the rules (next level while the shelves' last slots are free,
// then the lowest free level); a placement that fails undoes the box with "01-" and the label is
// still printed.
void TstGeraEtiquetaTesteira::prateleira() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    layoutsDeTeste();
    dadosDaOrdem();
    sql("INSERT INTO zelta_pcp.prateleira (id_prateleira, numero_prateleira, corredor, sequencial_produto) "
        "VALUES (1, 1, 1, 1)");
    sql("INSERT INTO zelta_pcp.prateleira (id_prateleira, numero_prateleira, corredor, sequencial_produto) "
        "VALUES (2, 2, 1, 1)");
    // Shelf 3 has no product and gets no slots; it stands beside the two shelves of product 1 and
    // must not upset the placement.
    sql("INSERT INTO zelta_pcp.prateleira (id_prateleira, numero_prateleira, corredor, sequencial_produto) "
        "VALUES (3, 1, 1, NULL)");
    // Slot ids spell out their place: shelf 1 has 11, 12 and 13, shelf 2 has 21, 22 and 23. The
    // expected list below can be read directly as shelf and level.
    for (int p = 1; p <= 2; ++p)
        for (int o = 1; o <= 3; ++o)
            sql(QStringLiteral(
                    "INSERT INTO zelta_pcp.item_prateleira (id_item_prateleira, id_prateleira, ordem) "
                    "VALUES (%1, %2, %3)")
                    .arg(p * 10 + o)
                    .arg(p)
                    .arg(o));
    labeltest::ImpressoraSimulada impressora;
    QVERIFY(impressora.iniciar());
    TEtiqueta e = etiquetaBase(impressora.destino());
    // Five boxes for six slots, so the batch has to move on to the second shelf without running
    // out of room.
    e.qtdEtiquetas = 5;
    e.geraLoteEntrada = true;
    e.atualizaPrateleira = true;
    e.tipoPrateleira = QStringLiteral("P");
    auto r = std::make_shared<RelatorioEtiquetas>();
    QVERIFY(esperar(labeltest::iniciarLote(e, r)));
    QVERIFY2(r->Cancelamentos().isEmpty(), qPrintable(r->Cancelamentos().join(" / ")));
    const QStringList caixas = esperarCaixas(impressora, 5);
    QCOMPARE(caixas.size(), 5);
    QStringList ocupacao;
    TQuery q;
    // Sorting by lot id lists the slots in the order the boxes were recorded, not in slot order.
    q.SQL.Add("SELECT i.id_item_prateleira FROM zelta_pcp.item_prateleira i JOIN zelta_pcp.lote_entrada l "
              "ON l.id_lote_entrada = i.id_lote_entrada ORDER BY l.id_lote_entrada");
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
        ocupacao << q.Fields(0).AsString();
    // Shelf 1 is filled upwards, then shelf 2; slot 23 stays free for the failing box further
    // down.
    QCOMPARE(ocupacao, QStringList({"11", "12", "13", "21", "22"}));

    // A slot that refuses the box.
    if (t->isPostgres()) {
        // Refuses only updates that put a box in a slot. The WHEN condition lets an update that
        // empties a slot go through, so undoing a box is not blocked by the trigger itself.
        sql("CREATE FUNCTION zelta_pcp.tst_bloqueia() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "RAISE EXCEPTION 'prateleira bloqueada'; END $$");
        sql("CREATE TRIGGER tst_bloqueia BEFORE UPDATE ON zelta_pcp.item_prateleira FOR EACH ROW "
            "WHEN (NEW.id_lote_entrada IS NOT NULL) EXECUTE FUNCTION zelta_pcp.tst_bloqueia()");
    } else {
        // SQLite takes the schema on the trigger's name and the table without one; RAISE(ABORT)
        // makes the statement fail with the same text as on PostgreSQL.
        sql("CREATE TRIGGER zelta_pcp.tst_bloqueia BEFORE UPDATE ON item_prateleira WHEN NEW.id_lote_entrada "
            "IS NOT "
            "NULL BEGIN SELECT RAISE(ABORT, 'prateleira bloqueada'); END");
    }
    e.qtdEtiquetas = 1;
    e.numeroCaixa = QStringLiteral("55500000003");
    // A new report, so the single cancellation below cannot be confused with anything from the
    // first batch.
    auto r2 = std::make_shared<RelatorioEtiquetas>();
    QVERIFY(esperar(labeltest::iniciarLote(e, r2)));
    const QStringList cancelamentos = r2->Cancelamentos();
    QCOMPARE(cancelamentos.size(), 1);
    QVERIFY2(cancelamentos.first().startsWith("01-") &&
                 cancelamentos.first().contains("prateleira bloqueada"),
             qPrintable(cancelamentos.first()));
    // The failure is reported as a cancellation and not as a validation message.
    QVERIFY(r2->Mensagens().isEmpty());
    // Index 5 is the sixth label at this printer, after the five of the first batch. value() gives
    // an empty string if it never arrives, so the comparison fails instead of reading past the
    // end.
    QCOMPARE(esperarCaixas(impressora, 6).value(5), QStringLiteral("55500000003"));
    QCOMPARE(valor("SELECT COUNT(1) FROM zelta_pcp.lote_entrada WHERE numero_caixa = '55500000003'").toInt(),
             0);
    QVERIFY(valor("SELECT motivo FROM zelta_pcp.lote_entrada_nao_impresso WHERE numero_caixa = '55500000003'")
                .toString()
                .startsWith("01-"));
}

// A reprocessing label marks the replaced lot and moves it out of stock; undoing the label (a
// failed print) restores the lot and removes only that movement.
void TstGeraEtiquetaTesteira::reprocessamento() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    layoutsDeTeste();
    dadosDaOrdem();
    // Product 1 is tied to material 55, kept in store 12; the stock movement checked below must
    // carry that store.
    sql("INSERT INTO zelta_mat.material (codigo_material, codigo_almoxarifado) VALUES (55, 12)");
    sql("UPDATE zelta_ven.produto SET codigo_material = 55 WHERE sequencial_produto = 1");
    sql("INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, peso, "
        "data_producao, "
        "tipo_movimento, especie_movimento) VALUES (9400, 'VELHA', 1, 11.5, '2026-12-10 00:00:00', 101, "
        "'PRD')");
    // An earlier movement of the old lot, today: it stays.
    const qint64 anterior = proximoValor("zelta_pcp.sq_conta_corrente_lote");
    // Dated today and for the same lot, so an undo that picked its movement by lot and day alone
    // would delete this one too.
    sql("INSERT INTO zelta_pcp.conta_corrente_lote (id_conta_corrente_lote, id_lote_entrada, entrada_saida, "
        "data_criacao) VALUES (" +
        QString::number(anterior) + ", 9400, 'E', " +
        QStringLiteral("'%1'").arg(DataHoraServidor().toString("yyyy-MM-dd 00:00:01")) + ")");
    labeltest::ImpressoraSimulada impressora;
    QVERIFY(impressora.iniciar());
    TEtiqueta e = etiquetaBase(impressora.destino());
    e.geraLoteEntrada = true;
    e.reprocessamento = 1;
    e.idLoteAnteriorRep = 9400.0;
    auto r = std::make_shared<RelatorioEtiquetas>();
    QVERIFY(esperar(labeltest::iniciarLote(e, r)));
    QVERIFY2(r->Mensagens().isEmpty(), qPrintable(r->Mensagens().join(" / ")));
    // Reads both flags in one number: reprocessamento gives the units and cancelado the tens, so
    // 11 means both are set and 0 means neither.
    QCOMPARE(valor("SELECT reprocessamento + 10 * cancelado FROM zelta_pcp.lote_entrada WHERE "
                   "id_lote_entrada = 9400")
                 .toInt(),
             11);
    TQuery m;
    m.SQL.Add("SELECT entrada_saida, codigo_almoxarifado, peso, numero_caixa, id_lote_entrada_movimento "
              "FROM zelta_pcp.conta_corrente_lote WHERE id_lote_entrada = 9400 AND id_conta_corrente_lote <> "
              ":anterior");
    m.ParamByName("anterior").setAsInteger(anterior);
    m.Open();
    QCOMPARE(m.RecordCount(), 1);
    // An exit ('S') described by the old lot: its weight of 11.5 and its box 'VELHA', not the
    // 12.345 kg of the new label.
    QCOMPARE(m.FieldByName("entrada_saida").AsString(), QStringLiteral("S"));
    QCOMPARE(m.FieldByName("codigo_almoxarifado").AsInteger(), 12);
    QCOMPARE(m.FieldByName("peso").AsFloat(), 11.5);
    QCOMPARE(m.FieldByName("numero_caixa").AsString(), QStringLiteral("VELHA"));
    QCOMPARE(m.FieldByName("id_lote_entrada_movimento").AsInteger(), 9400);

    // Again, with the lot restored, and a print that fails.
    sql("UPDATE zelta_pcp.lote_entrada SET reprocessamento = 0, cancelado = 0 WHERE id_lote_entrada = 9400");
    // Removes the first batch's movement but keeps the earlier one, so the count after the undo is
    // unambiguous.
    sql("DELETE FROM zelta_pcp.conta_corrente_lote WHERE id_conta_corrente_lote <> " +
        QString::number(anterior));
    // The same label now uses the field layout and a closed port, so it is recorded, replaces the
    // lot, fails to print and has to be undone.
    e.idLayoutImpressao = 9603;
    e.portaImpressora = QStringLiteral("tcp://127.0.0.1:%1").arg(labeltest::portaFechada());
    auto r2 = std::make_shared<RelatorioEtiquetas>();
    QVERIFY(esperar(labeltest::iniciarLote(e, r2)));
    QCOMPARE(r2->Cancelamentos(), QStringList{"04-Falha na impressão"});
    QCOMPARE(valor("SELECT reprocessamento + 10 * cancelado FROM zelta_pcp.lote_entrada WHERE "
                   "id_lote_entrada = 9400")
                 .toInt(),
             0);
    // One movement is left, and the id compared next shows that it is the earlier one.
    QCOMPARE(valor("SELECT COUNT(1) FROM zelta_pcp.conta_corrente_lote").toInt(), 1);
    QCOMPARE(valor("SELECT id_conta_corrente_lote FROM zelta_pcp.conta_corrente_lote").toLongLong(),
             anterior);

    // A label that fails to record never touches the lot it would have replaced.
    sql("UPDATE zelta_pcp.lote_entrada SET reprocessamento = 1, cancelado = 1 WHERE id_lote_entrada = 9400");
    sql("INSERT INTO zelta_pcp.conta_corrente_lote (id_conta_corrente_lote, id_lote_entrada, entrada_saida, "
        "data_criacao) VALUES (" +
        QString::number(proximoValor("zelta_pcp.sq_conta_corrente_lote")) + ", 9400, 'S', " +
        QStringLiteral("'%1'").arg(DataHoraServidor().toString("yyyy-MM-dd 00:00:02")) + ")");
    // Too long for its column on the server: the lot is not recorded.
    e.numeroCaixa = QString(60, QLatin1Char('9'));
    auto r3 = std::make_shared<RelatorioEtiquetas>();
    QVERIFY(esperar(labeltest::iniciarLote(e, r3)));
    // SQLite does not enforce the length of a text column, so only PostgreSQL rejects the 60
    // digits and can be checked here.
    if (t->isPostgres()) {
        QCOMPARE(r3->Cancelamentos().size(), 1);
        QVERIFY(r3->Cancelamentos().first().startsWith("05-Problemas ao gerar Etiqueta Testeira! \r"));
        QCOMPARE(valor("SELECT reprocessamento + 10 * cancelado FROM zelta_pcp.lote_entrada WHERE "
                       "id_lote_entrada = 9400")
                     .toInt(),
                 11);
        // The earlier movement and the exit inserted above are both still there.
        QCOMPARE(valor("SELECT COUNT(1) FROM zelta_pcp.conta_corrente_lote").toInt(), 2);
    }
}

// The box's pieces go to its slaughter lots once per batch; a lot listed twice adds to its row;
// a value is drawn for every lot listed.
void TstGeraEtiquetaTesteira::loteAbateUmaVezPorLote() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    layoutsDeTeste();
    dadosDaOrdem();
    labeltest::ImpressoraSimulada impressora;
    QVERIFY(impressora.iniciar());
    TEtiqueta e = etiquetaBase(impressora.destino());
    e.qtdEtiquetas = 3;
    e.geraLoteEntrada = true;
    e.atualizaLoteAbate = 1;
    e.listaLoteAbate = std::make_shared<TListaLoteAbate>();
    // Lot 1001 is listed twice, with 2 pieces and then 1, and has to end as one row with 3; lot
    // 1002 is listed once with 3.
    for (const auto& [lote, pecas] : {std::pair{1001, 2}, std::pair{1002, 3}, std::pair{1001, 1}}) {
        auto l = std::make_unique<TLoteAbate>();
        l->idLoteAbate = double(lote);
        l->quantidadePeca = double(pecas);
        e.listaLoteAbate->push_back(std::move(l));
    }
    const qint64 antes = proximoValor("ZELTA_PCP.SQ_LOTE_ENTRADA_LOTE_ABATE");
    auto r = std::make_shared<RelatorioEtiquetas>();
    QVERIFY(esperar(labeltest::iniciarLote(e, r)));
    QVERIFY2(r->Mensagens().isEmpty(), qPrintable(r->Mensagens().join(" / ")));
    // Three listed entries take three values, repeated lot included, and this call takes the
    // fourth. Had each of the three boxes been handled, nine would have been drawn.
    QCOMPARE(proximoValor("ZELTA_PCP.SQ_LOTE_ENTRADA_LOTE_ABATE"), antes + 4);
    // Three boxes are recorded, but a single one holds the slaughter lots; the comparison after
    // this shows that it is the first box, the one with the lowest id.
    QCOMPARE(valor("SELECT COUNT(DISTINCT id_lote_entrada) FROM zelta_pcp.lote_entrada_lote_abate").toInt(),
             1);
    QCOMPARE(valor("SELECT MIN(l.id_lote_entrada) FROM zelta_pcp.lote_entrada l").toDouble(),
             valor("SELECT MIN(id_lote_entrada) FROM zelta_pcp.lote_entrada_lote_abate").toDouble());
    QCOMPARE(valor("SELECT quantidade_peca FROM zelta_pcp.lote_entrada_lote_abate WHERE id_lote_abate = 1001")
                 .toInt(),
             3);
    QCOMPARE(valor("SELECT quantidade_peca FROM zelta_pcp.lote_entrada_lote_abate WHERE id_lote_abate = 1002")
                 .toInt(),
             3);
    QCOMPARE(valor("SELECT COUNT(1) FROM zelta_pcp.lote_entrada").toInt(), 3);
}

// A second copy is marked and recorded, and unmarked when its second layout fails; printing a
// slaughter registration's label marks it printed, and its second copy marks the copy.
void TstGeraEtiquetaTesteira::segundaViaERegistroAbate() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    layoutsDeTeste();
    dadosDaOrdem();
    // A second copy refers to a box that already exists, so the lot is inserted by hand and the
    // label carries its id.
    sql("INSERT INTO zelta_pcp.lote_entrada (id_lote_entrada, numero_caixa) VALUES (9500, '55500000009')");
    labeltest::ImpressoraSimulada impressora;
    QVERIFY(impressora.iniciar());
    TEtiqueta e = etiquetaBase(impressora.destino());
    e.numeroCaixa = QStringLiteral("55500000009");
    e.seta2ViaImpressa = true;
    e.idLoteEntrada = 9500.0;
    e.idMotivoSegundaVia = 3.0;
    auto r = std::make_shared<RelatorioEtiquetas>();
    QVERIFY(esperar(labeltest::iniciarLote(e, r)));
    QCOMPARE(valor("SELECT segunda_via FROM zelta_pcp.lote_entrada WHERE id_lote_entrada = 9500").toInt(), 1);
    QCOMPARE(valor("SELECT estacao FROM zelta_pcp.segunda_via WHERE id_lote_entrada = 9500 AND "
                   "id_motivo_segunda_via = 3")
                 .toString(),
             QStringLiteral("ESTACAO-TESTE"));
    // Layout 9602 is inactive, so the second layout fails after the first one.
    e.idLayoutImpressaoSecundaria = 9602;
    QVERIFY(esperar(labeltest::iniciarLote(e, r)));
    // The mark set by the earlier copy is cleared as well, while the row of this attempt stays in
    // segunda_via: two attempts, two rows.
    QCOMPARE(valor("SELECT segunda_via FROM zelta_pcp.lote_entrada WHERE id_lote_entrada = 9500").toInt(), 0);
    QCOMPARE(valor("SELECT COUNT(1) FROM zelta_pcp.segunda_via").toInt(), 2);

    // Two registrations with the same date and company that differ in their badge; the second one
    // shows that the marking does not spread.
    sql("INSERT INTO zelta_pec.registro_abate (id_registro_abate, cracha, data_abate, codigo_empresa, "
        "imprimiu) "
        "VALUES (1, 'ABCD0001', '2026-12-14 00:00:00', 1, 0)");
    sql("INSERT INTO zelta_pec.registro_abate (id_registro_abate, cracha, data_abate, codigo_empresa, "
        "imprimiu) "
        "VALUES (2, 'WXYZ0001', '2026-12-14 00:00:00', 1, 0)");
    const QString arquivo = m_temp.filePath(db + QStringLiteral("-abate.prn"));
    // A file path as destination, so this label is written to disk instead of being sent to the
    // simulated printer.
    TEtiqueta a = etiquetaBase(arquivo);
    a.idLayoutImpressao = 9603;
    a.numeroCaixa = QStringLiteral("55500000010");
    a.setaImpressaoClassificacaoFinalRastreabilidade = true;
    // The badge agrees with registration 1 in ABCD but not in its last four characters, and
    // registration 1 is still the one marked.
    a.cracha = QStringLiteral("ABCD9999");
    a.dataAbate = QDate(2026, 12, 14);
    auto r2 = std::make_shared<RelatorioEtiquetas>();
    QVERIFY(esperar(labeltest::iniciarLote(a, r2)));
    QVERIFY2(r2->Cancelamentos().isEmpty(), qPrintable(r2->Cancelamentos().join(" / ")));
    QCOMPARE(valor("SELECT imprimiu FROM zelta_pec.registro_abate WHERE id_registro_abate = 1").toInt(), 1);
    QCOMPARE(valor("SELECT COALESCE(imprimiu, 0) FROM zelta_pec.registro_abate WHERE id_registro_abate = 2")
                 .toInt(),
             0);
    // The same registration again, now as a second copy: this time segunda_via is set on it,
    // together with the user who asked for it.
    a.seta2ViaImpressa = true;
    a.numeroCaixa = QStringLiteral("55500000011");
    QVERIFY(esperar(labeltest::iniciarLote(a, r2)));
    QCOMPARE(valor("SELECT segunda_via FROM zelta_pec.registro_abate WHERE id_registro_abate = 1").toInt(),
             1);
    QVERIFY(!valor("SELECT usuario_segunda_via FROM zelta_pec.registro_abate WHERE id_registro_abate = 1")
                 .toString()
                 .isEmpty());
}

// The host routines that other parts of the station call: a box's tare, an order's state, and
// the session's cancellation state, which a deletion outside a cancellation never sees.
void TstGeraEtiquetaTesteira::rotinasDoBanco() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, false);
    layoutsDeTeste();
    sql("UPDATE zelta_ven.produto SET tara_producao = 0.75, tara_peca = 0.01 WHERE sequencial_produto = 1");
    // 0.75 for the box, 4 pieces at 0.01 each and the 0.5 passed in: 0.75 + 0.04 + 0.5 = 1.29.
    QCOMPARE(valor("SELECT {FN zelta_ven.peso_bruto_produto}(1, 0, 4, 1, 0.5) FROM dual").toDouble(), 1.29);
    // Product 99 does not exist, so no tare is added and the 0.5 comes back alone.
    QCOMPARE(valor("SELECT {FN zelta_ven.peso_bruto_produto}(99, 0, 4, 1, 0.5) FROM dual").toDouble(), 0.5);
    // Queries again on each call, so the three checks below follow the state as the history rows
    // change.
    const auto situacao = [] {
        return valor(
                   "SELECT {FN zelta_pcp.pkg_historico_horas_tabela_pcp.situacao_tabela_pcp}(500) FROM dual")
            .toString();
    };
    // No order 500 is inserted in this test; the three states come from the history rows alone: no
    // period, an open period, an ended period.
    QCOMPARE(situacao(), QStringLiteral("Não Iniciada"));
    sql("INSERT INTO zelta_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, id_tabela_pcp, "
        "data_inicio) "
        "VALUES (1, 500, '2026-01-01 06:00:00')");
    QCOMPARE(situacao(), QStringLiteral("Iniciada"));
    sql("UPDATE zelta_pcp.historico_horas_tabela_pcp SET data_fim = '2026-01-01 07:00:00'");
    QCOMPARE(situacao(), QStringLiteral("Parada"));
    QCOMPARE(valor("SELECT {FN zelta_pcp.pkg_lote_entrada.v_cancelando_impressao} FROM dual").toInt(), 0);
}

// Batches that do not spool wait for the printer without holding a worker: a spooling batch runs
// while they wait, and their labels reach the printer one batch after the other.
void TstGeraEtiquetaTesteira::vezDaImpressora() {
    PA_OPEN_TEST_DB(t, QStringLiteral("sqlite"), false);
    layoutsDeTeste();
    labeltest::ImpressoraSimulada impressora;
    QVERIFY(impressora.iniciar());
    labeltest::ImpressoraSimulada outra;
    QVERIFY(outra.iniciar());
    auto r = std::make_shared<RelatorioEtiquetas>();
    QList<std::shared_ptr<Completion>> semSpool;
    std::shared_ptr<Completion> comSpool;
    {
        // The print lock is held here: the first batch waits for it on its worker.
        std::lock_guard<TFixCriticalSection> trava(TFixCriticalSection::Instancia());
        // Each batch uses another spelling of the exempt text. It is printed as given, so every
        // label tells which batch it came from.
        for (const char* caixa : {"Isento", "ISENTO", "isento"}) {
            TEtiqueta e = etiquetaBase(impressora.destino());
            e.qtdEtiquetas = 4;
            e.numeroCaixa = QString::fromLatin1(caixa);
            semSpool << labeltest::iniciarLote(e, r);
        }
        // The spooling batch has a printer of its own, so its label cannot mix with the twelve
        // checked below.
        TEtiqueta s = etiquetaBase(outra.destino());
        s.usaSpoolImpressora = true;
        s.numeroCaixa = QStringLiteral("isentO");
        comSpool = labeltest::iniciarLote(s, r);
        // The lock is still held by this thread, so the batch can only finish in time if it
        // neither needs the lock nor lacks a free worker.
        QVERIFY2(comSpool->wait(30000), "the spooling batch waited for the print lock");
        // The other three must still be waiting, since the lock they need is released only at the
        // end of this block.
        for (const auto& c : semSpool)
            QVERIFY(!c->done());
    }
    for (const auto& c : semSpool)
        QVERIFY(esperar(c));
    QCOMPARE(esperarCaixas(outra, 1), QStringList{"isentO"});
    const QStringList caixas = esperarCaixas(impressora, 12);
    QCOMPARE(caixas.size(), 12);
    // Labels arrive in groups of four, and each group must carry one spelling; a mixed group would
    // mean that two batches printed at the same time. The order of the batches among themselves is
    // not checked.
    for (int lote = 0; lote < 3; ++lote)
        for (int i = 1; i < 4; ++i)
            QCOMPARE(caixas[lote * 4 + i], caixas[lote * 4]);
    // Three different spellings in twelve labels: each batch printed its own group.
    QCOMPARE(QSet<QString>(caixas.begin(), caixas.end()).size(), 3);
}

// Closing the station while its batches run or wait for the printer stops them between labels;
// every end is announced, a finished batch can be waited on again, and nothing of the window is
// touched after it closed.
void TstGeraEtiquetaTesteira::fecharEstacaoComLotes() {
    PA_OPEN_TEST_DB(t, QStringLiteral("sqlite"), false);
    layoutsDeTeste();
    labeltest::ImpressoraSimulada impressora;
    QVERIFY(impressora.iniciar());
    // Held by pointer so that the window can be destroyed in the middle of the test, after the
    // station is closed.
    auto janela = std::make_unique<QObject>();
    // Counts the callbacks made on the window. It is atomic because the batches run on other
    // threads, and the callbacks hold a reference to it.
    std::atomic_int passos{0};
    auto r = std::make_shared<RelatorioEtiquetas>();
    QList<std::shared_ptr<Completion>> lotes;
    for (int i = 0; i < 4; ++i) {
        TEtiqueta e = etiquetaBase(impressora.destino());
        e.qtdEtiquetas = 50;
        // The first three batches compete for the printer's turn and the last one spools, so
        // closing has to stop both kinds.
        e.usaSpoolImpressora = i == 3;
        e.janela.contexto = UiContext(janela.get());
        e.janela.avancarProgresso = [&passos] { ++passos; };
        e.janela.textoStatus = [&passos](const QString&) { ++passos; };
        e.janela.confirmaPesagem = [&passos](bool) { ++passos; };
        lotes << labeltest::iniciarLote(e, r);
    }
    // Lets more than ten callbacks through first, so that the closing really meets batches at
    // work. The macro keeps running events while it waits.
    QTRY_VERIFY_WITH_TIMEOUT(passos.load() > 10, 30000);
    // Closes by owner: the window passed here is the one the batches received as their context. It
    // has to succeed before the window is destroyed.
    QVERIFY(ThreadRegistry::closeOwner(janela.get(), 30000));
    for (const auto& c : lotes)
        QVERIFY(c->done());
    // Taken after the closing and compared again once the window is gone; any late callback would
    // change it.
    const int depois = passos.load();
    janela.reset();
    // Four batches of 50 would give 200 labels; fewer than that shows they were cut short.
    QVERIFY(caixasImpressas(impressora.dados()).size() < 200);
    QCOMPARE(passos.load(), depois);
    // A finished batch is waited on through its end, never through the freed batch.
    QVERIFY(ThreadRegistry::waitFor(lotes.first(), 0));
    QVERIFY(lotes.first()->wait(0));
}

// Supplies main. The .moc file is included after it because the class with Q_OBJECT is declared in
// this source and not in a header.
QTEST_MAIN(TstGeraEtiquetaTesteira)
#include "tst_geraetiquetatesteira.moc"
