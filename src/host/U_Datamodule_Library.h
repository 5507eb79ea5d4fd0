#pragma once
// The shared data module: the database component "Data_Base", the interface language and the
// shared database routines. Each routine opens one short-lived query on "Data_Base" and lets
// database failures reach the caller as pa::EDatabaseError unless it says otherwise.
#include "P_Database.h"
#include "P_Query.h"
#include "U_TextoHex.h"

#include <QImage>
#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>

class QTranslator;

// Interface language dispatcher: 1 Portuguese, 2 Spanish, 3 English.
class TsiLangDispatcher : public QObject {
    Q_OBJECT
public:
    explicit TsiLangDispatcher(QObject* parent = nullptr);
    ~TsiLangDispatcher() override;
    int ActiveLanguage() const { return m_active; }
    void SetActiveLanguage(int language); // installs the Qt translation of that language
    static QStringList LangNames() { return {"Portuguese", "Spanish", "English"}; }
    // The locale code of a language ("pt_BR", "es", "en").
    static QString LocaleOf(int language);
Q_SIGNALS:
    void languageChanged(int language);

private:
    int m_active = 1;
    std::unique_ptr<QTranslator> m_translator;
};

// Grid and editor localizer: name=value pairs of the translation file of one language.
class TcxLocalizer {
public:
    bool LoadFromFile(const QString& path); // false when the file is missing or unreadable
    void SetLanguageIndex(int index) { m_language = index; }
    int LanguageIndex() const { return m_language; }
    void SetActive(bool on) { m_active = on; }
    bool Active() const { return m_active; }
    QStringList Languages() const { return m_sections; }
    // The translation of `key` in the selected language, or `fallback` when inactive or unknown.
    QString Translate(const QString& key, const QString& fallback) const;

private:
    QStringList m_sections;
    QHash<QString, QHash<QString, QString>> m_texts; // section -> key -> text
    int m_language = 0;
    bool m_active = false;
};

class TDataModule_Library : public QObject {
    Q_OBJECT
    // Inspection from the host process (the module exports nothing else): the active language and
    // the parameter list, with the password masked.
    Q_PROPERTY(int idiomaAtivo READ IdiomaAtivo)
    Q_PROPERTY(QStringList parametros READ ParametrosVisiveis)
    Q_PROPERTY(QString conexao READ Conexao)
public:
    explicit TDataModule_Library(QObject* owner = nullptr); // runs DataModuleCreate
    ~TDataModule_Library() override;

    pa::TDatabase Database1{QStringLiteral("Data_Base")};
    TsiLangDispatcher* siLangDispatcher_Main = nullptr;
    TcxLocalizer cxLocalizer;

    static QStringList DesignTimeParams(); // the parameter list before DBSync replaces it
    void DataModuleCreate();
    void Database1AfterConnect(const QString& connectionName);
    void SetEmpresa(double codigo_empresa);

    int IdiomaAtivo() const { return siLangDispatcher_Main->ActiveLanguage(); }
    QStringList ParametrosVisiveis() const;
    QString Conexao() const { return Database1.Handle(); }
};

// The module-wide data module (created at load time, destroyed by LibExit).
extern TDataModule_Library* DataModule_Library;

QString NomeEmpresa(double codigoEmpresa);
std::unique_ptr<QImage> LogotipoEmpresa(); // none on any failure
QString UsuarioBanco();
// The same, read once per session of the calling thread.
QString UsuarioBancoDaSessao();
// Forgets what the calling thread's session is known to hold (company, user, clock): the next
// look-up asks the server again.
void EsquecerSessaoConhecida();
// A value the calling thread's session reads rarely though it asks often (a station's row, a
// layout's last use): `ler`'s result under `chave`, read again after `validadeMs`, on another
// connection, or after EsquecerSessaoConhecida. A `ler` that throws keeps nothing.
QVariant ValorDaSessao(const QString& chave, qint64 validadeMs, const std::function<QVariant()>& ler);
QVariant BuscaCampo(const QString& tabela, const QString& campo, const QString& chave,
                    const QString& condicao, const QString& valorChave);
QVariant LeConfiguracao(const QString& coluna);
QVariant EmpresaAtual();
double ProximoSequencial(const QString& sequencia);
QDateTime DataHoraServidor();
void ApagaClausulaIn(int chave);
void InsereClausulaIn(int chave, const QVariant& valor);
void AtualizaDataUtilizacaoLayout(const QString& databaseName, double idLayout);
QString NomeEstacao();
