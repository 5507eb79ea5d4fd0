/*
 * Loads a station's scale and reader parameters from the database and uses them to set up, open,
 * check and close serial ports and sockets. A parameter row drives the port settings; without one
 * they come from an INI file in the station's temporary folder, which FecharDispositivo writes
 * whenever it closes an open port. Both Configurar functions therefore close the device first,
 * then apply the settings, then open. A network scale is only started there, and SocketConectado
 * reports the outcome. Detection probes ports in turn and writes a newly found one back to the
 * database.
 */
#include "Rotinas.h"

#include "C_ComDataPacket.h"
#include "P_Dialogs.h"
#include "P_PastaPrivada.h"
#include "P_Query.h"
#include "P_Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The unit's category is defined with its device-independent part.
Q_DECLARE_LOGGING_CATEGORY(lcRotinas)

namespace {

// Lies in the temporary folder: FecharDispositivo writes it and the Configurar functions read it
// when there is no parameter row.
const QString kArquivoPortas = QStringLiteral("PORT.INI");
// Dynamic properties in which ConfigurarPortaBalanca leaves the requested host and port on the
// socket, so that SocketConectado can still name them after a connection that did not come about.
const char* const kPropriedadeHost = "paHost";
const char* const kPropriedadePorta = "paPorta";

// Also used for a network scale, with "host:port" in place of the port name.
QString textoPortaInexistente(const QString& porta) {
    return QStringLiteral("Porta de Comunicação parametrizada \"") + porta +
           QStringLiteral("\" não existe ou está indisponível.");
}

QString textoDispositivoDesconhecido() {
    return QStringLiteral("Dispositivo desconhecido.\rEntre em contato com o suporte técnico!");
}

// Columns whose item value overrides the header's.
const char* const kItemOuCabecalho[] = {"ARMAZENA_BUFFER",
                                        "BITS_DADOS",
                                        "BITS_PARADA",
                                        "BITS_SEGUNDOS",
                                        "CARACTER_ESTAB",
                                        "CARACTER_ZERADA",
                                        "CASAS_DECIMAIS_ARREDONDA_PESO",
                                        "CONTROLE_FLUXO",
                                        "FIM_STRING",
                                        "INICIO_STRING",
                                        "INTERVALO_PESO",
                                        "MASCARA_STRING_PESO",
                                        "NUMERO_DECIMAIS",
                                        "PARIDADE",
                                        "PORTA",
                                        "POSICOES_ESTAB",
                                        "POSICOES_PESO",
                                        "QUANTIDADE_VERIFICACAO_PESO",
                                        "SLEEP",
                                        "TAMANHO_STRING",
                                        "UTILIZA_ESTABILIZACAO_BALANCA",
                                        "VARIACAO_VERIFICACAO_PESO"};

// Columns whose item value overrides the scale model's.
const char* const kItemOuModelo[] = {"FORMA_ENVIO_PESO", "POSICAO_INICIO_SEQ_PESAGEM", "TAMANHO_SEQ_PESAGEM"};

// Taken from the item without a fallback, so they are null when the header row has no item joined
// to it.
const char* const kSomenteItem[] = {"COMANDO_LEITURA_BALANCA",
                                    "PROTOCOLO_CAPTURA_PESO",
                                    "COMUNICACAO",
                                    "ID_PARAMETRO_BALANCA_ITEM",
                                    "DETECTAR_PORTA_SERIAL",
                                    "IP",
                                    "IP_PORTA"};

// Taken from the header alone, so every item of a station shares these values. A new field needs
// its column in one of these lists as well as an assignment in CarregarParametrizacaoPeriferico,
// which looks columns up by name.
const char* const kSomenteCabecalho[] = {
    "PORTA_LEITOR",
    "TIPO_LEITOR",
    "STRING_INICIO_LEITOR",
    "STRING_FIM_LEITOR",
    "BITS_SEGUNDOS_LEITOR",
    "BITS_DADOS_LEITOR",
    "BITS_PARADA_LEITOR",
    "PARIDADE_LEITOR",
    "CONTROLE_FLUXO_LEITOR",
    "ENVIAR_FEEDBACK_LEITOR_SERIAL",
    "ATIVA_LEITOR_2",
    "PORTA_LEITOR_2",
    "TIPO_LEITOR_2",
    "STRING_INICIO_LEITOR_2",
    "STRING_FIM_LEITOR_2",
    "BITS_SEGUNDOS_LEITOR_2",
    "BITS_DADOS_LEITOR_2",
    "BITS_PARADA_LEITOR_2",
    "PARIDADE_LEITOR_2",
    "CONTROLE_FLUXO_LEITOR_2",
    "ENV_FEEDBACK_LEITOR_SERIAL_2",
    "PORTA_LEITOR_PH",
    "TIPO_LEITOR_PH",
    "BITS_SEGUNDOS_LEITOR_PH",
    "BITS_DADOS_LEITOR_PH",
    "BITS_PARADA_LEITOR_PH",
    "PARIDADE_LEITOR_PH",
    "CONTROLE_FLUXO_LEITOR_PH",
    "UTILIZA_LEITOR_PH",
    "STRING_INICIO_LEITOR_PH",
    "STRING_FIM_LEITOR_PH",
    "TAMANHO_MEDICAO_PH",
    "POSICAO_INICIO_MEDICAO_PH",
    "NUMERO_DECIMAIS_MEDICAO_PH",
    "USA_SPOOL_IMPRESSAO_ETIQUETA",
    "TERMINAL_SEM_PORTA_SERIAL",
    "UTILIZA_RFID",
    "EQUIP_CLAS_CONFIRMACAO_AUTO",
    "EQUIP_CLAS_CARC_INI_STR",
    "EQUIP_CLAS_CARC_FIM_STR",
    "EQUIP_CLAS_PORTA",
    "EQUIP_CLAS_BITS_SEGUNDOS",
    "EQUIP_CLAS_BITS_DADOS",
    "EQUIP_CLAS_BITS_PARADA",
    "EQUIP_CLAS_PARIDADE",
    "EQUIP_CLAS_CONTROLE_FLUXO",
    "EQUIP_CLAS_INICIO_TOUCINHO",
    "EQUIP_CLAS_TAMANHO_TOUCINHO",
    "EQUIP_CLAS_INICIO_LOMBO",
    "EQUIP_CLAS_TAMANHO_LOMBO",
    "EQUIP_CLAS_INICIO_PCM",
    "EQUIP_CLAS_TAMANHO_PCM",
    "PORTA_IMPRESSORA_1",
    "PORTA_IMPRESSORA_2",
    "TERMINAL_DIF",
    "TROCAR_PROD_BALANCA_ZERADA",
    "UTILIZA_ESTABILIZACAO_BALANCAO",
    "ID_PARAMETRO_BALANCA",
    "EQUIP_CLAS_UTILIZA",
    "TAMANHO_STRING_LEITOR_PH",
    "TAMANHO_STRING_LEITOR_2",
};

// Built from the constant column lists above only.
QString sqlParametrizacao(bool itemInformado) {
    // Each column keeps its plain name through AS, so the reading code need not know which table a
    // value came from.
    QStringList colunas;
    // The item wins where it has a value: with PORTA null in the item and COM3 in the header the
    // result is COM3.
    for (const char* c : kItemOuCabecalho)
        colunas << QStringLiteral("COALESCE(PBI.%1, P.%1) AS %1").arg(QLatin1String(c));
    // The model's name comes from the joined scale, else from the header's own text; the routine
    // falls back to 'G' when no scale is joined or it names none.
    colunas << QStringLiteral("COALESCE(B.NOME_MODELO_BALANCA, P.BALANCA) AS NOME_MODELO_BALANCA")
            << QStringLiteral("COALESCE(B.ROTINA, 'G') AS ROTINA");
    for (const char* c : kItemOuModelo)
        colunas << QStringLiteral("COALESCE(PBI.%1, B.%1) AS %1").arg(QLatin1String(c));
    for (const char* c : kSomenteItem)
        colunas << QStringLiteral("PBI.%1").arg(QLatin1String(c));
    colunas << QStringLiteral("COALESCE(PBI.TAMANHO_BUFFER, 0) AS TAMANHO_BUFFER");
    for (const char* c : kSomenteCabecalho)
        colunas << QStringLiteral("P.%1").arg(QLatin1String(c));

    // LEFT JOINs keep the header row even when it has no item, or an item without a scale model.
    QString sql = QStringLiteral("/*ROTINASBALANCA*/\nSELECT ") + colunas.join(QStringLiteral(",\n       ")) +
                  QStringLiteral("\n  FROM ZELTA_PCP.PARAMETRO_BALANCA P"
                                 "\n  LEFT JOIN ZELTA_PCP.PARAMETRO_BALANCA_ITEM PBI"
                                 "\n    ON PBI.ID_PARAMETRO_BALANCA = P.ID_PARAMETRO_BALANCA"
                                 "\n  LEFT JOIN ZELTA_PCP.BALANCA B ON B.ID_BALANCA = PBI.ID_BALANCA"
                                 "\n WHERE P.ESTACAO = :NOME_ESTACAO"
                                 "\n   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA");
    // Asking for one item compares a PBI column, which drops a header without items. In the other
    // branch COALESCE lets through both the bare header and an item whose PADRAO is null. The
    // bound value there is 0, so its comparison with itself holds; a null would make it unknown
    // and drop every row.
    if (itemInformado)
        sql += QStringLiteral("\n   AND PBI.ID_PARAMETRO_BALANCA_ITEM = :ITEM_BALANCA");
    else
        // The item marked as default, or the header alone; the parameter is bound all the same.
        sql += QStringLiteral("\n   AND COALESCE(PBI.PADRAO, 1) = 1"
                              "\n   AND :ITEM_BALANCA = :ITEM_BALANCA");
    // Two items both marked as default would otherwise give either one.
    sql += QStringLiteral("\n ORDER BY PBI.ID_PARAMETRO_BALANCA_ITEM");
    return sql;
}

// How PORT.INI writes each serial setting; the first name is written for a value not listed.
template <typename E> struct TNomeAjuste {
    E valor;
    // Matched exactly, case included, when it is read back.
    const char* texto;
};
// Row order matters in the first place: textoAjuste falls back to the first row, so the plain
// default must stay there.
constexpr TNomeAjuste<QSerialPort::StopBits> kParadas[] = {
    {QSerialPort::OneStop, "1"}, {QSerialPort::OneAndHalfStop, "1.5"}, {QSerialPort::TwoStop, "2"}};
constexpr TNomeAjuste<QSerialPort::Parity> kParidades[] = {{QSerialPort::NoParity, "None"},
                                                           {QSerialPort::EvenParity, "Even"},
                                                           {QSerialPort::OddParity, "Odd"},
                                                           {QSerialPort::MarkParity, "Mark"},
                                                           {QSerialPort::SpaceParity, "Space"}};
constexpr TNomeAjuste<QSerialPort::FlowControl> kFluxos[] = {{QSerialPort::NoFlowControl, "None"},
                                                             {QSerialPort::HardwareControl, "Hardware"},
                                                             {QSerialPort::SoftwareControl, "Software"}};

// The array's length is deduced from the reference, so a table can gain rows without a count to
// keep in step.
template <typename E, size_t N> QString textoAjuste(const TNomeAjuste<E> (&nomes)[N], E valor) {
    for (const auto& n : nomes)
        if (n.valor == valor) return QLatin1String(n.texto);
    return QLatin1String(nomes[0].texto);
}

// False, leaving `valor` alone, for a text the table does not list.
template <typename E, size_t N>
bool valorAjuste(const TNomeAjuste<E> (&nomes)[N], const QString& texto, E& valor) {
    // Telling "not listed" from "found" lets LerConfiguracaoPorta keep the port's present setting
    // when the file holds an unknown or missing text.
    for (const auto& n : nomes)
        if (texto == QLatin1String(n.texto)) {
            valor = n.valor;
            return true;
        }
    return false;
}

// Each port object keeps its own section, as the station has several ports.
QString secaoPorta(const QSerialPort* porta) {
    // Ports without an object name share the section "ComPort" and would overwrite one another
    // there, so a station with several ports must name them.
    const QString nome = porta->objectName().trimmed();
    return nome.isEmpty() ? QStringLiteral("ComPort") : nome;
}

// Slots and timers run inside this call, so a caller's state may have changed by the time it
// returns.
void deixarEventosCorrerem() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

// Hands the mapping from the settings, or the default pattern, to the overload that translates the
// name. DefinirNomePortaSerial below must use the same setting and default; otherwise
// PortaSerialExiste would test one device and the later open would use another.
QString CaminhoPortaSerial(const QString& nome) {
    return CaminhoPortaSerial(
        nome, pa::setting(QString::fromLatin1(pa::settings::kComPortMap), QStringLiteral("/dev/ttyS{n-1}"))
                  .toString());
}

void DefinirNomePortaSerial(QSerialPort* porta, const QString& nome) {
    DefinirNomePortaSerial(
        porta, nome,
        pa::setting(QString::fromLatin1(pa::settings::kComPortMap), QStringLiteral("/dev/ttyS{n-1}"))
            .toString());
}

namespace {
// A folder of the station's user that is not a link.
bool pastaDoUsuario(const QString& pasta) {
    // lstat does not follow links, so a link to a folder fails the S_ISDIR test. A missing path
    // gives false as well, which is why the caller tests for existence separately.
    struct stat st {};
    return ::lstat(QFile::encodeName(pasta).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid();
}
} // namespace

QString PastaTemporaria() {
    // A folder the deployment names and that is the station's own is used as it is (made
    // owner-only); any other base (the system's shared temporary folder, or a configured one of
    // someone else) gets a folder of the station's own inside it.
    const QString configurada =
        QDir::cleanPath(pa::setting(QString::fromLatin1(pa::settings::kTempFolder)).toString().trimmed());
    QString pasta;
    try {
        // cleanPath turns "./" into ".", which is treated like no setting at all. A configured
        // folder that does not exist yet is accepted here and handed on just like one the user
        // already owns.
        if (!configurada.isEmpty() && configurada != QLatin1String(".") &&
            (!QFileInfo::exists(configurada) || pastaDoUsuario(configurada))) {
            pasta = pa::PastaPrivada(configurada, QStringLiteral("pasta temporária"));
        } else {
            // The base is the configured folder, then the system's temporary folder, then /tmp.
            const QString base = !configurada.isEmpty() && configurada != QLatin1String(".") ? configurada
                                 : QDir::tempPath().isEmpty() ? QStringLiteral("/tmp")
                                                              : QDir::tempPath();
            try {
                pasta = pa::PastaPrivada(QDir(base).filePath(QStringLiteral("DRAVELLE")),
                                         QStringLiteral("pasta temporária"));
            } catch (const std::exception& e) {
                // Another user's folder of that name cannot be set aside in a sticky folder: the
                // station takes a name of its own user instead of failing.
                qCWarning(lcRotinas) << e.what();
                // The user id keeps the names of two users apart: for id 1000 the folder's name
                // ends in "-1000". A failure here is no longer absorbed and reaches the outer
                // catch.
                pasta = pa::PastaPrivada(QDir(base).filePath(QStringLiteral("DRAVELLE-%1").arg(::geteuid())),
                                         QStringLiteral("pasta temporária"));
            }
        }
    } catch (const std::exception& e) {
        qCWarning(lcRotinas) << "no temporary folder of the station's own:" << e.what();
        // Passed on so that each caller decides: GravarConfiguracaoPorta logs it and stores
        // nothing, while pastaTemporariaSeHouver turns it into an empty string.
        throw;
    }
    // The result ends in a slash because callers append a file name directly, as in pasta +
    // kArquivoPortas.
    return pasta.endsWith(QLatin1Char('/')) ? pasta : pasta + QLatin1Char('/');
}

namespace {
// The stored port settings are a convenience: without a folder of our own they are not read.
QString pastaTemporariaSeHouver() {
    // An empty result means "no folder". Callers must test for it before appending the file name,
    // or they would read a PORT.INI relative to the current folder.
    try {
        return PastaTemporaria();
    } catch (const std::exception& e) {
        qCWarning(lcRotinas) << "stored port settings not read:" << e.what();
        return {};
    }
}
} // namespace

void ElevarLimiteDescritores() {
    // Connections, serial ports, database files and Qt's own pipes all draw on the same table;
    // the soft limit a service starts with (often 1024) is far below what the system allows.
    struct rlimit r {};
    // Nothing to do when the soft limit already stands at the hard one, or when it cannot be read.
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur >= r.rlim_max) return;
    const rlim_t antes = r.rlim_cur;
    // A process may raise its soft limit up to the hard limit without privileges, so the hard
    // limit is left as it is.
    r.rlim_cur = r.rlim_max;
    // On failure the old limit simply stays in force; only a successful change is logged.
    if (::setrlimit(RLIMIT_NOFILE, &r) == 0)
        qCInfo(lcRotinas) << "descriptor limit raised from" << quint64(antes) << "to" << quint64(r.rlim_cur);
}

// Reads one row into a parameter record. itemBalanca 0 asks for the default item, any other value
// for that item. Without a matching row the record comes back as constructed, and the Configurar
// functions look at Parametrizado to choose between it and the stored file.
TParametrizacaoPeriferico CarregarParametrizacaoPeriferico(int codigoEmpresa, const QString& nomeEstacao,
                                                           int itemBalanca) {
    TParametrizacaoPeriferico p;
    pa::TQuery q(QStringLiteral("Data_Base"));
    q.SQL.SetText(sqlParametrizacao(itemBalanca != 0));
    q.ParamByName(QStringLiteral("NOME_ESTACAO")).setAsString(nomeEstacao);
    q.ParamByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(codigoEmpresa);
    // Bound in both cases because both forms of the statement name this parameter.
    q.ParamByName(QStringLiteral("ITEM_BALANCA")).setAsInteger(itemBalanca);
    q.Open();
    if (q.IsEmpty()) return p;
    // The rows are ordered by item id, so with several default items the lowest id is used.
    q.First();

    // Upper-casing follows the default locale of the program, not fixed ASCII rules.
    const QLocale local;
    auto texto = [&](const char* c) { return q.FieldByName(QLatin1String(c)).AsString(); };
    auto maiusculo = [&](const char* c) { return local.toUpper(texto(c)); };
    // Windows port names are upper-cased as the host does; a Linux device name or path is case
    // sensitive and is kept as written.
    auto porta = [&](const char* c) {
        // "com3" becomes "COM3", while "ttyUSB0" and "/dev/com1" stay as they are: the first does
        // not begin with "com" and the second holds a slash.
        const QString t = texto(c);
        return t.contains(QLatin1Char('/')) || !t.startsWith(QLatin1String("com"), Qt::CaseInsensitive)
                   ? t
                   : local.toUpper(t);
    };
    // One character at most; an empty column gives an empty string.
    auto primeiro = [&](const char* c) { return texto(c).left(1); };
    auto inteiro = [&](const char* c) { return qint32(q.FieldByName(QLatin1String(c)).AsInteger()); };
    // The cast keeps 16 bits, so a column read this way must hold values from -32768 to 32767.
    auto curto = [&](const char* c) { return qint16(q.FieldByName(QLatin1String(c)).AsInteger()); };
    auto numero = [&](const char* c) { return q.FieldByName(QLatin1String(c)).AsFloat(); };
    // Just 1 counts as yes; any other number reads as false.
    auto sim = [&](const char* c) { return q.FieldByName(QLatin1String(c)).AsInteger() == 1; };
    auto paridade = [&](const char* c) { return ParidadeDeTexto(texto(c)); };
    auto fluxo = [&](const char* c) { return ControleFluxoDeTexto(texto(c)); };

    // Set after the row has been found, since it is what tells the callers that the other fields
    // come from the database.
    p.Parametrizado = true;
    p.ArmazenaBuffer = sim("ARMAZENA_BUFFER");
    p.Balanca = maiusculo("NOME_MODELO_BALANCA");
    p.TipoRotinaBalanca = maiusculo("ROTINA");
    p.PortaComunicacao = porta("PORTA");
    p.TempoEspera = inteiro("SLEEP");
    p.CaracterEstab = primeiro("CARACTER_ESTAB");
    p.CaracterOsc = primeiro("CARACTER_ZERADA");
    p.MascaraStringPeso = texto("MASCARA_STRING_PESO");
    p.UtilizaEstabilizacaoBalanca = inteiro("UTILIZA_ESTABILIZACAO_BALANCA");
    p.UtilizaEstabilizacaoBalancao = inteiro("UTILIZA_ESTABILIZACAO_BALANCAO");
    p.TamanhoBuffer = inteiro("TAMANHO_BUFFER");
    p.TamanhoString = inteiro("TAMANHO_STRING");
    p.NumeroDecimais = inteiro("NUMERO_DECIMAIS");
    // The scale's start and end are read as numbers, whereas the readers' are read as text,
    // because those go to TComDataPacket as strings.
    p.CaracterInicio = inteiro("INICIO_STRING");
    p.CaracterFim = inteiro("FIM_STRING");
    p.PosicoesInicioPeso = inteiro("POSICOES_PESO");
    p.PosicoesInicioEstab = inteiro("POSICOES_ESTAB");
    p.QuantidadeVerificacaoPeso = inteiro("QUANTIDADE_VERIFICACAO_PESO");
    // Read as an integer and then widened, so the variation is a whole number although its field
    // is a double.
    p.VariacaoVerificacaoPeso = double(inteiro("VARIACAO_VERIFICACAO_PESO"));
    p.BitsSegundos = inteiro("BITS_SEGUNDOS");
    p.BitsDados = inteiro("BITS_DADOS");
    // A floating value because 1.5 stop bits is a valid serial setting.
    p.BitsParada = numero("BITS_PARADA");
    p.Paridade = paridade("PARIDADE");
    p.ControleFluxo = fluxo("CONTROLE_FLUXO");
    p.IntervaloPeso = inteiro("INTERVALO_PESO");
    // The first reader's port, framing and delimiters, which ConfigurarPortaLeitor uses.
    p.PortaComunicacaoLeitor = porta("PORTA_LEITOR");
    p.TipoLeitor = texto("TIPO_LEITOR");
    p.StringInicioLeitor = texto("STRING_INICIO_LEITOR");
    p.StringFimLeitor = texto("STRING_FIM_LEITOR");
    p.BitsSegundosLeitor = inteiro("BITS_SEGUNDOS_LEITOR");
    p.BitsDadosLeitor = inteiro("BITS_DADOS_LEITOR");
    p.BitsParadaLeitor = numero("BITS_PARADA_LEITOR");
    p.ParidadeLeitor = paridade("PARIDADE_LEITOR");
    p.ControleFluxoLeitor = fluxo("CONTROLE_FLUXO_LEITOR");
    p.EnviarFeedBackLeitorSerial = inteiro("ENVIAR_FEEDBACK_LEITOR_SERIAL");
    p.FormaEnvioPeso = inteiro("FORMA_ENVIO_PESO");
    p.PosicaoInicioIndicadorPesagem = inteiro("POSICAO_INICIO_SEQ_PESAGEM");
    p.TamanhoIndicadorPesagem = inteiro("TAMANHO_SEQ_PESAGEM");
    // The second reader repeats the first one's set of fields from its own columns; a change to
    // how one is read usually belongs in both.
    p.AtivaLeitor2 = inteiro("ATIVA_LEITOR_2");
    p.PortaComunicacaoLeitor2 = porta("PORTA_LEITOR_2");
    p.TipoLeitor2 = texto("TIPO_LEITOR_2");
    p.StringInicioLeitor2 = texto("STRING_INICIO_LEITOR_2");
    p.StringFimLeitor2 = texto("STRING_FIM_LEITOR_2");
    p.BitsSegundosLeitor2 = inteiro("BITS_SEGUNDOS_LEITOR_2");
    p.BitsDadosLeitor2 = inteiro("BITS_DADOS_LEITOR_2");
    p.BitsParadaLeitor2 = numero("BITS_PARADA_LEITOR_2");
    p.ParidadeLeitor2 = paridade("PARIDADE_LEITOR_2");
    p.ControleFluxoLeitor2 = fluxo("CONTROLE_FLUXO_LEITOR_2");
    p.EnviarFeedBackLeitorSerial2 = inteiro("ENV_FEEDBACK_LEITOR_SERIAL_2");
    // The pH reader has the same serial fields, plus the position, length and decimals of the
    // measurement within its string.
    p.PortaComunicacaoLeitorPH = porta("PORTA_LEITOR_PH");
    p.TipoLeitorPH = texto("TIPO_LEITOR_PH");
    p.BitsSegundosLeitorPH = inteiro("BITS_SEGUNDOS_LEITOR_PH");
    p.BitsDadosLeitorPH = inteiro("BITS_DADOS_LEITOR_PH");
    p.BitsParadaLeitorPH = numero("BITS_PARADA_LEITOR_PH");
    p.ParidadeLeitorPH = paridade("PARIDADE_LEITOR_PH");
    p.ControleFluxoLeitorPH = fluxo("CONTROLE_FLUXO_LEITOR_PH");
    p.TerminalPossuiLeitorPH = inteiro("UTILIZA_LEITOR_PH");
    p.StringInicioLeitorPH = texto("STRING_INICIO_LEITOR_PH");
    p.StringFimLeitorPH = texto("STRING_FIM_LEITOR_PH");
    p.TamanhoMedicaoPH = inteiro("TAMANHO_MEDICAO_PH");
    p.PosicaoInicioMedicaoPH = inteiro("POSICAO_INICIO_MEDICAO_PH");
    p.NumeroDecimaisMedicaoPH = inteiro("NUMERO_DECIMAIS_MEDICAO_PH");
    p.UsaSpoolImpressaoEtiqueta = sim("USA_SPOOL_IMPRESSAO_ETIQUETA");
    p.TerminalSemPortaSerial = inteiro("TERMINAL_SEM_PORTA_SERIAL");
    p.utilizaRFID = inteiro("UTILIZA_RFID");
    p.EquipClasConfirmacaoAuto = sim("EQUIP_CLAS_CONFIRMACAO_AUTO");
    p.EquipClasCarcIniStr = texto("EQUIP_CLAS_CARC_INI_STR");
    p.EquipClasCarcFimStr = texto("EQUIP_CLAS_CARC_FIM_STR");
    p.EquipClasPortaComunicacao = porta("EQUIP_CLAS_PORTA");
    p.EquipClasBitsSegundos = inteiro("EQUIP_CLAS_BITS_SEGUNDOS");
    p.EquipClasBitsDados = inteiro("EQUIP_CLAS_BITS_DADOS");
    p.EquipClasBitsParada = double(inteiro("EQUIP_CLAS_BITS_PARADA"));
    p.EquipClasParidade = paridade("EQUIP_CLAS_PARIDADE");
    p.EquipClasControleFluxo = fluxo("EQUIP_CLAS_CONTROLE_FLUXO");
    // The three measurements of the classification equipment each come as a start position and a
    // length.
    p.PosicaoInicialToucinho = curto("EQUIP_CLAS_INICIO_TOUCINHO");
    p.TamanhoToucinho = curto("EQUIP_CLAS_TAMANHO_TOUCINHO");
    p.PosicaoInicialLombo = curto("EQUIP_CLAS_INICIO_LOMBO");
    p.TamanhoLombo = curto("EQUIP_CLAS_TAMANHO_LOMBO");
    p.PosicaoCarneMagra = curto("EQUIP_CLAS_INICIO_PCM");
    p.TamanhoCarneMagra = curto("EQUIP_CLAS_TAMANHO_PCM");
    p.ComandoLeituraPrix = curto("COMANDO_LEITURA_BALANCA");
    // Filled from the same column as protocoloCapturaPeso below, so the two agree once loaded.
    p.protocoloBalancaPrix = curto("PROTOCOLO_CAPTURA_PESO");
    p.trocarProdBalancaZerada = curto("TROCAR_PROD_BALANCA_ZERADA");
    p.protocoloCapturaPeso = curto("PROTOCOLO_CAPTURA_PESO");
    p.portaImpressora1 = texto("PORTA_IMPRESSORA_1");
    p.portaImpressora2 = texto("PORTA_IMPRESSORA_2");
    p.balancaComunicacao = texto("COMUNICACAO");
    p.balancaIP = texto("IP");
    // A number no TCP port can have is no port: its low 16 bits would name another device.
    const qint64 ipPorta = q.FieldByName(QStringLiteral("IP_PORTA")).AsInteger();
    // 4001 is kept, while 70000 becomes 0; a bare cast would have turned it into 70000 - 65536 =
    // 4464.
    p.balancaIpPorta = ipPorta > 0 && ipPorta <= 65535 ? quint16(ipPorta) : 0;
    p.terminalDIF = curto("TERMINAL_DIF");
    p.detectar_porta_serial = curto("DETECTAR_PORTA_SERIAL");
    // Kept because GravarPortaSerialBalanca needs it to say which item a detected port belongs to.
    p.id_parametro_balanca_item = numero("ID_PARAMETRO_BALANCA_ITEM");
    p.id_parametro_balanca = numero("ID_PARAMETRO_BALANCA");
    return p;
}

// Closes the device, sets it up and opens it. True means a serial port that is open and ready; a
// network scale gives false even while it is connecting, so its result has to be asked of
// SocketConectado.
bool ConfigurarPortaBalanca(QObject* dispositivo, const TParametrizacaoPeriferico& p) {
    const QString pasta = pastaTemporariaSeHouver();
    // Closing comes before any change of settings. For an open port it also writes the current
    // settings to PORT.INI, which the branch without a parameter row then reads back.
    FecharDispositivo(dispositivo);

    if (auto* porta = qobject_cast<QSerialPort*>(dispositivo)) {
        if (p.Parametrizado) {
            DefinirNomePortaSerial(porta, p.PortaComunicacao);
            AplicarConfiguracaoBalanca(porta, p);
        } else {
            if (!pasta.isEmpty()) LerConfiguracaoPorta(porta, pasta + kArquivoPortas);
        }
        // Without a port name (no parameter row) the port stays configured from the file, closed.
        if (p.PortaComunicacao.isEmpty()) return false;
        try {
            // This check opens and closes the device itself, so it has to come before the real
            // open: while one object holds the port, the exclusive open of another fails.
            if (!PortaSerialExiste(p.PortaComunicacao)) {
                pa::ShowWarning(textoPortaInexistente(p.PortaComunicacao));
                return false;
            }
            // A missing port is shown to the user, but a failed open is only logged; the caller
            // sees false in both cases.
            if (!porta->open(QIODevice::ReadWrite)) {
                qCWarning(lcRotinas) << "scale port" << p.PortaComunicacao
                                     << "did not open:" << porta->errorString();
                return false;
            }
            // Discards what is already queued, so that the first reading is not made of old bytes.
            // clear needs an open port, hence its place after open.
            porta->clear();
            return true;
        } catch (const std::exception& e) {
            qCWarning(lcRotinas) << "scale port" << p.PortaComunicacao << "failed:" << e.what();
            return false;
        }
    }

    if (auto* socket = qobject_cast<QTcpSocket*>(dispositivo)) {
        // Resets the socket whatever its state, since connectToHost refuses a socket that is
        // already connecting or connected.
        socket->abort();
        // Blocks the calling thread for a quarter of a second before reconnecting.
        QThread::msleep(250);
        // Stored before the attempt, so the address is known to SocketConectado even if the
        // attempt fails at once.
        socket->setProperty(kPropriedadeHost, p.balancaIP);
        socket->setProperty(kPropriedadePorta, int(p.balancaIpPorta));
        try {
            socket->connectToHost(p.balancaIP, p.balancaIpPorta);
            // connectToHost returns before the connection is made, so this catches just an
            // immediate failure. A refusal or a timeout shows up later, in SocketConectado.
            if (socket->state() == QAbstractSocket::UnconnectedState)
                throw pa::Exception(socket->errorString());
        } catch (const std::exception& e) {
            pa::ShowWarning(QStringLiteral("Não foi possível abrir a porta de comunicação \"") + p.balancaIP +
                            QLatin1Char(':') + QString::number(p.balancaIpPorta) + QLatin1Char('\r') +
                            QString::fromUtf8(e.what()));
        }
        // Reached with the connection under way as well as after the warning, so false does not
        // mean failure here.
        return false;
    }

    // A null device ends here too, because qobject_cast gives null for it in both branches above.
    pa::ShowWarning(textoDispositivoDesconhecido());
    return false;
}

// The reader's counterpart of ConfigurarPortaBalanca. It takes serial ports only, and checks that
// the port exists before applying the database settings, so an unavailable port keeps the settings
// it had.
bool ConfigurarPortaLeitor(QObject* dispositivo, TComDataPacket* pacote, const TParametrizacaoPeriferico& p) {
    const QString pasta = pastaTemporariaSeHouver();
    FecharDispositivo(dispositivo);

    auto* porta = qobject_cast<QSerialPort*>(dispositivo);
    if (!porta) {
        pa::ShowWarning(textoDispositivoDesconhecido());
        return false;
    }
    // The name that is checked and logged: the database's, or without a parameter row the one the
    // port has after the file has been read.
    QString portaLeitor = p.PortaComunicacaoLeitor;
    if (!p.Parametrizado) {
        if (!pasta.isEmpty()) LerConfiguracaoPorta(porta, pasta + kArquivoPortas);
        portaLeitor = NomePortaSerial(porta);
    }
    // An empty name from either source has to pass this test as well, so there is no separate
    // check for it as in the scale's version.
    if (!PortaSerialExiste(portaLeitor)) {
        pa::ShowWarning(textoPortaInexistente(portaLeitor));
        return false;
    }
    if (p.Parametrizado) {
        DefinirNomePortaSerial(porta, p.PortaComunicacaoLeitor);
        AplicarConfiguracaoLeitor(porta, p);
    }
    try {
        // The splitter is bound and given its delimiters while the port is still closed, so the
        // first bytes to arrive are already cut by the right rules. pacote may be null for a
        // caller that reads the port itself.
        if (pacote) {
            pacote->setComPort(porta);
            pacote->setStartString(p.StringInicioLeitor);
            pacote->setStopString(p.StringFimLeitor);
        }
        if (!porta->open(QIODevice::ReadWrite)) {
            qCWarning(lcRotinas) << "reader port" << portaLeitor << "did not open:" << porta->errorString();
            return false;
        }
        // Drops bytes queued before this point, so they are not joined to the first reading.
        porta->clear();
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcRotinas) << "reader port" << portaLeitor << "failed:" << e.what();
        return false;
    }
}

// Closes a serial port, socket or server according to its real type. A null pointer or any other
// object passes through without effect.
void FecharDispositivo(QObject* dispositivo) {
    if (auto* porta = qobject_cast<QSerialPort*>(dispositivo)) {
        // A port that is not open is not stored, so the file keeps the settings last in use.
        if (!porta->isOpen()) return;
        // Stored while the port is still open; the empty folder argument selects the temporary
        // folder. A failure in there is logged and does not stop the closing.
        GravarConfiguracaoPorta(porta, QString(), kArquivoPortas);
        porta->clear();
        porta->close();
        return;
    }
    try {
        if (auto* socket = qobject_cast<QAbstractSocket*>(dispositivo)) {
            // abort drops the connection at once and discards unsent data, where a normal
            // disconnect would wait for it to be written.
            if (socket->state() != QAbstractSocket::UnconnectedState) socket->abort();
        } else if (auto* servidor = qobject_cast<QTcpServer*>(dispositivo)) {
            if (servidor->isListening()) {
                // Closing a server socket also drops the connections it accepted.
                for (QTcpSocket* cliente : servidor->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
                    cliente->abort();
                // Stops listening once the accepted connections have been dropped.
                servidor->close();
            }
        }
    } catch (const std::exception& e) {
        qCWarning(lcRotinas) << "closing a socket failed:" << e.what();
    }
}

// Writes one port's settings into its own section. Failures end in the log, since losing the
// stored settings must not prevent FecharDispositivo from closing the port.
void GravarConfiguracaoPorta(QObject* dispositivo, const QString& pasta, const QString& arquivo) {
    try {
        auto* porta = qobject_cast<QSerialPort*>(dispositivo);
        if (!porta) return;
        // A blank folder means the temporary one, whose exception is caught below.
        const QString dir = pasta.trimmed().isEmpty() ? PastaTemporaria() : pasta.trimmed();
        QSettings ini(QDir(dir).filePath(arquivo), QSettings::IniFormat);
        ini.beginGroup(secaoPorta(porta));
        ini.setValue(QStringLiteral("Port"), NomePortaSerial(porta));
        ini.setValue(QStringLiteral("BaudRate"), porta->baudRate());
        ini.setValue(QStringLiteral("DataBits"), int(porta->dataBits()));
        // Stop bits, parity and flow control are written by name from the tables, and
        // LerConfiguracaoPorta accepts exactly those names.
        ini.setValue(QStringLiteral("StopBits"), textoAjuste(kParadas, porta->stopBits()));
        ini.setValue(QStringLiteral("Parity"), textoAjuste(kParidades, porta->parity()));
        ini.setValue(QStringLiteral("FlowControl"), textoAjuste(kFluxos, porta->flowControl()));
        ini.endGroup();
        // Writes the file now, so that the status tested next reflects the real outcome instead of
        // a write still pending.
        ini.sync();
        if (ini.status() != QSettings::NoError)
            qCWarning(lcRotinas) << "port settings not stored in" << ini.fileName();
    } catch (const std::exception& e) {
        qCWarning(lcRotinas) << "port settings not stored:" << e.what();
    }
}

// Applies a stored section to the port without opening it. False means nothing was changed; true
// means the section was found, even if single values in it were skipped.
bool LerConfiguracaoPorta(QSerialPort* porta, const QString& arquivo) {
    if (!porta || !QFileInfo::exists(arquivo)) return false;
    QSettings ini(arquivo, QSettings::IniFormat);
    ini.beginGroup(secaoPorta(porta));
    // The Port key marks a section that GravarConfiguracaoPorta has written; without it the port
    // is left untouched.
    if (!ini.contains(QStringLiteral("Port"))) return false;
    DefinirNomePortaSerial(porta, ini.value(QStringLiteral("Port")).toString());

    bool ok = false;
    const int baud = ini.value(QStringLiteral("BaudRate")).toInt(&ok);
    // Each value stands alone: a missing, unreadable or non-positive rate leaves the port's
    // present one, and the rest is still read.
    if (ok && baud > 0) porta->setBaudRate(baud);
    const int bits = ini.value(QStringLiteral("DataBits")).toInt(&ok);
    // The cast is valid just for 5 to 8, the values QSerialPort defines, so the range is tested
    // first.
    if (ok && bits >= 5 && bits <= 8) porta->setDataBits(QSerialPort::DataBits(bits));

    // The initial value is a placeholder and reaches the port only after valorAjuste has replaced
    // it.
    QSerialPort::StopBits parada{};
    if (valorAjuste(kParadas, ini.value(QStringLiteral("StopBits")).toString(), parada))
        porta->setStopBits(parada);
    QSerialPort::Parity paridade{};
    if (valorAjuste(kParidades, ini.value(QStringLiteral("Parity")).toString(), paridade))
        porta->setParity(paridade);
    QSerialPort::FlowControl fluxo{};
    if (valorAjuste(kFluxos, ini.value(QStringLiteral("FlowControl")).toString(), fluxo))
        porta->setFlowControl(fluxo);
    return true;
}

bool PortaSerialExiste(const QString& nomePorta) {
    const QString caminho = CaminhoPortaSerial(nomePorta);
    // The first test saves opening a name that maps to no device at all.
    if (caminho.isEmpty() || !QFileInfo::exists(caminho)) return false;
    // An exclusive open, closed at once: a port held by anyone else counts as unavailable.
    QSerialPort teste;
    // A separate object is used, so the caller's port keeps its settings. A port the program
    // itself holds open also counts as unavailable, which is why the Configurar functions close
    // theirs first.
    teste.setPortName(caminho);
    if (!teste.open(QIODevice::ReadWrite)) return false;
    teste.close();
    return true;
}

// Tells whether the connection started by ConfigurarPortaBalanca has come up, and warns the user
// if not. It takes at least 600 ms even when the socket is already connected, and null gives false
// without a warning.
bool SocketConectado(QTcpSocket* socket) {
    if (!socket) return false;
    QThread::msleep(300);
    // Host lookup and connection are completed through the event loop, so sleeping alone would
    // leave the state unchanged.
    deixarEventosCorrerem();
    QThread::msleep(300);
    deixarEventosCorrerem();
    if (socket->state() == QAbstractSocket::ConnectedState) return true;

    const QVariant host = socket->property(kPropriedadeHost);
    const QVariant porta = socket->property(kPropriedadePorta);
    // The requested address comes first, as peerName and peerPort may be unset on a socket that
    // did not connect; they serve for sockets that lack the properties.
    const QString endereco = (host.isValid() ? host.toString() : socket->peerName()) + QLatin1Char(':') +
                             QString::number(porta.isValid() ? porta.toInt() : socket->peerPort());
    // UnknownSocketError is also the value of a socket that has met no error, for instance one
    // still connecting, so there is nothing useful to log then.
    if (socket->error() != QAbstractSocket::UnknownSocketError)
        qCWarning(lcRotinas) << "scale socket" << endereco << ":" << socket->errorString();
    pa::ShowWarning(textoPortaInexistente(endereco));
    return false;
}

// Opens the port under the given name and returns the first bytes it sends, at most 1024, or an
// empty string if it cannot open, fails or stays silent. Speed and framing are those already set
// on porta, which must not be null. After a successful open the port is left open, and the next
// probe closes it.
QString SondarPortaSerial(QSerialPort* porta, const QString& nomePorta) {
    porta->close();
    DefinirNomePortaSerial(porta, nomePorta);
    if (!porta->open(QIODevice::ReadWrite)) return QString();
    // Up to 31 waits of 4 ms give a silent device about 124 ms to send something.
    for (int i = 0; i < 31; ++i) {
        porta->waitForReadyRead(4);
        const QByteArray lido = porta->read(1024);
        if (!lido.isEmpty()) return QString::fromLatin1(lido);
        // A timeout is expected from a wait that brought nothing, so the loop goes on; any other
        // error ends the probe early.
        if (porta->error() != QSerialPort::NoError && porta->error() != QSerialPort::TimeoutError)
            return QString();
    }
    return QString();
}

// Runs when the parameter asks for it. The port is expected to be configured already, since the
// probes reuse its speed and framing.
void DetectarPortaSerialBalanca(const TParametrizacaoPeriferico& p, QSerialPort* porta) {
    if (p.detectar_porta_serial != 1 || !porta) return;
    // The present port is tried first: if it sends anything the search ends, with the port open
    // and the database untouched.
    if (!SondarPortaSerial(porta, NomePortaSerial(porta)).isEmpty()) return;

    QString encontrada;
    // Tries COM1 to COM20 and stops at the first that sends any byte, without looking at what the
    // bytes say. If all open but stay silent, the waits alone add up to about 20 × 124 ms, or 2.5
    // s, on the calling thread.
    for (int n = 1; n <= 20; ++n) {
        const QString nome = QStringLiteral("COM") + QString::number(n);
        if (!SondarPortaSerial(porta, nome).isEmpty()) {
            encontrada = nome;
            break;
        }
    }
    if (encontrada.isEmpty()) {
        pa::messageBox(QMessageBox::Warning, QStringLiteral("Aviso"),
                       QStringLiteral("Atenção! Balança não localizada! Verifique se a Balança está ligada e "
                                      "conectada na Estação de Trabalho!!"));
        return;
    }
    // The database is written just when the port found differs from the one loaded. p is const, so
    // the caller's record keeps the old name until the parameters are loaded again.
    if (encontrada != p.PortaComunicacao) GravarPortaSerialBalanca(p, encontrada);
}

// Stores the port for the item that p was loaded from. Nothing is caught here, so a database
// exception reaches the caller, through DetectarPortaSerialBalanca as well.
void GravarPortaSerialBalanca(const TParametrizacaoPeriferico& p, const QString& nomePorta) {
    // A blank name is ignored, so it cannot erase the stored port.
    if (nomePorta.trimmed().isEmpty()) return;
    pa::TQuery q(QStringLiteral("Data_Base"));
    q.SQL.SetText(QStringLiteral("{CALL zelta_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca("
                                 ":p_id_parametro_balanca_item, :p_porta)}"));
    q.ParamByName(QStringLiteral("p_id_parametro_balanca_item"))
        .setAsFloat(p.id_parametro_balanca_item.toDouble());
    q.ParamByName(QStringLiteral("p_porta")).setAsString(nomePorta);
    // The procedure call returns no rows to read, hence ExecSQL where the loading code uses Open.
    q.ExecSQL();
}
