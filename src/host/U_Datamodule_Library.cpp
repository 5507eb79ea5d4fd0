#include "U_Datamodule_Library.h"
#include "U_NomeEstacao.h"

#include "P_Settings.h"
#include "U_HostSql.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QSqlDriver>
#include <QSysInfo>
#include <QTranslator>
#include <optional>

Q_LOGGING_CATEGORY(lcDataModule, "pa.host.datamodule")

using namespace pa;

TDataModule_Library* DataModule_Library = nullptr;

namespace {
// What a session keeps for its life: its company, its user and the server's clock. Read once per
// connection of the calling thread (a reopened connection, another database or a company set
// anew reads them again); the clock is read again every minute and runs on the monotonic clock
// in between, so a box's several time stamps cost no round trip each.
struct TSessaoConhecida {
    QString chave;
    std::optional<QVariant> empresa;
    std::optional<QString> usuario;
    std::optional<QDateTime> relogio; // the server's clock when it was read
    QElapsedTimer desdeRelogio;
    QHash<QString, QPair<QVariant, QElapsedTimer>> valores; // ValorDaSessao's
};
thread_local TSessaoConhecida t_sessao;
constexpr qint64 kReleituraRelogioMs = 60 * 1000;

// The calling thread's connection of the default component, as one physical session: its name,
// driver, database and the driver's handle (a connection reopened gets a new one).
QString chaveSessao() {
    TQuery q;
    TDatabase* database = findDatabase(q.DatabaseName);
    if (!database) return {};
    const QSqlDatabase db = QSqlDatabase::database(database->currentConnectionName(), false);
    if (!db.isValid() || !db.isOpen() || !db.driver()) return {};
    const QVariant handle = db.driver()->handle();
    const void* ponteiro = handle.isValid() && (handle.metaType().flags() & QMetaType::IsPointer)
                               ? *static_cast<void* const*>(handle.constData())
                               : nullptr;
    return db.connectionName() + QLatin1Char('|') + db.driverName() + QLatin1Char('|') + db.hostName() +
           QLatin1Char('|') + QString::number(db.port()) + QLatin1Char('|') + db.databaseName() +
           QLatin1Char('|') + QString::number(quintptr(ponteiro), 16);
}

// The calling thread's known session, emptied when the connection is not the one it describes.
TSessaoConhecida& sessaoAtual() {
    const QString chave = chaveSessao();
    if (chave.isEmpty() || chave != t_sessao.chave) {
        t_sessao = TSessaoConhecida();
        t_sessao.chave = chave;
    }
    return t_sessao;
}
} // namespace

QVariant ValorDaSessao(const QString& chave, qint64 validadeMs, const std::function<QVariant()>& ler) {
    {
        TSessaoConhecida& s = sessaoAtual();
        const auto it = s.valores.constFind(chave);
        if (!s.chave.isEmpty() && it != s.valores.constEnd() && it->second.elapsed() < validadeMs)
            return it->first;
    }
    const QVariant valor = ler();
    // Known once the read has opened the connection.
    TSessaoConhecida& s = sessaoAtual();
    if (!s.chave.isEmpty()) {
        if (s.valores.size() >= 256) s.valores.clear();
        QElapsedTimer desde;
        desde.start();
        s.valores.insert(chave, qMakePair(valor, desde));
    }
    return valor;
}

void EsquecerSessaoConhecida() {
    t_sessao = TSessaoConhecida();
}

// ---------------------------------------------------------------------------------------------
// Language dispatcher

TsiLangDispatcher::TsiLangDispatcher(QObject* parent) : QObject(parent) {}

TsiLangDispatcher::~TsiLangDispatcher() {
    if (m_translator) QCoreApplication::removeTranslator(m_translator.get());
}

QString TsiLangDispatcher::LocaleOf(int language) {
    switch (language) {
    case 2:
        return QStringLiteral("es");
    case 3:
        return QStringLiteral("en");
    default:
        return QStringLiteral("pt_BR");
    }
}

void TsiLangDispatcher::SetActiveLanguage(int language) {
    // Only the three languages of the module exist; anything else is the first one.
    if (language < 1 || language > 3) language = 1;
    m_active = language;
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }
    if (language != 1) {
        auto t = std::make_unique<QTranslator>();
        const QString file = QStringLiteral(":/i18n/producao_automatizada_%1.qm").arg(LocaleOf(language));
        if (t->load(file)) {
            QCoreApplication::installTranslator(t.get());
            m_translator = std::move(t);
        } else {
            qCWarning(lcDataModule) << "translation not available:" << file;
        }
    }
    Q_EMIT languageChanged(language);
}

// ---------------------------------------------------------------------------------------------
// Grid localizer: an INI file with one section per language.

bool TcxLocalizer::LoadFromFile(const QString& path) {
    if (!QFile::exists(path)) return false;
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) return false;
    m_sections = ini.childGroups();
    m_texts.clear();
    for (const QString& section : std::as_const(m_sections)) {
        ini.beginGroup(section);
        auto& texts = m_texts[section];
        for (const QString& key : ini.childKeys())
            texts.insert(key, ini.value(key).toString());
        ini.endGroup();
    }
    return true;
}

QString TcxLocalizer::Translate(const QString& key, const QString& fallback) const {
    if (!m_active || m_language < 0 || m_language >= m_sections.size()) return fallback;
    return m_texts.value(m_sections[m_language]).value(key, fallback);
}

// ---------------------------------------------------------------------------------------------
// Data module

TDataModule_Library::TDataModule_Library(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("DataModule_Library"));
    siLangDispatcher_Main = new TsiLangDispatcher(this);
    Database1.SetParams(DesignTimeParams());
    Database1.AfterConnect = [this](const QString& connectionName) { Database1AfterConnect(connectionName); };
    DataModuleCreate();
}

TDataModule_Library::~TDataModule_Library() {
    // Releases the adopted connection without closing it; only a connection of our own is closed.
    Database1.SetHandle(QString());
    Database1.Close();
}

QStringList TDataModule_Library::DesignTimeParams() {
    return {
        QStringLiteral("SERVER NAME=") + setting(settings::kDbName).toString(),
        QStringLiteral("USER NAME=") + setting(settings::kDbUser).toString(),
        // The password stays in the settings file; the connection reads it from there.
        QStringLiteral("PASSWORD="),
        QStringLiteral("NET PROTOCOL=TNS"),
        QStringLiteral("OPEN MODE=READ/WRITE"),
        QStringLiteral("SCHEMA CACHE SIZE=8"),
        QStringLiteral("LANGDRIVER=BLLT1PT0"),
        QStringLiteral("SQLQRYMODE=SERVER"),
        QStringLiteral("SQLPASSTHRU MODE=SHARED AUTOCOMMIT"),
        QStringLiteral("SCHEMA CACHE TIME=-1"),
        QStringLiteral("MAX ROWS=-1"),
        QStringLiteral("BATCH COUNT=200"),
        QStringLiteral("ENABLE SCHEMA CACHE=FALSE"),
        QStringLiteral("SCHEMA CACHE DIR="),
        QStringLiteral("ENABLE BCD=FALSE"),
        QStringLiteral("ENABLE INTEGERS=FALSE"),
        QStringLiteral("LIST SYNONYMS=NONE"),
        QStringLiteral("ROWSET SIZE=20"),
        QStringLiteral("BLOBS TO CACHE=6144"),
        QStringLiteral("BLOB SIZE=8192"),
        QStringLiteral("DEFAULT COMPANY=1"),
    };
}

void TDataModule_Library::DataModuleCreate() {
    const QString file = QDir(hostProgramDir()).filePath(QStringLiteral("traducaodevexpress.ini"));
    if (cxLocalizer.LoadFromFile(file)) {
        cxLocalizer.SetLanguageIndex(1);
        cxLocalizer.SetActive(true);
    }
}

void TDataModule_Library::Database1AfterConnect(const QString& connectionName) {
    EsquecerSessaoConhecida();
    const Dialect d = dialectOf(QSqlDatabase::database(connectionName, false));
    const QString senha = setting(settings::kDbRolePassword).toString();
    {
        TQuery q(Database1.DatabaseName());
        if (d == Dialect::Oracle) {
            // Oracle takes no bind variable here; the password is spliced only as a quoted identifier.
            if (senha.contains('"')) throw EDatabaseError(QStringLiteral("Senha da função inválida"));
            q.SQL.Add(hostsql::kSetRoleOracle.arg(senha));
        } else if (d == Dialect::PostgreSQL) {
            // A server logs statements and their parameters (log_statement, errors): the password
            // never goes into one. The server's one-time challenge is answered with a hash of it
            // and of the password's hash, which is what the server keeps.
            TQuery desafio(Database1.DatabaseName());
            desafio.SQL.Add(hostsql::kDesafioRole);
            desafio.Open();
            const QByteArray textoDesafio =
                desafio.FieldByName(QStringLiteral("desafio")).AsString().toUtf8();
            desafio.Close();
            const QByteArray hashSenha =
                QCryptographicHash::hash(senha.toUtf8(), QCryptographicHash::Sha256).toHex();
            const QByteArray resposta =
                QCryptographicHash::hash(textoDesafio + hashSenha, QCryptographicHash::Sha256).toHex();
            q.SQL.Add(hostsql::kSetRoleResposta);
            q.ParamByName(QStringLiteral("ROLE")).setAsString(QStringLiteral("ZELTA_USER"));
            q.ParamByName(QStringLiteral("RESPOSTA")).setAsString(QString::fromLatin1(resposta));
        } else {
            // The embedded database runs inside the process: no server log sees the call.
            q.SQL.Add(hostsql::kSetRole);
            q.ParamByName(QStringLiteral("ROLE")).setAsString(QStringLiteral("ZELTA_USER"));
            q.ParamByName(QStringLiteral("SENHA")).setAsString(senha);
        }
        q.ExecSQL();
    }
    {
        TQuery q(Database1.DatabaseName());
        q.SQL.Add(hostsql::kSetNlsParameters);
        q.ExecSQL();
    }
    // A worker's own connection works for the host session's company; a connection the module
    // opened for itself takes the company of its parameters.
    QVariant empresa = Database1.SessionCompany();
    if (!empresa.isValid() || empresa.isNull()) {
        bool ok = false;
        const double v = Database1.ParamValue(QStringLiteral("DEFAULT COMPANY")).trimmed().toDouble(&ok);
        empresa = ok ? v : 1.0;
    }
    TQuery q(Database1.DatabaseName());
    q.SQL.Add(hostsql::kSetEmpresa);
    q.ParamByName(QStringLiteral("empresa")).setAsFloat(empresa.toDouble());
    q.ExecSQL();
}

QStringList TDataModule_Library::ParametrosVisiveis() const {
    QStringList out;
    for (const QString& line : Database1.Params()) {
        const QString nome = line.section('=', 0, 0);
        out << (nome.trimmed().compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0 &&
                        line.contains('=')
                    ? nome + QStringLiteral("=*****")
                    : line);
    }
    return out;
}

void TDataModule_Library::SetEmpresa(double codigo_empresa) {
    TQuery q;
    q.SQL.Add(hostsql::kSetEmpresa);
    q.ParamByName(QStringLiteral("empresa")).setAsFloat(codigo_empresa);
    q.ExecSQL();
    EsquecerSessaoConhecida();
}

// ---------------------------------------------------------------------------------------------
// Shared routines

QString NomeEmpresa(double codigoEmpresa) {
    if (codigoEmpresa <= 0) return QStringLiteral("<Todas>");
    TQuery q;
    q.SQL.Add(hostsql::kNomeEmpresa);
    q.ParamByName(QStringLiteral("empresa")).setAsFloat(codigoEmpresa);
    q.Open();
    return q.FieldByName(QStringLiteral("NOME")).AsString().toUpper();
}

std::unique_ptr<QImage> LogotipoEmpresa() {
    try {
        TQuery q;
        q.SQL.Add(hostsql::kLogotipoEmpresa);
        q.Open();
        if (q.IsEmpty() || q.FieldByName(QStringLiteral("LOGOTIPO")).IsNull()) return nullptr;
        auto img = std::make_unique<QImage>();
        if (!img->loadFromData(q.FieldByName(QStringLiteral("LOGOTIPO")).AsBytes())) return nullptr;
        return img;
    } catch (const std::exception& e) {
        qCDebug(lcDataModule) << "logo not available:" << e.what();
        return nullptr;
    }
}

QString UsuarioBanco() {
    TQuery q;
    q.SQL.Add(hostsql::kUsuarioBanco);
    q.Open();
    const QString usuario = q.FieldByName(QStringLiteral("USER")).AsString();
    // Known once the statement has opened the connection.
    sessaoAtual().usuario = usuario;
    return usuario;
}

QString UsuarioBancoDaSessao() {
    TSessaoConhecida& s = sessaoAtual();
    if (!s.chave.isEmpty() && s.usuario) return *s.usuario;
    return UsuarioBanco();
}

QVariant BuscaCampo(const QString& tabela, const QString& campo, const QString& chave,
                    const QString& condicao, const QString& valorChave) {
    // Table and key column are spliced into the text, so they must be plain identifiers; the
    // field expression and the condition are constants of the calling code.
    if (!isSqlIdentifier(tabela) || !isSqlIdentifier(chave))
        throw Exception(QStringLiteral("Tabela ou campo inválido: %1.%2").arg(tabela, chave));
    TQuery q;
    q.SQL.Add(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :1").arg(campo, tabela, chave));
    if (!condicao.isEmpty()) q.SQL.Add(QStringLiteral("AND (") + condicao + QStringLiteral(")"));
    q.ParamByName(QStringLiteral("1")).setAsString(valorChave);
    q.Open();
    if (q.IsEmpty()) return QVariant();
    return q.Fields(0).AsVariant();
}

QVariant LeConfiguracao(const QString& coluna) {
    if (!isSqlIdentifier(coluna, 1))
        throw Exception(QStringLiteral("Coluna de configuração inválida: %1").arg(coluna));
    TQuery q;
    q.SQL.Add(QStringLiteral("SELECT %1 FROM ZELTA.CONFIG_ZELTA").arg(coluna));
    q.Open();
    if (q.IsEmpty()) return QVariant();
    return q.Fields(0).AsVariant();
}

QVariant EmpresaAtual() {
    {
        TSessaoConhecida& s = sessaoAtual();
        if (!s.chave.isEmpty() && s.empresa) return *s.empresa;
    }
    TQuery q;
    q.SQL.Add(hostsql::kEmpresaAtual);
    q.Open();
    const TField f = q.FieldByName(QStringLiteral("EMPRESA"));
    const QVariant empresa = f.IsNull() ? QVariant() : QVariant(int(f.AsInteger()));
    sessaoAtual().empresa = empresa;
    return empresa;
}

double ProximoSequencial(const QString& sequencia) {
    const QString nome = sequencia.trimmed();
    const QString falha = QStringLiteral("Sequence %1 não existe!").arg(nome);
    if (!isSqlIdentifier(nome)) throw Exception(falha);
    try {
        TQuery q;
        q.SQL.Add(hostsql::kProximoSequencial.arg(nome));
        q.Open();
        return q.FieldByName(QStringLiteral("SEQUENCIAL")).AsFloat();
    } catch (const EDatabaseError& e) {
        // A busy database or a lost connection is not a missing sequence: the caller may retry.
        if (e.Transient()) throw;
        throw Exception(falha);
    } catch (const std::exception&) {
        throw Exception(falha);
    }
}

QDateTime DataHoraServidor() {
    {
        TSessaoConhecida& s = sessaoAtual();
        if (!s.chave.isEmpty() && s.relogio && s.desdeRelogio.isValid() &&
            s.desdeRelogio.elapsed() < kReleituraRelogioMs) {
            // Whole seconds, as the server gives them.
            const QDateTime agora = s.relogio->addMSecs(s.desdeRelogio.elapsed());
            return agora.addMSecs(-agora.time().msec());
        }
    }
    TQuery q;
    q.SQL.Add(hostsql::kDataHoraServidor);
    q.Open();
    const QDateTime servidor = q.FieldByName(QStringLiteral("Data")).AsDateTime();
    TSessaoConhecida& s = sessaoAtual();
    s.relogio = servidor;
    s.desdeRelogio.start();
    return servidor;
}

void ApagaClausulaIn(int chave) {
    TQuery q;
    q.SQL.Add(hostsql::kApagaClausulaIn);
    q.ParamByName(QStringLiteral("Chave")).setAsInteger(chave);
    q.ExecSQL();
}

void InsereClausulaIn(int chave, const QVariant& valor) {
    QString coluna;
    QString dados;
    // Signed 16 and 32 bits, unsigned 8 bits and floating point only: a signed byte, like the wider
    // and the other unsigned integers, is not a kind the list was made for.
    switch (valor.typeId()) {
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::UChar:
        coluna = QStringLiteral("NUMERO");
        dados = valor.typeId() == QMetaType::Double || valor.typeId() == QMetaType::Float
                    ? QString::number(valor.toDouble(), 'g', 17)
                    : QString::number(valor.toLongLong());
        break;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        coluna = QStringLiteral("DATA");
        dados = dateTimeText(valor.typeId() == QMetaType::QDate ? QDateTime(valor.toDate(), QTime(0, 0))
                                                                : valor.toDateTime());
        break;
    case QMetaType::QString:
        coluna = QStringLiteral("CARACTER");
        dados = valor.toString();
        break;
    default:
        throw Exception(QStringLiteral("Tipo de dado inválido!"));
    }
    TQuery q;
    q.SQL.Add(hostsql::kInsereClausulaIn.arg(coluna));
    q.ParamByName(QStringLiteral("CHAVE")).setAsInteger(chave);
    q.ParamByName(QStringLiteral("DADOS")).setAsString(dados);
    q.ExecSQL();
}

void AtualizaDataUtilizacaoLayout(const QString& databaseName, double idLayout) {
    // The layout's last use to the minute: every label of every station writing the same row
    // would make it the one row all lines wait on, for a time nobody reads to the second.
    ValorDaSessao(QStringLiteral("layout_usado|%1|%2").arg(databaseName).arg(idLayout, 0, 'f', 0),
                  kReleituraRelogioMs, [&] {
                      TQuery q(databaseName);
                      q.SQL.Add(hostsql::kAtualizaDataUtilizacaoLayout);
                      q.ParamByName(QStringLiteral("ID_LAYOUT_EXP")).setAsFloat(idLayout);
                      q.ExecSQL();
                      return QVariant(true);
                  });
}

namespace {
// The machine's own name as a 16-character buffer holds it.
QString nomeComputador() {
    QString host = QSysInfo::machineHostName();
    host = host.section('.', 0, 0);
    return host.left(15);
}
} // namespace

QString NomeEstacao() {
    return NomeEstacaoComOrigem().first;
}

QPair<QString, QString> NomeEstacaoComOrigem() {
    const QString cliente = qEnvironmentVariable("ClientName");
    const QString t = cliente.trimmed();
    const bool usarComputador = t.isEmpty() || t == QLatin1String("Console") ||
                                t == QLatin1String("MS Sans Serif") || t.size() < 4 ||
                                cliente.contains('?') || cliente.contains(QChar(0x00FF));
    if (!usarComputador) return {cliente.toUpper(), QStringLiteral("ClientName")};
    // A service has no terminal session to name it: its name is a setting, in place of the
    // machine's (several stations may share one machine).
    const QString configurado = pa::setting(QStringLiteral("Station/Name")).toString().trimmed();
    if (!configurado.isEmpty()) return {configurado.toUpper(), QStringLiteral("Station/Name")};
    return {nomeComputador().toUpper(), QStringLiteral("nome da máquina")};
}
