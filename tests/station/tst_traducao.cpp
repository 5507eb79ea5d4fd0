// The window chrome in Spanish and English from the embedded translations, as the language
// dispatcher installs them; texts that carry state stay in Portuguese.
#include "U_ModeloConsulta.h"
#include "U_Preview.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Painel.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTranslator>

// Checks that window captions follow the installed QTranslator, in two ways. The data-driven test
// installs one language, builds the windows afterwards and compares their texts, then removes the
// translator and expects the Portuguese source texts in a new window. The other test builds the
// window first and changes the translator under it, so the texts must be renewed by events.
// Translators are installed on the application, which all windows share, so each test removes its
// own before it ends.
class TstTraducao : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void idiomas_data() {
        QTest::addColumn<QString>("recurso");
        QTest::addColumn<QString>("linha");
        QTest::addColumn<QString>("monitorar");
        QTest::addColumn<QString>("coluna");
        QTest::addColumn<QString>("visualizacao");
        QTest::addColumn<QString>("painel");
        QTest::addColumn<QString>("estado");
        QTest::newRow("Spanish") << ":/i18n/producao_automatizada_es.qm"
                                 << "Línea de Producción"
                                 << "Monitorear"
                                 << "Peso Neto"
                                 << "Vista Previa"
                                 << "Equipos"
                                 << "No usado";
        QTest::newRow("English") << ":/i18n/producao_automatizada_en.qm"
                                 << "Production Line"
                                 << "Monitor"
                                 << "Net Weight"
                                 << "Preview"
                                 << "Equipment"
                                 << "Not used";
    }
    void idiomas() {
        QFETCH(QString, recurso);
        QFETCH(QString, linha);
        QFETCH(QString, monitorar);
        QFETCH(QString, coluna);
        QFETCH(QString, visualizacao);
        QFETCH(QString, painel);
        QFETCH(QString, estado);
        // Checked apart from the load, so that a resource not built into the program is reported
        // by its path.
        QVERIFY2(QFile::exists(recurso), qPrintable(recurso));
        QTranslator t;
        QVERIFY(t.load(recurso));
        QCoreApplication::installTranslator(&t);
        {
            // Built after the translator is installed, and destroyed with this block before the
            // translator is removed.
            TF_ProducaoAutomatizada form;
            QCOMPARE(form.lblLinha->text(), linha);
            QCOMPARE(form.cbMonitorar->text(), monitorar);
            // Sections count from zero, so 6 is the seventh column.
            QCOMPARE(form.DS_MainTable->headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(), coluna);
            // The same text is expected in both languages, which is why it is no column of the
            // test data.
            QCOMPARE(form.btnInicio->text(), QStringLiteral("Iniciar"));
            QCOMPARE(form.PainelOperador->Abas->tabText(0), painel);
            QCOMPARE(form.PainelOperador->Equipamentos->TextoEstado(TEquipamento::Esteira), estado);
            TF_Preview preview;
            QCOMPARE(preview.windowTitle(), visualizacao);
        }
        QCoreApplication::removeTranslator(&t);
        TF_ProducaoAutomatizada form;
        QCOMPARE(form.lblLinha->text(), QStringLiteral("Linha de Produção"));
        QCOMPARE(form.PainelOperador->Abas->tabText(0), QStringLiteral("Equipamentos"));
    }

    void trocaDeIdiomaComAJanelaAberta() {
        TF_ProducaoAutomatizada form;
        QTranslator t;
        QVERIFY(t.load(QStringLiteral(":/i18n/producao_automatizada_en.qm")));
        QCoreApplication::installTranslator(&t);
        // Qt posts the language change to the top-level windows, so their texts are renewed only
        // once the event queue has run.
        QCoreApplication::processEvents();
        QCOMPARE(form.lblLinha->text(), QStringLiteral("Production Line"));
        QCOMPARE(form.PainelOperador->Abas->tabText(1), QStringLiteral("Today's boxes"));
        QCoreApplication::removeTranslator(&t);
        QCoreApplication::processEvents();
        QCOMPARE(form.lblLinha->text(), QStringLiteral("Linha de Produção"));
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TstTraducao)
#include "tst_traducao.moc"
