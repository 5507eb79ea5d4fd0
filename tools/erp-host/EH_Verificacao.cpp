/*
 * Runs a station's commissioning checks and prints one line per check on standard output, with the
 * fix beside each failure. The stages run in order of dependence: settings file, database, schema,
 * role and session, then station row, printer, clocks and, when asked for, the lines with their
 * equipment and label layouts. A stage that later ones cannot do without ends the run early,
 * through the same exit that turns the shared report's failure count into the return value. From
 * the station stage on, queries go through the module's own session, set up over the same
 * connection and ended before it is closed.
 */
#include "EH_Verificacao.h"

#include "EH_Sessao.h"
#include "P_Database.h"
#include "P_Query.h"
#include "P_Settings.h"
#include "P_Sql.h"
#include "P_Transaction.h"
#include "Rotinas.h"
#include "U_Datamodule_Library.h"
#include "U_EtiquetaZPL.h"
#include "U_GeraEtiquetaProducao.h"
#include "U_HostSql.h"
#include "U_SaidaImpressora.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QLibrary>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <memory>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcVerificacao, "pa.erphost.verificacao")

namespace erphost {

namespace {

// The connection is known by this name everywhere: it is opened, handed to the session object and
// closed under it, so the three uses must agree.
const char* const kConexao = "erp_host_verificacao";
// Equipment and printers get this long to answer a connection.
constexpr int kEsperaConexaoMs = 3000;
// A network scale sends its reading several times a second; a quiet one within this is not sending.
constexpr int kEsperaBalancaMs = 3000;
// Wall clocks further apart than this put wrong dates on boxes around midnight and the day start.
constexpr qint64 kDiferencaRelogioS = 120;

// Prints each result as it comes and keeps the two counts. The failure count alone decides the
// exit code; the total is only for the closing message.
class Relatorio {
public:
    void ok(const QString& item, const QString& detalhe) { linha(QStringLiteral("OK  "), item, detalhe); }
    void falha(const QString& item, const QString& problema, const QString& acao) {
        ++m_falhas;
        linha(QStringLiteral("FAIL"), item, problema + QStringLiteral(" -> ") + acao);
    }
    int falhas() const { return m_falhas; }
    int total() const { return m_total; }

private:
    void linha(const QString& estado, const QString& item, const QString& texto) {
        ++m_total;
        // A database's text may run over several lines; the report keeps one line per check.
        QString t = texto;
        t.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QByteArray b =
            (estado + QLatin1Char(' ') + item + QStringLiteral(": ") + t.simplified()).toUtf8();
        std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
        std::fputc('\n', stdout);
        // Flushed per line, so the results so far are visible while a slow check waits, and are
        // not lost if a loaded library or driver ends the process.
        std::fflush(stdout);
    }
    int m_falhas = 0;
    int m_total = 0;
};

// Database messages often carry detail lines below the first. Empty lines are skipped, so "\nERRO
// x\nDETALHE y" gives "ERRO x"; an empty text gives an empty string.
QString primeiraLinha(const QString& texto) {
    const QStringList linhas = texto.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return linhas.isEmpty() ? texto.trimmed() : linhas.first().trimmed();
}

// Runs one of the host's statements with its values bound in list order. The text goes through
// renderSql for the connection's dialect first, so the same constant can serve either dialect. A
// failure to prepare or to run throws EDatabaseError, which the caller turns into a failed check.
void executarHost(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {}) {
    QSqlQuery q(db);
    if (!q.prepare(pa::renderSql(sql, pa::dialectOf(db)))) throw pa::EDatabaseError(q.lastError().text());
    for (const QVariant& v : binds)
        q.addBindValue(v);
    // The database's own text is preferred as the reason to report; text() covers failures for
    // which the driver gave none.
    if (!q.exec())
        throw pa::EDatabaseError(q.lastError().databaseText().isEmpty() ? q.lastError().text()
                                                                        : q.lastError().databaseText());
}

// Returns the first column of every row, null read as an empty string. The SQL is sent as written,
// without renderSql, so callers pass text already valid for the connection's dialect.
QStringList colunaTexto(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql)) throw pa::EDatabaseError(q.lastError().text());
    QStringList valores;
    while (q.next())
        valores << q.value(0).toString();
    return valores;
}

// The schema files this program's scripts hold that the database has not recorded as applied;
// nullopt when the database has no record at all.
std::optional<QStringList> scriptsFaltando(QSqlDatabase& db, const QString& raiz) {
    const pa::Dialect dialeto = pa::dialectOf(db);
    // Looks the table up in the catalogue instead of selecting from it: a missing table is an
    // expected answer here and must not raise an error. PostgreSQL is limited to the schemas on
    // the search path, SQLite to the main database, so a table of that name elsewhere does not
    // count.
    const QString catalogo =
        dialeto == pa::Dialect::PostgreSQL
            ? QStringLiteral("SELECT tablename FROM pg_catalog.pg_tables WHERE tablename = 'schema_files' "
                             "AND schemaname = ANY (current_schemas(false))")
            : QStringLiteral(
                  "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name = 'schema_files'");
    if (colunaTexto(db, catalogo).isEmpty()) return std::nullopt;
    const QStringList aplicados = colunaTexto(db, QStringLiteral("SELECT file FROM schema_files"));
    const QSet<QString> registrados(aplicados.begin(), aplicados.end());
    QStringList faltando;
    // Recorded names are matched as folder/file, such as "common/x.sql", so the same file name in
    // both folders counts as two scripts. Names come sorted, which keeps the list in the report
    // stable.
    for (const QString& pasta : {QStringLiteral("common"), pa::dialectName(dialeto)}) {
        const QDir dir(QDir(raiz).filePath(pasta));
        for (const QString& arquivo : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
            if (!registrados.contains(dir.dirName() + QLatin1Char('/') + arquivo))
                faltando << pasta + QLatin1Char('/') + arquivo;
    }
    return faltando;
}

// Connects to host:port and leaves at once, sending nothing. Empty when it connected.
QString conectar(const QString& host, quint16 porta, QTcpSocket* manter = nullptr) {
    QTcpSocket proprio;
    // A caller that wants to read from the equipment passes its own socket, which stays connected
    // on success; otherwise the local one is dropped.
    QTcpSocket& s = manter ? *manter : proprio;
    s.connectToHost(host, porta);
    if (!s.waitForConnected(kEsperaConexaoMs)) {
        // The reason is read before abort() resets the socket. A timeout gets its own text with
        // the length of the wait, 3000 / 1000 = 3 s.
        const QString erro = s.error() == QAbstractSocket::SocketTimeoutError
                                 ? QStringLiteral("sem resposta em %1 s").arg(kEsperaConexaoMs / 1000)
                                 : s.errorString();
        s.abort();
        return erro.isEmpty() ? QStringLiteral("conexão recusada") : erro;
    }
    if (!manter) s.abort();
    return {};
}

// "host:port" (IPv6 in brackets); false when it is not that form.
bool separarEndereco(const QString& texto, QString* host, quint16* porta) {
    // The last colon separates the port, so the colons of an IPv6 address stay with the host:
    // "[fe80::1]:102" gives fe80::1 and 102. No colon, or one in first place, is refused.
    const int i = texto.lastIndexOf(QLatin1Char(':'));
    if (i <= 0) return false;
    bool ok = false;
    const uint p = texto.mid(i + 1).trimmed().toUInt(&ok);
    if (!ok || p == 0 || p > 65535) return false;
    *host = texto.left(i).trimmed();
    if (host->startsWith(QLatin1Char('[')) && host->endsWith(QLatin1Char(']')))
        *host = host->mid(1, host->size() - 2);
    *porta = quint16(p);
    // A host of blanks or of empty brackets fails here, after the outputs were written; they mean
    // something only when the result is true.
    return !host->isEmpty();
}

// Sorts the destination in the order queue name, network address, then path, and reports exactly
// one line whichever way it leaves. Nothing is printed as a test: the queue is looked up, the
// network printer is only connected to, and a path is only tested for access.
void verificarImpressora(Relatorio& r, const QString& item, const QString& destino) {
    const QString porta = destino.trimmed();
    const QString corrigir =
        QStringLiteral("corrija porta_impressora_1 da estação em zelta_pcp.parametro_balanca");
    if (porta.isEmpty()) {
        r.falha(item, QStringLiteral("a estação não tem impressora (porta_impressora_1 vazia)"), corrigir);
        return;
    }
    const QString nome = porta.toUpper();
    // These three names, in any letter case, lead to the CUPS queue in use rather than to a
    // device. The queue must be set and also be among the installed ones, since a configured name
    // can outlive its queue.
    if (nome == QLatin1String("GENERIC") || nome == QLatin1String("TSPRN") || nome == QLatin1String("PRN")) {
        const QString fila = saida::ImpressoraAtual();
        if (fila.isEmpty()) {
            r.falha(item, QStringLiteral("%1: o CUPS não tem impressora padrão (ou não responde)").arg(porta),
                    QStringLiteral("crie a fila (lpadmin) e torne-a padrão (lpoptions -d), ou defina "
                                   "Printing/Printer"));
            return;
        }
        if (!saida::ImpressorasInstaladas().contains(fila)) {
            r.falha(item, QStringLiteral("%1: a fila \"%2\" do CUPS não existe").arg(porta, fila),
                    QStringLiteral("crie a fila (lpadmin) ou corrija Printing/Printer"));
            return;
        }
        r.ok(item, QStringLiteral("%1 na fila \"%2\" do CUPS").arg(porta, fila));
        return;
    }
    if (saida::EhDestinoRede(porta)) {
        const QUrl url(porta);
        // QUrl::port() is -1 when the address gives none, so an address without a port is refused
        // here along with a malformed one.
        if (!url.isValid() || url.host().isEmpty() || url.port() <= 0) {
            r.falha(item, QStringLiteral("\"%1\" não é tcp://host:porta").arg(porta), corrigir);
            return;
        }
        if (const QString erro = conectar(url.host(), quint16(url.port())); !erro.isEmpty()) {
            r.falha(item, QStringLiteral("a impressora de rede %1 não aceita conexão (%2)").arg(porta, erro),
                    QStringLiteral("ligue a impressora e confira a rede, ou ") + corrigir);
            return;
        }
        r.ok(item, QStringLiteral("impressora de rede %1 aceita conexão").arg(porta));
        return;
    }
    // A device or a plain file: writable by this user, or creatable in its folder.
    const QFileInfo info(porta);
    const QByteArray caminho = QFile::encodeName(info.absoluteFilePath());
    const QByteArray pasta = QFile::encodeName(info.absolutePath());
    // An existing destination needs write access itself; one that does not exist yet needs it on
    // its folder, because printing would create it. access() answers for the process's real user,
    // and paths are passed in the file system's encoding.
    if (info.exists() ? ::access(caminho.constData(), W_OK) == 0 : ::access(pasta.constData(), W_OK) == 0) {
        r.ok(item, QStringLiteral("%1 %2").arg(info.exists() ? QStringLiteral("gravável:")
                                                             : QStringLiteral("será criado:"),
                                               info.absoluteFilePath()));
        return;
    }
    r.falha(item,
            QStringLiteral("%1 %2").arg(info.absoluteFilePath(),
                                        info.exists()
                                            ? QStringLiteral("não pode ser gravado por este usuário")
                                            : QStringLiteral("não existe e sua pasta não é gravável")),
            QStringLiteral("dê ao usuário do serviço acesso ao dispositivo (grupo lp), ou ") + corrigir);
}

// A serial device: present and openable (opened for reading and closed again).
void verificarPortaSerial(Relatorio& r, const QString& item, const QString& nome, const QString& campo) {
    if (nome.trimmed().isEmpty()) {
        r.falha(item, QStringLiteral("sem porta (%1 vazio)").arg(campo),
                QStringLiteral("informe a porta em zelta_pcp.parametro_balanca"));
        return;
    }
    // The configured name is first turned into a device path; the texts show both, since the
    // mistake may lie in the name or in the pattern that maps it.
    const QString caminho = CaminhoPortaSerial(nome.trimmed());
    if (!QFileInfo::exists(caminho)) {
        r.falha(
            item, QStringLiteral("%1 (%2) não existe").arg(caminho, nome.trimmed()),
            QStringLiteral("ligue o equipamento, confira Devices/ComPortPattern ou corrija %1").arg(campo));
        return;
    }
    QSerialPort porta;
    porta.setPortName(caminho);
    // QSerialPort takes the port exclusively, so this also fails when another program, such as a
    // station already running, holds it.
    if (!porta.open(QIODevice::ReadOnly)) {
        r.falha(item, QStringLiteral("%1 não abre: %2").arg(caminho, porta.errorString()),
                QStringLiteral("dê ao usuário do serviço acesso à porta (grupo dialout) ou feche o programa "
                               "que a usa"));
        return;
    }
    porta.close();
    r.ok(item, QStringLiteral("%1 (%2) abre").arg(caminho, nome.trimmed()));
}

// The OPC library the station loads for PLC lines, with its eleven entries.
void verificarBibliotecaOpc(Relatorio& r, const QString& item) {
    const QString configurado = pa::setting(QLatin1String(pa::settings::kOpcLibrary)).toString().trimmed();
    const QString caminho = configurado.isEmpty()
                                ? QDir(pa::hostProgramDir()).filePath(QStringLiteral("libWTClient.so"))
                                : configurado;
    QLibrary biblioteca(caminho);
    // Loading also needs the library's own dependencies, so a file that exists can still fail
    // here; errorString() then says why.
    if (!biblioteca.load()) {
        r.falha(item, QStringLiteral("%1 não carrega: %2").arg(caminho, biblioteca.errorString()),
                QStringLiteral("corrija Opc/Library"));
        return;
    }
    static const char* const kEntradas[] = {"ConnectOPC",
                                            "AddOPCGroup",
                                            "NumberOfOPCItems",
                                            "GetOPCItemName",
                                            "AddOPCItem",
                                            "ReadOPCItem",
                                            "ConvertFileTimeToVBDate",
                                            "WriteOPCItem",
                                            "RemoveOPCItem",
                                            "RemoveOPCGroup",
                                            "DisconnectOPC"};
    QStringList faltam;
    // Resolves every entry before reporting, so one run lists all the missing names. None of them
    // is called.
    for (const char* entrada : kEntradas)
        if (!biblioteca.resolve(entrada)) faltam << QString::fromLatin1(entrada);
    biblioteca.unload();
    if (!faltam.isEmpty()) {
        r.falha(item, QStringLiteral("%1 não tem %2").arg(caminho, faltam.join(QStringLiteral(", "))),
                QStringLiteral("instale a biblioteca OPC correta e corrija Opc/Library"));
        return;
    }
    r.ok(item, QStringLiteral("%1 carrega, com as onze entradas").arg(caminho));
}

// The layout is filled from a sample record exactly as a box's label is, into a file of a
// temporary folder in place of the printer; what the layout writes in the database (its date
// of use) is rolled back.
class VerificacaoLayout : public TGeraEtiquetaTesteiraBase {
public:
    QStringList mensagens;
    QStringList cancelamentos;
    // Messages the label unit would show are collected instead, so the check does not wait at a
    // message box and the first one can serve as the problem's text.
    void mostrarMensagem() override { mensagens << mensagemSincronizada; }

protected:
    void cancelarImpressao(const QString& motivo) override { cancelamentos << motivo; }
};

// One label to try out. The defaults, no product and null order ids, are what the line's error
// label is tried with.
struct ItemLayout {
    double idLayout = 0;
    QString descricao; // what the layout is for, as the report names it
    QString codigoProduto;
    double sequencialProduto = 0;
    QVariant idTabelaPcp, idItemTabelaPcp;
};

void verificarLayout(Relatorio& r, const QString& item, const ItemLayout& l, double idLinha,
                     const QVariant& empresa, const QDateTime& agora) {
    // Has to live until the end of the function: the temporary folder, with the printed file in
    // it, is deleted when this object goes.
    QTemporaryDir saida;
    VerificacaoLayout v;
    TEtiqueta e;
    e.imprimeTesteira = true;
    e.qtdEtiquetas = 1;
    e.numeroCaixa = QStringLiteral("00000000000");
    e.codigoProduto = l.codigoProduto;
    e.sequencialProduto = l.sequencialProduto;
    e.idTabelaPcp = l.idTabelaPcp;
    e.idItemTabelaPcp = l.idItemTabelaPcp;
    // The sample values agree with each other: net 10 plus tare 0.5 gives gross 10.5, for one
    // piece, valid 30 days after production. Product, order, line, company and layout come from
    // the caller.
    e.qtdPC = 1;
    e.pesoLiquido = 10;
    e.pesoBruto = 10.5;
    e.tara = e.taraCaixa = 0.5;
    e.dataProducao = e.dataImpressa = agora;
    e.dataValidade = agora.addDays(30);
    e.numeroLote = 1;
    e.idLinhaProducao = idLinha;
    e.codigoEmpresa = empresa;
    e.nomeTerminal = NomeEstacao();
    e.idLayoutImpressao = l.idLayout;
    e.portaImpressora = saida.filePath(QStringLiteral("etiqueta.prn"));
    v.copiarEtiqueta(e, false);
    bool impresso = false;
    QString erro;
    try {
        pa::Transaction t;
        impresso = v.imprimirLayout(false);
        t.Rollback();
    } catch (const std::exception& ex) {
        // The rollback can throw after imprimirLayout returned true, so the result is put back to
        // false and the error decides.
        impresso = false;
        erro = textoDoErro(ex);
    }
    const QString id = TextoIdentificador(l.idLayout);
    // A true result is not enough: the file must also hold something, so a layout that runs but
    // writes no bytes is reported as failed.
    if (impresso && QFileInfo(e.portaImpressora).size() > 0) {
        r.ok(item,
             QStringLiteral("layout %1 (%2) preenchido com um registro de exemplo").arg(id, l.descricao));
        return;
    }
    // The first message collected wins over the exception's text; with neither, as when the file
    // stayed empty, a general sentence is used.
    QString problema = !v.mensagens.isEmpty() ? v.mensagens.first() : erro;
    if (problema.isEmpty()) problema = QStringLiteral("o layout não produziu etiqueta");
    r.falha(item, QStringLiteral("layout %1 (%2): %3").arg(id, l.descricao, problema),
            QStringLiteral("corrija o layout em zelta_ven.layout_exp (SQL, campos, modelo) ou o do item"));
}

// The station's list of lines: active, automated, of a permitted company, open to this user.
const char* const kFiltroLinhas =
    "   WHERE lp.ativa = 1\n"
    "     AND lp.utiliza_esteira_automatizada = 1\n"
    "     AND lp.codigo_empresa IN (SELECT ep.codigo_empresa FROM zelta.empresas_permitidas ep)\n"
    "     AND EXISTS (SELECT 1 FROM zelta_pcp.usuario_linha_producao ul\n"
    "                  WHERE ul.id_linha_producao = lp.id_linha_producao\n"
    "                    AND ul.usuario = TRIM({USER}))\n";

// The fields of the station's row that the checks use. existe stays false when there is no row,
// and the others then hold no real parameter.
struct Estacao {
    bool existe = false;
    double id = 0;
    double empresa = 0;
    QString impressora, portaLeitor, plcServidor;
};

// Checks the line on the query's current row: first the equipment, chosen by fornecedor, then the
// label layouts. A failed check does not stop the rest, so an unreachable device does not hide a
// bad layout. est carries the station's parameters for the suppliers that depend on them; agora
// dates the sample labels.
void verificarLinha(Relatorio& r, const pa::TQuery& lp, const Estacao& est, const QDateTime& agora) {
    const double id = lp.FieldByName(QStringLiteral("id_linha_producao")).AsFloat();
    const QString rotulo = QStringLiteral("linha %1").arg(TextoIdentificador(id));
    const QString fornecedor =
        lp.FieldByName(QStringLiteral("fornecedor_esteira_automat")).AsString().trimmed();
    const QString host = lp.FieldByName(QStringLiteral("host_automatizacao")).AsString().trimmed();
    const int porta = int(lp.FieldByName(QStringLiteral("port_automatizacao")).AsFloat());
    const QString corrigirLinha = QStringLiteral("corrija host_automatizacao/port_automatizacao da linha em "
                                                 "zelta_pcp.linha_producao");
    r.ok(rotulo, QStringLiteral("%1, fornecedor %2")
                     .arg(lp.FieldByName(QStringLiteral("descricao")).AsString(),
                          fornecedor.isEmpty() ? QStringLiteral("(nenhum)") : fornecedor));

    // The names are compared exactly, letter case included, after trimming. Who opens the
    // connection depends on them: the Aplipack server is dialled, while for Torfresma and WR
    // Automação the check is that this machine can listen on the port.
    if (fornecedor == QLatin1String("Aplipack")) {
        const QString item = rotulo + QStringLiteral(" servidor Aplipack");
        if (host.isEmpty() || porta <= 0 || porta > 65535) {
            r.falha(item,
                    QStringLiteral("sem endereço (host_automatizacao \"%1\", port_automatizacao %2)")
                        .arg(host)
                        .arg(porta),
                    corrigirLinha);
        } else if (const QString erro = conectar(host, quint16(porta)); !erro.isEmpty()) {
            r.falha(item, QStringLiteral("%1:%2 não responde (%3)").arg(host).arg(porta).arg(erro),
                    QStringLiteral("ligue o servidor Aplipack e confira a rede, ou ") + corrigirLinha);
        } else {
            r.ok(item, QStringLiteral("%1:%2 aceita conexão").arg(host).arg(porta));
        }
    } else if (fornecedor == QLatin1String("Torfresma") || fornecedor == QString::fromUtf8("WR Automação")) {
        const QString item = rotulo + QStringLiteral(" porta de escuta");
        if (porta <= 0 || porta > 65535) {
            r.falha(item, QStringLiteral("port_automatizacao %1 não é uma porta").arg(porta), corrigirLinha);
        } else {
            // Listening for a moment proves that the port is free and that this user may open it.
            // A station already serving this line holds the port and makes the check fail, so run
            // it with that station stopped.
            QTcpServer servidor;
            if (!servidor.listen(QHostAddress::Any, quint16(porta))) {
                r.falha(item,
                        QStringLiteral("a porta %1 está ocupada (%2)").arg(porta).arg(servidor.errorString()),
                        QStringLiteral("pare o programa que a usa (uma estação desta linha já em execução?) "
                                       "ou ") +
                            corrigirLinha);
            } else {
                servidor.close();
                r.ok(
                    item,
                    QStringLiteral("a porta %1 está livre para o equipamento %2").arg(porta).arg(fornecedor));
            }
        }
    } else if ((fornecedor == QLatin1String("Asuan") || fornecedor == QLatin1String("Serial")) &&
               !est.existe) {
        // The PLC's address and the serial ports are the station's parameters, already reported
        // missing.
    } else if (fornecedor == QLatin1String("Asuan")) {
        verificarBibliotecaOpc(r, rotulo + QStringLiteral(" biblioteca OPC"));
        const QString item = rotulo + QStringLiteral(" CLP");
        QString plcHost;
        quint16 plcPorta = 0;
        // The station's plc_tag_server comes first, and PA_WTCLIENT_PLC is read only when that is
        // not host:port. The failure quotes only the station's value, as that is the one the
        // action tells the operator to correct.
        if (!separarEndereco(est.plcServidor, &plcHost, &plcPorta) &&
            !separarEndereco(qEnvironmentVariable("PA_WTCLIENT_PLC"), &plcHost, &plcPorta)) {
            r.falha(item, QStringLiteral("plc_tag_server \"%1\" não é host:porta").arg(est.plcServidor),
                    QStringLiteral("corrija plc_tag_server da estação em zelta_pcp.parametro_balanca"));
        } else if (const QString erro = conectar(plcHost, plcPorta); !erro.isEmpty()) {
            r.falha(item, QStringLiteral("%1:%2 não responde (%3)").arg(plcHost).arg(plcPorta).arg(erro),
                    QStringLiteral("ligue o CLP e confira a rede, ou corrija plc_tag_server"));
        } else {
            r.ok(item, QStringLiteral("%1:%2 responde").arg(plcHost).arg(plcPorta));
        }
    } else if (fornecedor == QLatin1String("Serial")) {
        verificarPortaSerial(r, rotulo + QStringLiteral(" leitor serial"), est.portaLeitor,
                             QStringLiteral("porta_leitor"));
        // Only scales marked as default are read. A port missing from the scale's row is taken
        // from the station's, and a missing address becomes an empty text or 0, which the loop
        // below reads as a serial scale.
        pa::TQuery itens;
        itens.SQL.SetText(QStringLiteral(
            "SELECT i.descricao, COALESCE(i.porta, pb.porta, '') AS porta, COALESCE(i.ip, '') AS ip,\n"
            "       COALESCE(i.ip_porta, 0) AS ip_porta\n"
            "  FROM zelta_pcp.parametro_balanca_item i\n"
            "  JOIN zelta_pcp.parametro_balanca pb ON pb.id_parametro_balanca = i.id_parametro_balanca\n"
            " WHERE pb.id_parametro_balanca = :id AND i.padrao = 1\n"
            " ORDER BY i.id_parametro_balanca_item"));
        itens.ParamByName(QStringLiteral("id")).setAsFloat(est.id);
        itens.Open();
        if (itens.IsEmpty())
            r.falha(rotulo + QStringLiteral(" balança"), QStringLiteral("a estação não tem balança padrão"),
                    QStringLiteral("cadastre a balança em zelta_pcp.parametro_balanca_item (padrao = 1)"));
        for (; !itens.Eof(); itens.Next()) {
            const QString item = rotulo + QStringLiteral(" balança \"%1\"")
                                              .arg(itens.FieldByName(QStringLiteral("descricao")).AsString());
            const QString ip = itens.FieldByName(QStringLiteral("ip")).AsString().trimmed();
            const int ipPorta = int(itens.FieldByName(QStringLiteral("ip_porta")).AsFloat());
            // Both address and port are needed for a network scale; with either missing, the same
            // row is checked as a serial one.
            if (ip.isEmpty() || ipPorta <= 0) {
                verificarPortaSerial(r, item, itens.FieldByName(QStringLiteral("porta")).AsString(),
                                     QStringLiteral("porta"));
                continue;
            }
            QTcpSocket balanca;
            // The socket is kept open because a network scale must also send readings to pass.
            // bytesAvailable() is asked first, since a reading that is already buffered would not
            // end waitForReadyRead(), which waits for new data.
            if (const QString erro = conectar(ip, quint16(ipPorta), &balanca); !erro.isEmpty()) {
                r.falha(item, QStringLiteral("%1:%2 não responde (%3)").arg(ip).arg(ipPorta).arg(erro),
                        QStringLiteral("ligue a balança e confira a rede, ou corrija ip/ip_porta do item"));
            } else if (!balanca.bytesAvailable() && !balanca.waitForReadyRead(kEsperaBalancaMs)) {
                balanca.abort();
                r.falha(item,
                        QStringLiteral("%1:%2 conecta mas não envia leituras em %3 s")
                            .arg(ip)
                            .arg(ipPorta)
                            .arg(kEsperaBalancaMs / 1000),
                        QStringLiteral("configure a balança para transmitir continuamente"));
            } else {
                balanca.abort();
                r.ok(item, QStringLiteral("%1:%2 envia leituras").arg(ip).arg(ipPorta));
            }
        }
    } else {
        // An empty supplier lands here too, and the message then shows empty quotes.
        r.falha(rotulo + QStringLiteral(" equipamento"),
                QStringLiteral("fornecedor \"%1\" desconhecido").arg(fornecedor),
                QStringLiteral("use Aplipack, Asuan, Torfresma, WR Automação ou Serial em "
                               "fornecedor_esteira_automat"));
    }

    // The label layout of every active item of the line's open orders (the material's when the
    // item names none), and the line's error label.
    pa::TQuery itens;
    // The material is an outer join, so an item whose product has no material is still returned,
    // with a null layout unless it names one itself. The order of the rows decides which product
    // serves as the sample for a shared layout.
    itens.SQL.SetText(
        QStringLiteral("SELECT COALESCE(it.id_layout_exp, m.id_layout_exp) AS id_layout, p.codigo_produto,\n"
                       "       p.sequencial_produto, tp.id_tabela_pcp, it.id_item_tabela_pcp\n"
                       "  FROM zelta_pcp.tabela_pcp tp\n"
                       "  JOIN zelta_pcp.item_tabela_pcp it ON it.id_tabela_pcp = tp.id_tabela_pcp\n"
                       "  JOIN zelta_ven.produto p ON p.sequencial_produto = it.sequencial_produto\n"
                       "  LEFT JOIN zelta_mat.material m ON m.codigo_material = p.codigo_material\n"
                       " WHERE tp.id_linha_producao = :id_linha_producao\n"
                       "   AND tp.situacao = 'A' AND it.situacao = 'A'\n"
                       " ORDER BY tp.id_tabela_pcp, it.id_item_tabela_pcp"));
    itens.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(id);
    itens.Open();
    QList<ItemLayout> layouts;
    // Each layout of the items is tried once per line, however many items share it. Items with
    // layouts 12, none, 12 and 15 give two entries, 12 and 15, each with the product of the first
    // item that uses it, and semLayout 1.
    QSet<qint64> vistos;
    int semLayout = 0;
    QString exemploSemLayout;
    for (; !itens.Eof(); itens.Next()) {
        const QVariant layout = itens.FieldByName(QStringLiteral("id_layout")).AsVariant();
        ItemLayout l;
        l.codigoProduto = itens.FieldByName(QStringLiteral("codigo_produto")).AsString();
        l.sequencialProduto = itens.FieldByName(QStringLiteral("sequencial_produto")).AsFloat();
        l.idTabelaPcp = itens.FieldByName(QStringLiteral("id_tabela_pcp")).AsVariant();
        l.idItemTabelaPcp = itens.FieldByName(QStringLiteral("id_item_tabela_pcp")).AsVariant();
        // Null and 0 both count as no layout. Only the first such item is kept as the example; the
        // rest are counted, so a hundred of them still make one line in the report.
        if (layout.isNull() || layout.toDouble() == 0) {
            if (semLayout++ == 0)
                exemploSemLayout =
                    QStringLiteral("item %1 (produto %2)")
                        .arg(TextoIdentificador(l.idItemTabelaPcp.toDouble()), l.codigoProduto);
            continue;
        }
        l.idLayout = layout.toDouble();
        if (vistos.contains(qint64(l.idLayout))) continue;
        vistos.insert(qint64(l.idLayout));
        l.descricao = QStringLiteral("produto %1").arg(l.codigoProduto);
        layouts << l;
    }
    // One line sums up the items without a layout. Having no active items at all is a pass,
    // reported so that the absence of label lines is explained. The error label is added only
    // after this test, so it cannot hide that case.
    if (semLayout > 0)
        r.falha(rotulo + QStringLiteral(" etiquetas"),
                QStringLiteral("%1 item(ns) ativo(s) sem layout de etiqueta, como o %2")
                    .arg(semLayout)
                    .arg(exemploSemLayout),
                QStringLiteral("informe id_layout_exp no item da ordem ou no material do produto"));
    else if (layouts.isEmpty())
        r.ok(rotulo + QStringLiteral(" etiquetas"),
             QStringLiteral("nenhum item ativo em ordens abertas da linha"));
    // The error label is tried only when the line prints it and names a layout. It is not compared
    // with vistos: it is tried without a product even if an item uses the same layout.
    const QVariant erroLayout = lp.FieldByName(QStringLiteral("id_layout_pre_etq_erro")).AsVariant();
    if (lp.FieldByName(QStringLiteral("imprime_etiqueta_erro")).AsInteger() == 1 && !erroLayout.isNull() &&
        erroLayout.toDouble() != 0) {
        ItemLayout l;
        l.idLayout = erroLayout.toDouble();
        l.descricao = QStringLiteral("etiqueta de erro");
        layouts << l;
    }
    for (const ItemLayout& l : std::as_const(layouts))
        verificarLayout(r, rotulo + QStringLiteral(" etiqueta"), l, id,
                        lp.FieldByName(QStringLiteral("codigo_empresa")).AsVariant(), agora);
}

// Every return of Verificar goes through here: 0 when nothing failed, 1 otherwise. The summary
// goes to standard error, apart from the check lines, so 1 failure in 12 checks reads "1 de 12"
// there.
int concluir(const Relatorio& r) {
    if (r.falhas() == 0) return 0;
    std::fprintf(stderr, "erp-host: %d de %d verificações falharam\n", r.falhas(), r.total());
    return 1;
}

} // namespace

// Runs the stages in order and returns 0 only when every check passed. op.schema is the folder of
// the schema scripts, op.empresa the session's company, and op.linha chooses the lines: absent
// skips them, 0 takes all the station's lines, another number takes that one.
int Verificar(const OpcoesVerificacao& op) {
    Relatorio r;

    // Settings.
    const QString arquivo = QFileInfo(pa::settingsFilePath()).absoluteFilePath();
    // The checks below take their values from the settings, so an unreadable file ends the run
    // instead of producing a string of failures that follow from it.
    if (!QFileInfo(arquivo).isFile() || !QFileInfo(arquivo).isReadable()) {
        r.falha(QStringLiteral("configurações"),
                QStringLiteral("%1 %2").arg(arquivo, QFileInfo::exists(arquivo)
                                                         ? QStringLiteral("não pode ser lido")
                                                         : QStringLiteral("não existe")),
                QStringLiteral(
                    "crie o arquivo ou dê ao usuário leitura (grupo do serviço), ou informe --config"));
        return concluir(r);
    }
    if (const QString problema = pa::settingsProblem(); !problema.isEmpty()) {
        r.falha(QStringLiteral("configurações"), problema, QStringLiteral("corrija o arquivo"));
        return concluir(r);
    }
    r.ok(QStringLiteral("configurações"), arquivo);
    const QString dados = pa::setting(QStringLiteral("Station/DataFolder")).toString().trimmed();
    // The data folder is optional: empty means no check and no line. A failure here does not end
    // the run, because the database checks do not need the folder.
    if (!dados.isEmpty()) {
        const QFileInfo pasta(dados);
        if (!pasta.isDir() || ::access(QFile::encodeName(pasta.absoluteFilePath()).constData(), W_OK) != 0)
            r.falha(QStringLiteral("pasta de dados"),
                    QStringLiteral("%1 não existe ou não é gravável").arg(pasta.absoluteFilePath()),
                    QStringLiteral("crie a pasta para o usuário do serviço ou corrija Station/DataFolder"));
        else
            r.ok(QStringLiteral("pasta de dados"), pasta.absoluteFilePath());
    }

    // The database and its schema.
    const pa::ConnectionSpec spec = pa::ConnectionSpec::fromSettings();
    // For SQLite the setting is a folder and may be relative; the texts show the full path so the
    // operator sees which folder was meant.
    const QString banco =
        spec.driver == QLatin1String("QSQLITE") ? QFileInfo(spec.database).absoluteFilePath() : spec.database;
    const QString instalar = QStringLiteral("execute erp-host --install-schema uma vez neste banco");
    if (spec.driver == QLatin1String("QSQLITE")) {
        // Opening a folder without the schema would leave an empty file per schema behind.
        QStringList arquivos{QStringLiteral("main.db")};
        for (const QString& schema : pa::hostSchemas())
            arquivos << schema + QStringLiteral(".db");
        for (const QString& a : std::as_const(arquivos))
            if (!QFileInfo(QDir(spec.database).filePath(a)).isFile()) {
                r.falha(QStringLiteral("banco de dados"),
                        QStringLiteral("%1 não tem o esquema do sistema (falta %2)").arg(banco, a), instalar);
                return concluir(r);
            }
    }
    QSqlDatabase db;
    try {
        db = pa::openConnection(QString::fromLatin1(kConexao), spec);
    } catch (const pa::Exception& e) {
        r.falha(
            QStringLiteral("banco de dados"),
            QStringLiteral("%1 indisponível: %2").arg(banco, primeiraLinha(e.Message())),
            QStringLiteral("confira Database/Host, Port, Name, User e Password e se o servidor está no ar"));
        return concluir(r);
    }
    r.ok(QStringLiteral("banco de dados"), QStringLiteral("%1 (%2) responde").arg(banco, spec.driver));
    // Starts as failed and becomes 0 only after the role and the session are both set, so a path
    // that misses either cannot reach the station checks.
    int codigo = 1;
    {
        std::optional<QStringList> faltando;
        try {
            faltando = scriptsFaltando(db, op.schema);
        } catch (const pa::Exception& e) {
            r.falha(QStringLiteral("esquema"), primeiraLinha(e.Message()), instalar);
        }
        // No record at all ends the run below. Missing scripts are reported but the run goes on,
        // since the later checks may still work and tell more; the failure is already counted, so
        // the result stays 1.
        if (!faltando) {
            r.falha(QStringLiteral("esquema"), QStringLiteral("%1 não tem o esquema do sistema").arg(banco),
                    instalar);
        } else if (!faltando->isEmpty()) {
            r.falha(QStringLiteral("esquema"),
                    QStringLiteral("incompleto: falta %1").arg(faltando->join(QStringLiteral(", "))),
                    QStringLiteral("execute erp-host --install-schema (aplica só o que falta)"));
        } else {
            r.ok(QStringLiteral("esquema"), QStringLiteral("atual (scripts de %1)").arg(op.schema));
        }
        if (!faltando) {
            // The local handle is let go first: Qt warns that a connection is still in use when it
            // is removed while a QSqlDatabase still refers to it.
            db = QSqlDatabase();
            pa::closeConnection(QString::fromLatin1(kConexao));
            return concluir(r);
        }

        // The role password, and the session the station's own connections get.
        bool papel = true;
        try {
            executarHost(db, hostsql::kSetRole,
                         {QStringLiteral("ZELTA_USER"),
                          pa::setting(QLatin1String(pa::settings::kDbRolePassword)).toString()});
            r.ok(QStringLiteral("papel ZELTA_USER"), QStringLiteral("Database/RolePassword aceita"));
        } catch (const pa::Exception& e) {
            papel = false;
            r.falha(QStringLiteral("papel ZELTA_USER"),
                    QStringLiteral("Database/RolePassword recusada pelo banco: %1")
                        .arg(primeiraLinha(e.Message())),
                    QStringLiteral("corrija Database/RolePassword (a senha do papel ZELTA_USER)"));
        }
        // Tried even after a refused role, so both problems show in one run. Either one clears
        // papel, which from here on means that the role and the session are both ready.
        try {
            executarHost(db, hostsql::kSetNlsParameters);
            executarHost(db, hostsql::kSetEmpresa, {op.empresa});
        } catch (const pa::Exception& e) {
            r.falha(QStringLiteral("sessão"), primeiraLinha(e.Message()), instalar);
            papel = false;
        }
        if (papel) codigo = 0;
    }
    if (codigo != 0) {
        db = QSqlDatabase();
        pa::closeConnection(QString::fromLatin1(kConexao));
        return concluir(r);
    }

    {
        // Lives in its own block so that it is destroyed, and the module's threads are waited for,
        // before the connection it uses is closed below.
        SessaoModulo sessao(QString::fromLatin1(kConexao), op.empresa);
        try {
            // This station's row and its printer.
            const QString nome = NomeEstacao();
            Estacao est;
            pa::TQuery q;
            // Several companies may hold a row for the same station name. The session's company
            // sorts first, then the lowest id, and only the first row is read: for company 2, row
            // 5 of company 1 and row 9 of company 2 give row 9. The cast gives the bound value a
            // numeric type for the comparison.
            q.SQL.SetText(QStringLiteral(
                "SELECT id_parametro_balanca, codigo_empresa, porta_impressora_1, porta_leitor, "
                "plc_tag_server\n"
                "  FROM zelta_pcp.parametro_balanca\n"
                " WHERE estacao = :estacao\n"
                " ORDER BY CASE WHEN codigo_empresa = CAST(:empresa AS NUMERIC) THEN 0 ELSE 1 END,\n"
                "          id_parametro_balanca"));
            q.ParamByName(QStringLiteral("estacao")).setAsString(nome);
            q.ParamByName(QStringLiteral("empresa")).setAsFloat(op.empresa);
            q.Open();
            // A missing row is not the end: the clocks and lines are still checked, with
            // est.existe left false so that equipment described by the row is passed over.
            if (q.IsEmpty()) {
                r.falha(
                    QStringLiteral("estação"),
                    QStringLiteral("nenhuma linha em zelta_pcp.parametro_balanca para a estação \"%1\"")
                        .arg(nome),
                    QStringLiteral("cadastre os parâmetros desta estação, ou defina ClientName com o nome "
                                   "cadastrado"));
            } else {
                est.existe = true;
                est.id = q.FieldByName(QStringLiteral("id_parametro_balanca")).AsFloat();
                est.empresa = q.FieldByName(QStringLiteral("codigo_empresa")).AsFloat();
                est.impressora = q.FieldByName(QStringLiteral("porta_impressora_1")).AsString();
                est.portaLeitor = q.FieldByName(QStringLiteral("porta_leitor")).AsString();
                est.plcServidor = q.FieldByName(QStringLiteral("plc_tag_server")).AsString().trimmed();
                r.ok(QStringLiteral("estação"),
                     QStringLiteral("\"%1\", parâmetros %2 da empresa %3")
                         .arg(nome, TextoIdentificador(est.id), TextoIdentificador(est.empresa)));
                verificarImpressora(r, QStringLiteral("impressora"), est.impressora);
            }

            // The clocks.
            const QDateTime servidor = DataHoraServidor();
            const QDateTime local = QDateTime::currentDateTime();
            // Positive when this machine is ahead of the database. A difference of exactly 120 s
            // still passes.
            const qint64 diferenca = servidor.secsTo(local);
            if (std::abs(diferenca) > kDiferencaRelogioS) {
                // Rounded to the nearest minute: 10960 s gives (10960 + 30) / 60 = 183, printed as
                // 3 h 03 min.
                const qint64 minutos = (std::abs(diferenca) + 30) / 60;
                r.falha(QStringLiteral("relógio"),
                        QStringLiteral("o do banco (%1) difere do desta máquina (%2) em %3 h %4 min")
                            .arg(servidor.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                                 local.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")))
                            .arg(minutos / 60)
                            .arg(minutos % 60, 2, 10, QLatin1Char('0')),
                        QStringLiteral("acerte o relógio e o fuso do servidor ou desta máquina (NTP), ou "
                                       "Database/TimeZone"));
            } else {
                r.ok(QStringLiteral("relógio"),
                     QStringLiteral("o do banco difere do desta máquina em %1 s").arg(diferenca));
            }

            // The lines.
            if (op.linha) {
                // One query serves both forms of request: with :id 0 the condition lets every line
                // of the filter through, otherwise only the one asked for, and still only if it
                // passes the filter. That is why a line that exists but is inactive is reported as
                // not among the station's.
                pa::TQuery linhas;
                linhas.SQL.SetText(
                    QStringLiteral("SELECT lp.id_linha_producao, lp.codigo_empresa, lp.descricao,\n"
                                   "       lp.fornecedor_esteira_automat, lp.host_automatizacao,\n"
                                   "       lp.port_automatizacao, lp.id_layout_pre_etq_erro,\n"
                                   "       lp.imprime_etiqueta_erro\n"
                                   "  FROM zelta_pcp.linha_producao lp\n") +
                    QLatin1String(kFiltroLinhas) +
                    QStringLiteral("     AND (CAST(:id AS NUMERIC) = 0 OR lp.id_linha_producao = :id)\n"
                                   " ORDER BY lp.id_linha_producao"));
                linhas.ParamByName(QStringLiteral("id")).setAsFloat(double(*op.linha));
                linhas.Open();
                if (linhas.IsEmpty())
                    r.falha(
                        *op.linha == 0 ? QStringLiteral("linhas") : QStringLiteral("linha %1").arg(*op.linha),
                        *op.linha == 0 ? QStringLiteral("a estação não tem linhas")
                                       : QStringLiteral("não está entre as linhas da estação"),
                        QStringLiteral("a linha deve estar ativa, automatizada, de uma empresa permitida e "
                                       "liberada ao usuário %1 (zelta_pcp.usuario_linha_producao)")
                            .arg(pa::setting(QLatin1String(pa::settings::kDbUser)).toString()));
                // The database's time is passed on, so the sample labels carry the server's date
                // even when the clocks differ.
                for (; !linhas.Eof(); linhas.Next())
                    verificarLinha(r, linhas, est, servidor);
            }
        } catch (const std::exception& e) {
            // An exception from the station checks ends them here as one failed line; the lines
            // already printed stand, and the session and the connection are still closed in order.
            r.falha(QStringLiteral("banco de dados"), primeiraLinha(textoDoErro(e)),
                    QStringLiteral("confira se o esquema está atual (--install-schema)"));
        }
    }
    db = QSqlDatabase();
    pa::closeConnection(QString::fromLatin1(kConexao));
    return concluir(r);
}

} // namespace erphost
