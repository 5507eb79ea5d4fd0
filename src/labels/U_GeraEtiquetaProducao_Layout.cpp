// Printing one label with a layout of the database: template layouts through
// TParametrosEtiquetaList::PrintLayout, field layouts through a print file (or one text when the
// layout has a field of hexadecimal UTF-16 text).
#include "P_Sql.h"
#include "U_ArquivoImpressao.h"
#include "U_Datamodule_Library.h"
#include "U_EtiquetaZPL.h"
#include "U_GeraEtiquetaProducao.h"
#include "U_LayoutCampos.h"
#include "U_SaidaImpressora.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSet>
#include <QVariantMap>
#include <cmath>

// Prints the current label with one layout row: the row is read through a session cache, parameter
// values are collected from the label's data, and the label is printed and its result kept in
// etiquetaImpressa. A row with NOVO_LAYOUT 1 goes whole to PrintLayout; another goes to
// imprimirLayoutCampos, which runs the data query, builds a second select from the field
// definitions and prints its rows. Both paths fill their parameters through montarParametros,
// whose flag tells them apart. In the field path Impressaodll decides between file and single
// text, so it must be settled before the rows are read and stay unchanged until sending is over.
Q_LOGGING_CATEGORY(lcImprimeLayout, "pa.labels.imprimelayout")

namespace {

// Database of the small lookups below; the layout and label queries use dataBaseNameThread
// instead.
const QString kBancoPrincipal = QStringLiteral("Data_Base");
const QString CR = QStringLiteral("\r");

// An invalid date becomes an empty QVariant, so the parameter carries no value instead of an
// invalid date.
QVariant data(const QDateTime& dt) {
    return dt.isValid() ? QVariant(dt) : QVariant();
}

// Runs a query with one parameter and returns the first column of its first row. No row gives an
// invalid QVariant, for which isNull() is true just as for a null column, so callers need a single
// test for both.
QVariant primeiroValor(const QString& sql, const char* param, const QVariant& valor, pa::TFieldType tipo) {
    pa::TQuery q(kBancoPrincipal);
    q.SQL.SetText(sql);
    q.ParamByName(QLatin1String(param)).setDataType(tipo).setValue(valor);
    q.Open();
    return q.IsEmpty() ? QVariant() : q.Fields(0).AsVariant();
}

QVariant empresaDaLinha(double idLinhaProducao) {
    return primeiroValor(QStringLiteral("SELECT CODIGO_EMPRESA FROM ZELTA_PCP.LINHA_PRODUCAO "
                                        "WHERE ID_LINHA_PRODUCAO = :ID_LINHA_PRODUCAO"),
                         "ID_LINHA_PRODUCAO", idLinhaProducao, pa::ftFloat);
}

// The station name is put in upper case here and the column in the SQL, so case does not matter in
// the match. A station without a row gives an empty value.
QVariant maquinaDaEstacao() {
    return primeiroValor(QStringLiteral("SELECT ID_PARAMETRO_BALANCA FROM ZELTA_PCP.PARAMETRO_BALANCA "
                                        "WHERE UPPER(ESTACAO) = :ESTACAO"),
                         "ESTACAO", NomeEstacao().toUpper(), pa::ftString);
}

// Removes the print file and its reservation however the print ends, and ends the one-text mode.
struct TLimpezaImpressao {
    // Both members are references because the guard is built while the file name is still empty;
    // the destructor must see the name given later.
    QString& arquivo;
    bool& impressaoDll;
    // Runs when imprimirLayoutCampos returns, which is after sending: the file must still exist
    // then, and Impressaodll must still tell which way the label went.
    ~TLimpezaImpressao() {
        arquivoimpressao::Liberar(arquivo);
        impressaoDll = false;
    }
};

} // namespace

// Adds to lista the parameters that the query names, each with its type and value. With modelo
// true the list serves a template layout, which knows more names, and a few types and values
// differ; with false it serves a field layout. A name that the table does not hold is left out of
// the list without an error.
void TGeraEtiquetaTesteiraBase::montarParametros(TParametrosEtiquetaList& lista,
                                                 const QStringList& nomesConsulta, bool modelo) {
    // Names are compared in upper case, as the table writes them, so :peso in a query finds PESO.
    QSet<QString> nomes;
    for (const QString& n : nomesConsulta)
        nomes.insert(n.toUpper());
    const TEtiqueta& e = etiqueta;

    // The company of the line, looked up only when a query asks for it.
    bool empresaLida = false;
    // Null is a valid answer here, so a separate flag tells that the lookup was done.
    // CODIGO_EMPRESA and EMPRESA in the same query thus cost one lookup, even when it finds
    // nothing.
    QVariant empresa;
    const auto codigoEmpresa = [&]() -> QVariant {
        if (!empresaLida) {
            empresaLida = true;
            if (e.idLinhaProducao != 0) {
                empresa = empresaDaLinha(e.idLinhaProducao);
                // The label's own company stands in for a line without one in field layouts alone;
                // for a template the value stays null.
                if (!modelo && empresa.isNull()) empresa = e.codigoEmpresa;
            } else {
                empresa = e.codigoEmpresa;
            }
        }
        return empresa;
    };

    // The value is a function so that it is worked out only for a name the query uses: MAQUINA,
    // for instance, costs a database query. The lambdas capture locals by reference, so the table
    // must not outlive this call.
    struct Entrada {
        const char* nome;
        pa::TFieldType tipo;
        std::function<QVariant()> valor;
        bool soModelo;
    };
    // Internal labels exist in template mode only. They change the type and value of EMPRESA in
    // the table and add the three parameters further down.
    const bool interna = modelo && e.etiquetaInterna;
    // Some values go under several names, since layouts differ in what they ask for: PESO and
    // PESO_LIQUIDO both give the net weight, DATA and DATA_PRODUCAO the production date. The last
    // member of an entry, when true, keeps the name from field layouts.
    const std::vector<Entrada> tabela = {
        {"ID_LOTE_ENTRADA", pa::ftFloat, [&] { return e.idLoteEntrada; }, false},
        {"NUMERO_CAIXA", pa::ftString, [&] { return QVariant(e.numeroCaixa); }, false},
        {"ID_IDIOMA", pa::ftFloat, [&] { return e.idIdioma; }, false},
        {"MAQUINA", pa::ftString, [&] { return maquinaDaEstacao(); }, false},
        {"DATA_IMPRESSA", pa::ftDateTime, [&] { return data(e.dataImpressa); }, false},
        {"DATA_PRODUCAO", pa::ftDateTime, [&] { return data(e.dataProducao); }, false},
        {"DATA", pa::ftDateTime, [&] { return data(e.dataProducao); }, true},
        {"PESO", pa::ftFloat, [&] { return QVariant(e.pesoLiquido); }, false},
        {"NUMERO_LOTE", pa::ftFloat, [&] { return QVariant(e.numeroLote); }, false},
        {"DATA_VALIDADE", modelo ? pa::ftDateTime : pa::ftDate, [&] { return data(e.dataValidade); }, false},
        {"QUANTIDADE", pa::ftFloat, [&] { return QVariant(double(e.qtdPC)); }, false},
        {"CODIGO_PRODUTO", pa::ftString, [&] { return QVariant(e.codigoProduto); }, false},
        {"TARA_CAIXA", pa::ftFloat, [&] { return QVariant(e.taraCaixa); }, false},
        {"TARA_EMBALAGEM", pa::ftFloat, [&] { return QVariant(e.taraEmbalagem); }, false},
        {"PESO_BRUTO", pa::ftFloat, [&] { return QVariant(e.pesoBruto); }, false},
        {"PESO_LIQUIDO", pa::ftFloat, [&] { return QVariant(e.pesoLiquido); }, false},
        {"SEQUENCIAL_PRODUTO", pa::ftFloat, [&] { return QVariant(e.sequencialProduto); }, false},
        {"CODIGO_EMPRESA", pa::ftFloat, [&] { return codigoEmpresa(); }, false},
        {"EMPRESA", interna ? pa::ftString : pa::ftFloat,
         [&] { return interna ? QVariant(e.codigoProduto) : codigoEmpresa(); }, false},
        {"CLIENTE", pa::ftFloat, [&] { return e.codigoCliente; }, false},
        {"CODIGO_FABRICA", pa::ftString, [&] { return QVariant(e.codigoFabricaCodBar); }, false},
        {"PRODUTO_SIMILAR", pa::ftString, [&] { return e.codigoProdutoSimilar; }, false},
        {"SEQUENCIAL_PRODUTO_SIMILAR", pa::ftFloat, [&] { return e.sequencialProdutoSimilar; }, false},
        {"ID_CARCACA_PESAGEM", pa::ftFloat, [&] { return e.idCarcacaPesagem; }, false},
        {"CRACHA", pa::ftString, [&] { return QVariant(e.cracha); }, false},
        {"DATA_ABATE", pa::ftDateTime, [&] { return e.dataAbate; }, false},
        {"EMPRESA_CONECTADA", pa::ftFloat, [&] { return EmpresaAtual(); }, false},
        {"ID_PALLET", pa::ftFloat, [&] { return e.idPallet; }, false},
        {"ID_GANCHEIRA", pa::ftFloat, [&] { return e.idGancheira; }, false},
        {"BANDA", pa::ftInteger, [&] { return QVariant(e.banda); }, false},
        {"RASTREABILIDADE", pa::ftString, [&] { return QVariant(e.rastreabilidade); }, true},
        {"ID_TABELA_PCP", pa::ftFloat, [&] { return e.idTabelaPcp; }, true},
        {"ID_ITEM_TABELA_PCP", pa::ftFloat, [&] { return e.idItemTabelaPcp; }, true},
    };
    // The list follows the order of the table, not that of the query, so its users must find
    // parameters by name. A name used twice in the query is added once.
    for (const Entrada& en : tabela) {
        if (en.soModelo && !modelo) continue;
        const QString nome = QLatin1String(en.nome);
        if (!nomes.contains(nome)) continue;
        lista.Add(nome, en.tipo, en.valor());
    }
    if (interna) {
        const auto adiciona = [&](const char* nome, pa::TFieldType tipo, const QVariant& valor) {
            if (nomes.contains(QLatin1String(nome))) lista.Add(QLatin1String(nome), tipo, valor);
        };
        adiciona("REPRESENTANTE", pa::ftInteger, quantidadeEtiquetasInternas);
        adiciona("QUANTIDADE_ETIQUETAS", pa::ftInteger, quantidadeEtiquetasInternas);
        adiciona("CODIGO_BARRA", pa::ftString, e.codigoBarrasEtiquetaInterna);
    }
    // These go in without a check against the query's names, and always as text.
    if (modelo && e.parametrosAdicionais)
        for (const TParametroAdicional& p : *e.parametrosAdicionais)
            lista.Add(p.parametro, pa::ftString, p.valor);
}

// Returns whether the label was printed and keeps the same result in etiquetaImpressa, except
// where there is no secondary layout. A layout that does not exist leaves by ELoteEncerrado
// instead of a false result, so callers must be ready for both.
bool TGeraEtiquetaTesteiraBase::imprimirLayout(bool secundaria) {
    const double idLayout = secundaria ? etiqueta.idLayoutImpressaoSecundaria : etiqueta.idLayoutImpressao;
    // No secondary layout counts as success and leaves etiquetaImpressa as the main label set it.
    // The fraction is dropped first, so 0.5 is also no layout.
    if (secundaria && std::trunc(idLayout) <= 0) return true;
    const QString id = TextoIdentificador(idLayout);

    // The layout's row is read once a minute per session: each box of a line prints the same few
    // layouts. One that is not there is asked for again at the next label.
    struct TLayoutAusente {};
    QVariantMap layout;
    try {
        // The key holds the database as well as the layout, so equal ids in two databases do not
        // share a row. A layout changed in the database may go on printing in its old form for up
        // to 60 seconds.
        layout =
            ValorDaSessao(QStringLiteral("layout_exp|%1|%2").arg(dataBaseNameThread, id), 60 * 1000, [&] {
                pa::TQuery q(dataBaseNameThread);
                q.SQL.Add(QStringLiteral(
                    "SELECT L.ID_LAYOUT_EXP, L.DESCRICAO, L.PREFIXO, L.EXTENSAO, L.TIPO, L.ID_IDIOMA,"));
                q.SQL.Add(
                    QStringLiteral("       L.SQL, L.ATIVO, COALESCE(L.NOVO_LAYOUT, 0) AS NOVO_LAYOUT,"));
                q.SQL.Add(QStringLiteral(
                    "       L.LAYOUT_ETIQUETA, L.LAYOUT_ETIQUETA_300dpi, L.LAYOUT_ETIQUETA_600dpi"));
                q.SQL.Add(QStringLiteral("  FROM ZELTA_VEN.LAYOUT_EXP L"));
                q.SQL.Add(QStringLiteral(" WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT"));
                q.ParamByName(QStringLiteral("ID_LAYOUT")).setAsFloat(idLayout);
                q.Open();
                // Leaving by an exception keeps an empty result from being returned as the value
                // to hold for the next minute.
                if (q.IsEmpty()) throw TLayoutAusente{};
                // Plain values are copied out because the query ends with this lambda, while the
                // map is used after it.
                QVariantMap r;
                r.insert(QStringLiteral("SQL"), q.FieldByName(QStringLiteral("SQL")).AsString());
                r.insert(QStringLiteral("NOVO_LAYOUT"),
                         q.FieldByName(QStringLiteral("NOVO_LAYOUT")).AsInteger());
                r.insert(QStringLiteral("ATIVO"), q.FieldByName(QStringLiteral("ATIVO")).AsVariant());
                r.insert(QStringLiteral("DESCRICAO"), q.FieldByName(QStringLiteral("DESCRICAO")).AsString());
                // These names are also the map's keys and are read back below with the same
                // spelling; QVariantMap keys are case sensitive.
                for (const char* c : {"LAYOUT_ETIQUETA", "LAYOUT_ETIQUETA_300dpi", "LAYOUT_ETIQUETA_600dpi"})
                    r.insert(QLatin1String(c), q.FieldByName(QLatin1String(c)).AsString());
                return QVariant(r);
            }).toMap();
    } catch (const TLayoutAusente&) {
        // Set before the throw, because the assignments at the end of the two print paths are not
        // reached.
        etiquetaImpressa = false;
        const QString msg =
            QStringLiteral("Verifique a existência do Layout Informado(") + id + QStringLiteral(")!");
        mostrarMensagem(msg, 20, true);
        throw ELoteEncerrado(msg);
    }
    const QString sqlLayout = layout.value(QStringLiteral("SQL")).toString();

    // A null NOVO_LAYOUT was read as 0 by the query, so it means a field layout, as does any value
    // other than 1.
    if (layout.value(QStringLiteral("NOVO_LAYOUT")).toLongLong() == 1) {
        bool impresso = false;
        try {
            TParametrosEtiquetaList lista;
            montarParametros(lista, pa::parseParameters(sqlLayout), true);
            // The templates come with the row.
            TParametrosEtiquetaList::TModelos modelos;
            modelos.sql = sqlLayout;
            // The index is the resolution: 0 for the plain column, 1 for 300 dpi, 2 for 600 dpi.
            // PrintLayout receives all three.
            modelos.porResolucao[0] = layout.value(QStringLiteral("LAYOUT_ETIQUETA")).toString();
            modelos.porResolucao[1] = layout.value(QStringLiteral("LAYOUT_ETIQUETA_300dpi")).toString();
            modelos.porResolucao[2] = layout.value(QStringLiteral("LAYOUT_ETIQUETA_600dpi")).toString();
            impresso = lista.PrintLayout(etiqueta.portaImpressora, etiqueta.sqlFixaImpressao, QString(),
                                         idLayout, modelos);
        } catch (const std::exception& e) {
            // A failure here ends as a message and a false result and does not reach the caller as
            // an exception.
            impresso = false;
            const QString texto = textoDoErro(e);
            qCWarning(lcImprimeLayout) << "template layout" << id << "failed:" << texto;
            mostrarMensagem(texto, 20, true);
        }
        etiquetaImpressa = impresso;
        return impresso;
    }

    // Only a layout marked active prints: one whose ATIVO was never set is not.
    const QVariant ativo = layout.value(QStringLiteral("ATIVO"));
    return imprimirLayoutCampos(idLayout, layout.value(QStringLiteral("DESCRICAO")).toString(), sqlLayout,
                                ativo.isNull() || !ativo.isValid() ? 0 : ativo.toInt());
}

// Prints a field layout in four steps: run the data query to learn its columns, turn each field
// definition into a select expression, run the combined select, then write or send its rows. An
// error in these steps cancels the box, and control still reaches the completion part at the end.
bool TGeraEtiquetaTesteiraBase::imprimirLayoutCampos(double idLayout, const QString& descricao,
                                                     const QString& sqlLayout, int ativo) {
    const QString id = TextoIdentificador(idLayout);
    Impressaodll = false;
    bool impresso = false;
    QString arquivo;
    // Declared outside the try block so that the file outlives it: the sending step after the
    // catch still reads the file.
    TLimpezaImpressao limpeza{arquivo, Impressaodll};

    try {
        const QString pasta = pastaImpressao();
        // The name is taken before anything that may fail, so the error path and the guard know
        // which file to remove.
        arquivo = nomeArquivoImpressao(pasta, etiqueta.numeroCaixa);
        // Also the case of an ATIVO that was never set, which the caller passes as 0. It stops
        // before any query of this method is run.
        if (ativo == 0) {
            mostrarMensagem(QStringLiteral("O Layout Informado(") + id +
                                QStringLiteral(") encontra-se inativo! Por favor, verifique!"),
                            20, true);
            throw EAbort();
        }

        // The data query and its parameters.
        const QString sqlBase =
            etiqueta.sqlFixaImpressao.trimmed().isEmpty() ? sqlLayout : etiqueta.sqlFixaImpressao;
        // Each name is kept once, in its first spelling: :PESO and :peso give one entry. The
        // message for an empty result lists and counts these names.
        QStringList nomesBase;
        for (const QString& n : pa::parseParameters(sqlBase))
            if (!nomesBase.contains(n, Qt::CaseInsensitive)) nomesBase << n;
        TParametrosEtiquetaList parametros;
        montarParametros(parametros, nomesBase, false);
        // Used for both the data query and the final select, which is built around the same SQL
        // and so needs the same parameters bound again.
        const auto vincular = [&](pa::TQuery& q) {
            for (int i = 0; i < parametros.Count(); ++i)
                AtribuirParametro(q.ParamByName(parametros.Get(i)->nome), *parametros.Get(i));
        };
        pa::TQuery base(dataBaseNameThread);
        // This first run serves to learn the column names and types; the values printed come from
        // the final select.
        base.SQL.SetText(sqlBase);
        vincular(base);
        base.Open();
        QList<TColunaBase> colunas;
        for (int c = 0; c < base.FieldCount(); ++c) {
            QList<QVariant> valores;
            // The type is worked out from the values of all rows, not just the first. A query
            // without rows passes an empty list.
            for (int r = 0; r < base.RecordCount(); ++r) {
                base.MoveTo(r);
                valores << base.Fields(c).AsVariant();
            }
            colunas << TColunaBase{base.FieldNames().at(c), TipoDeValores(valores)};
        }

        // The select list from the field definitions.
        pa::TQuery campos(dataBaseNameThread);
        campos.SQL.Add(QStringLiteral(
            "SELECT r.ordem AS ordem_registro, l.ID_LAYOUT_EXP_CAMPO, l.ID_LAYOUT_EXP_REGISTRO,"));
        campos.SQL.Add(QStringLiteral("       l.ORDEM, l.TIPO, l.FORMATO, l.TAMANHO, l.CONTEUDO, l.NOME,"));
        campos.SQL.Add(QStringLiteral("       l.ELIMINA_ESPACO_VAZIO, r.FIXO"));
        campos.SQL.Add(QStringLiteral("  FROM ZELTA_VEN.LAYOUT_EXP_CAMPO l"));
        campos.SQL.Add(QStringLiteral(
            "  JOIN zelta_ven.layout_exp_registro r ON r.id_layout_exp_registro = l.id_layout_exp_registro"));
        campos.SQL.Add(QStringLiteral(" WHERE r.id_layout_exp = :id_layout_exp"));
        // This order becomes the column order of the final select, and with it the order in which
        // the pieces of the label are printed.
        campos.SQL.Add(QStringLiteral(" ORDER BY r.ordem, l.ordem"));
        campos.ParamByName(QStringLiteral("id_layout_exp")).setAsFloat(idLayout);
        campos.Open();
        QStringList expressoes;
        QList<bool> colunaDeDados; // per select-list column: a value of the data, not the layout's text
        for (campos.First(); !campos.Eof(); campos.Next()) {
            TCampoLayout campo;
            campo.ordemRegistro = campos.FieldByName(QStringLiteral("ordem_registro")).AsVariant();
            campo.tipo = campos.FieldByName(QStringLiteral("TIPO")).AsString();
            campo.formato = campos.FieldByName(QStringLiteral("FORMATO")).AsString();
            campo.tamanho = campos.FieldByName(QStringLiteral("TAMANHO")).AsVariant();
            campo.conteudo = campos.FieldByName(QStringLiteral("CONTEUDO")).AsString();
            campo.eliminaEspacoVazio =
                campos.FieldByName(QStringLiteral("ELIMINA_ESPACO_VAZIO")).AsInteger() == 1;
            campo.fixo = campos.FieldByName(QStringLiteral("FIXO")).AsInteger() == 1;
            bool unicode = false;
            const QString expr = montarColunaLayout(campo, colunas, &unicode);
            // Only ever raised inside the loop: one such field moves the whole label to the single
            // text, whatever the other fields are.
            if (unicode) Impressaodll = true;
            // A field may give no expression and then has no column. Both lists grow together here
            // so their indexes match: if the second of three fields is empty, the third is column
            // 1 in both.
            if (!expr.trimmed().isEmpty()) {
                expressoes << expr;
                const QString tipo = campo.tipo.trimmed().toUpper();
                // Types V and U count as data, whose text must be made safe for the printer; the
                // rest is the layout's own text, where printer commands have to survive.
                colunaDeDados << (tipo == QLatin1String("V") || tipo == QLatin1String("U"));
            }
        }
        // A column beyond the list counts as layout text.
        const auto dadoNaColuna = [&](int c) { return c < colunaDeDados.size() && colunaDeDados[c]; };

        pa::TQuery final(dataBaseNameThread);
        final.SQL.SetText(montarSelectLayout(expressoes, sqlBase));
        vincular(final);
        final.Open();

        // The message shows each parameter with the value it was given, so the operator can see
        // what the query looked for. A name without an entry in the list shows an empty value.
        if (final.IsEmpty()) {
            QString msg = QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (") + id +
                          QStringLiteral(") ! Parametros: ");
            for (const QString& n : nomesBase) {
                const TParametrosEtiqueta* p = parametros.GetParam(n);
                msg += n + QStringLiteral(" = ") + (p ? TextoDoValor(p->valor) : QString()) + CR;
            }
            msg += QStringLiteral("Total parametros: ") + QString::number(nomesBase.size());
            // The prefix tells the reasons apart: 02 for a query without rows, 03 for an error
            // while building the label, 04 for a failed sending.
            cancelarImpressao(QStringLiteral("02-") + msg);
            mostrarMensagem(msg, 20, true);
            impresso = false;
        } else if (!Impressaodll) {
            // The whole label first: the data's values are made safe for the printer across it.
            const QStringList nomes = final.FieldNames();
            // Row by row, column by column in one flat list: with 3 columns, piece 4 is row 1,
            // column 1. The loop that writes the file cuts it back into rows of 3 at 0, 3, 6, so
            // ProtegerValoresZpl has to return one text per piece, in order.
            QList<TPedacoEtiqueta> pedacos;
            for (final.First(); !final.Eof(); final.Next())
                for (int c = 0; c < nomes.size(); ++c)
                    pedacos.append({TextoDoValor(final.Fields(c).AsVariant()), dadoNaColuna(c)});
            const QStringList textos = ProtegerValoresZpl(pedacos);
            QFile f;
            arquivoimpressao::Criar(f, arquivo);
            for (qsizetype inicio = 0; inicio < textos.size(); inicio += nomes.size())
                for (const QString& linha : LinhasDaLinha(nomes, textos.mid(inicio, nomes.size()))) {
                    const QByteArray bytes = ParaPaginaCodigo(linha + QStringLiteral("\r\n"));
                    // The length is compared in bytes after the conversion, as the text may have
                    // another length. A short write must not pass as a complete label.
                    if (f.write(bytes) != bytes.size()) throw pa::Exception(f.errorString());
                }
            f.close();
            // QFile buffers its writes, so a full disk may show up only when close() flushes them;
            // checking each write is not enough.
            if (f.error() != QFileDevice::NoError) throw pa::Exception(f.errorString());
            impresso = true;
        } else {
            QList<TPedacoEtiqueta> pedacos;
            const QStringList nomes = final.FieldNames();
            for (final.First(); !final.Eof(); final.Next())
                for (int c = 0; c < nomes.size(); ++c) {
                    const QString valor = TextoDoValor(final.Fields(c).AsVariant());
                    // Columns are recognised by UNICODE in their name, in any case. The
                    // hexadecimal text is decoded before the protection step, which must see the
                    // characters that will be printed and not their digits.
                    pedacos.append({nomes[c].contains(QLatin1String("UNICODE"), Qt::CaseInsensitive)
                                        ? HexParaTexto(valor)
                                        : valor,
                                    dadoNaColuna(c)});
                }
            // The pieces are joined without separators or line ends, unlike the file, where each
            // line gets CR LF. This text is sent here, so the sending step below skips it.
            enviarTextoPorta(ProtegerValoresZpl(pedacos).join(QString()), etiqueta.portaImpressora);
            impresso = true;
        }
    } catch (const std::exception& e) {
        impresso = false;
        // A print file that could not be written whole (closed by now) would put half a label on
        // the printer: without it, sending fails and the box is cancelled as not sent.
        if (!arquivo.isEmpty()) QFile::remove(arquivo);
        const QString texto = textoDoErro(e);
        qCWarning(lcImprimeLayout) << "field layout" << id << "failed:" << texto;
        const QString msg = QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !") +
                            CR + id + QStringLiteral(" - ") + descricao + QStringLiteral("!") + CR + CR +
                            texto;
        mostrarMensagem(msg, 9, true);
        cancelarImpressao(QStringLiteral("03-") + msg);
    }

    // Completion, whatever the outcome above.
    if (idLayout != 0) AtualizaDataUtilizacaoLayout(dataBaseNameThread, idLayout);
    // Done before the file is sent and without regard to the result, but only when the label asks
    // for it and has a cracha that is not blank.
    if (etiqueta.setaImpressaoClassificacaoFinalRastreabilidade && !etiqueta.cracha.trimmed().isEmpty())
        marcarRegistroAbate();
    if (!Impressaodll) {
        // The two calls report success in opposite ways: the spool returns 0 and the port returns
        // false when the file was sent. Mixing them up would cancel printed boxes and accept
        // unprinted ones.
        const bool enviado = etiqueta.usaSpoolImpressora
                                 ? enviarArquivoSpool(arquivo, QString()) == 0
                                 : !enviarArquivoPorta(arquivo, etiqueta.portaImpressora);
        if (!enviado) {
            impresso = false;
            cancelarImpressao(QStringLiteral("04-Falha na impressão"));
        }
    }
    // Set last, because a failed sending can still turn a label that was written correctly into
    // one that was not printed.
    etiquetaImpressa = impresso;
    return impresso;
}
