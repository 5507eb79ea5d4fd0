#include "U_Modulo.h"

#include "C_PesquisaGlobal.h"
#include "P_Dialogs.h"
#include "P_Guard.h"
#include "P_Query.h"
#include "P_Settings.h"
#include "P_ThreadRegistry.h"
#include "P_UiCall.h"
#include "U_Datamodule_Library.h"
#include "U_Erro.h"
#include "U_HostSql.h"
#include "U_ProducaoAutomatizada.h"

#include <QApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <memory>

Q_LOGGING_CATEGORY(lcModulo, "pa.plugin.modulo")

using namespace pa;

namespace {

const QString kMarcador = QStringLiteral("*BDE*");

// The module's own application object: owner of the load-time singletons, findable in the
// host's object tree by its name.
QObject* g_aplicacao = nullptr;
bool g_inicializado = false;

// The error window is read only on the user-interface thread, where LibExit frees it: a worker's
// error waits there for its turn, or is only logged once the module is shutting down.
void tratarExcecao(QObject* sender, const Exception& e) {
    const Exception copia = e;
    const bool tratada = callOnUi(UiContext::module(), [sender, copia] {
        if (TF_Erro* janela = F_Erro)
            janela->Translate(sender, copia);
        else
            qCWarning(lcModulo).noquote() << "error after tear-down:" << copia.Message();
    });
    if (!tratada) qCWarning(lcModulo).noquote() << "error while the module shuts down:" << e.Message();
}

} // namespace

bool RelogiosDivergem(const QDateTime& servidor, const QDateTime& local) {
    constexpr qint64 kTresHorasMs = 3LL * 3600 * 1000; // 0.125 day
    // The database clock comes in whole seconds: the local one is compared at the same
    // precision, or a server exactly three hours behind would count as further.
    QDateTime localSegundos = local;
    localSegundos.setTime(QTime(local.time().hour(), local.time().minute(), local.time().second()));
    return servidor.addMSecs(-kTresHorasMs) > localSegundos ||
           servidor.addMSecs(kTresHorasMs) < localSegundos;
}

void InicializarModulo() {
    if (g_inicializado || !QCoreApplication::instance()) return;
    // The singletons are windows, and a QCoreApplication or QGuiApplication would abort the whole
    // host on the first one: the module stays unset, and its entry points refuse to run.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        static bool avisado = false;
        if (!avisado) {
            avisado = true;
            qCCritical(lcModulo).noquote() << "module not set up: the host runs a"
                                           << QCoreApplication::instance()->metaObject()->className()
                                           << "and the module's windows need a QApplication";
        }
        return;
    }
    g_inicializado = true;
    ThreadRegistry::restartModule();
    g_aplicacao = new QObject(QCoreApplication::instance());
    g_aplicacao->setObjectName(QStringLiteral("ProducaoAutomatizada"));
    CriarDialogosPesquisa();
    F_Erro = new TF_Erro(nullptr);
    DataModule_Library = new TDataModule_Library(g_aplicacao);
    // Process-wide formats: the plant's locale, whose short date is dd/MM/yyyy.
    QLocale::setDefault(QLocale(setting(settings::kLocale, QStringLiteral("pt_BR")).toString()));
}

namespace {
// The entry points' set-up: a host that cannot carry the module's windows gets an exception it can
// catch instead of a crash.
void ExigirModulo() {
    InicializarModulo();
    if (g_inicializado) return;
    if (!QCoreApplication::instance())
        qCCritical(lcModulo) << "module not set up: the host has no application object, and the module's "
                                "windows need a QApplication";
    throw Exception(QStringLiteral("O módulo de produção automática precisa de uma QApplication no programa "
                                   "hospedeiro para criar suas janelas."));
}
} // namespace

QString LeParametrosSessao() {
    QStringList linhas;
    TQuery q(QStringLiteral("data_base"));
    q.SQL.Add(hostsql::kLeParametrosSessao);
    q.ParamByName(QStringLiteral("NOME")).setAsString(kMarcador + QLatin1Char('%'));
    q.Open();
    for (; !q.Eof(); q.Next())
        linhas << q.FieldByName(QStringLiteral("name")).AsString().remove(kMarcador) + QLatin1Char('=') +
                      q.FieldByName(QStringLiteral("c_value")).AsString();
    // Consumed only once every row has been read.
    TQuery apaga(QStringLiteral("data_base"));
    apaga.SQL.Add(hostsql::kApagaParametrosSessao);
    apaga.ParamByName(QStringLiteral("NOME")).setAsString(kMarcador + QLatin1Char('%'));
    apaga.ExecSQL();
    return linhas.join(QLatin1Char('\n'));
}

void ModuloDBSync(const QString& handle) {
    ExigirModulo();
    // 1. The hidden application window: the host's application object serves.
    // 2.
    setApplicationExceptionHandler(tratarExcecao);
    // 3.
    TDatabase& db = DataModule_Library->Database1;
    db.Close();
    db.SetHandle(handle);
    // 4.
    const QString parametros = LeParametrosSessao();
    // 5.-7.
    db.SetHandle(QString());
    db.SetParams(parametros.isEmpty() ? QStringList() : parametros.split(QLatin1Char('\n')));
    db.SetHandle(handle);
    // 8.
    bool ok = false;
    int idioma = db.ParamValue(QStringLiteral("LANGUAGE")).trimmed().toInt(&ok);
    if (!ok) idioma = 1;
    DataModule_Library->siLangDispatcher_Main->SetActiveLanguage(idioma);
    // Worker threads open their own connections and must work for the host session's company.
    try {
        db.SetSessionCompany(EmpresaAtual());
    } catch (const Exception& e) {
        qCWarning(lcModulo).noquote() << "session company not readable:" << e.Message();
    }
}

void ModuloAbrirEstacao(bool modal) {
    ExigirModulo();
    auto* form = new TF_ProducaoAutomatizada(nullptr);
    F_ProducaoAutomatizada = form;
    if (!modal) {
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->show();
        return;
    }
    std::unique_ptr<TF_ProducaoAutomatizada> dono(form);
    const QDateTime servidor = DataHoraServidor();
    const QDateTime local = QDateTime::currentDateTime();
    if (RelogiosDivergem(servidor, local)) {
        messageBox(QMessageBox::Warning, QObject::tr("Aviso"),
                   QStringLiteral("Data/hora do servidor é muito diferente do computador local."));
        return;
    }
    form->exec();
}

void ModuloLibExit() {
    // Every thread of the module ends before anything it uses is freed. Its calls to this thread
    // give up from now on, and the event loop runs meanwhile to release those already waiting.
    if (!ThreadRegistry::shutdownModule()) {
        // Freeing the singletons now would pull them from under a thread that is still running.
        qCCritical(lcModulo) << "LibExit: threads still running, the module's objects are kept:"
                             << ThreadRegistry::activeNames();
        return;
    }
    DestruirDialogosPesquisa();
    if (TF_Erro* e = F_Erro) {
        F_Erro = nullptr;
        delete e;
    }
    if (TDataModule_Library* d = DataModule_Library) {
        DataModule_Library = nullptr;
        delete d;
    }
    delete g_aplicacao;
    g_aplicacao = nullptr;
    g_inicializado = false;
}
