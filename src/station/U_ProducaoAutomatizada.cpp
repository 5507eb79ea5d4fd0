/*
 * Runs the window of a production station: the operator picks a line and a date, and what readers,
 * scales and conveyors send is framed and handed to Linha, whose reading thread works on it. The
 * constructor builds widgets, devices and wiring, then the query texts, then the captions; the
 * line list and parameters are read each time the window is shown. The texts of btnInicio and
 * edtprogresso double as state that several methods compare. Other threads may log through
 * Monitoragem, which queues their lines for the window's thread. The destructor ends the threads
 * before widgets and devices go.
 */
#include "U_ProducaoAutomatizada.h"
#include "U_Fornecedor.h"

#include "C_ComDataPacket.h"
#include "P_Dialogs.h"
#include "P_Guard.h"
#include "P_Settings.h"
#include "P_ThreadRegistry.h"
#include "P_UiCall.h"
#include "U_ConsultasEstacao.h"
#include "U_Datamodule_Library.h"
#include "U_EnquadradorEntrada.h"
#include "U_EntradaDispositivos.h"
#include "U_EtiquetaErro.h"
#include "U_GeraEtiquetaProducao.h"
#include "U_ModeloConsulta.h"
#include "U_Preview.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_ProducaoAutomatizada_Grade.h"
#include "U_ProducaoAutomatizada_Painel.h"
#include "U_ProducaoAutomatizada_TabelaErros.h"
#include "U_ReconexaoDispositivos.h"
#include "U_StringLinha.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSplitter>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

Q_LOGGING_CATEGORY(lcEstacao, "pa.station.form")

TF_ProducaoAutomatizada* F_ProducaoAutomatizada = nullptr;

namespace {
constexpr int kIntervaloTimerThread = 1500000; // 25 minutes

// Weights show three decimals in the locale's style, so 12.5 becomes 12.500 or 12,500. A null
// gives an empty cell while a stored zero still shows its three decimals, which keeps the two
// apart in the grid.
QString formatoPeso(const QVariant& v) {
    if (v.isNull()) return {};
    return QLocale().toString(v.toDouble(), 'f', 3);
}

// Rounds to the nearest whole number, halves going away from zero: 2.5 becomes 3.0 and is cut to
// 3, -2.5 becomes -3.0 and is cut to -3. The sign test is needed because the cast to qlonglong
// cuts toward zero. A value that is not a number is shown as its own text.
QString formatoInteiro(const QVariant& v) {
    if (v.isNull()) return {};
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? QLocale().toString(qlonglong(d < 0 ? d - 0.5 : d + 0.5)) : v.toString();
}

QString formatoTexto(const QVariant& v) {
    if (v.isNull()) return {};
    // Whole numbers that the database hands back as floating point are shown without decimals.
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // The round trip through qlonglong tells whole values apart: 1234.0 survives it and shows
        // as 1234, while 12.5 comes back as 12 and falls through to toString below.
        if (d == double(qlonglong(d))) return QString::number(qlonglong(d));
    }
    return v.toString();
}

// Three attempts in turn: Qt's own conversion, then the text parser, then the raw text. A value
// that neither can read as a date therefore still reaches the operator as it was stored.
QString formatoDataHora(const QVariant& v) {
    if (v.isNull()) return {};
    QDateTime dt = v.toDateTime();
    if (!dt.isValid()) dt = pa::parseDateTimeText(v.toString());
    return dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) : v.toString();
}

// Icons of the left strip, drawn so the window needs no image files.
QIcon iconeAtualizar() {
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0, 110, 40), 5, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, hence
    // the factors of 16. The arc starts at 60 degrees and runs for 290, leaving a gap of 70; the
    // arrowhead below sits at its starting end.
    p.drawArc(QRectF(7, 7, 26, 26), 60 * 16, 290 * 16);
    p.setBrush(QColor(0, 110, 40));
    p.setPen(Qt::NoPen);
    const QPointF seta[3] = {QPointF(24, 2), QPointF(35, 10), QPointF(23, 15)};
    p.drawPolygon(seta, 3);
    return QIcon(pm);
}

QIcon iconeImpressora() {
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(11, 4, 18, 12));
    p.setBrush(QColor(90, 100, 120));
    p.drawRoundedRect(QRectF(4, 14, 32, 14), 3, 3);
    // Painting order matters: the lower sheet comes after the body so that it covers the body's
    // bottom edge, and the two red lines go on top of the sheet.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(11, 23, 18, 13));
    p.setPen(QPen(QColor(200, 40, 40), 2));
    p.drawLine(QPointF(14, 28), QPointF(26, 28));
    p.drawLine(QPointF(14, 32), QPointF(23, 32));
    return QIcon(pm);
}

// Blanks and control characters at both ends go, as the equipment frames its packets with them.
QString semControles(const QString& texto) {
    // The two ends close in on each other and the second loop stops at inicio, so a text made only
    // of such characters comes out empty. What lies between stays untouched: a start character,
    // "12 5" and CR LF give "12 5", with its inner blank.
    qsizetype inicio = 0, fim = texto.size();
    while (inicio < fim && texto.at(inicio).unicode() <= 0x20)
        ++inicio;
    while (fim > inicio && texto.at(fim - 1).unicode() <= 0x20)
        --fim;
    return texto.mid(inicio, fim - inicio);
}

// Without CustomizeWindowHint the window manager keeps its default buttons, close included, so the
// running state could not take the close button away.
Qt::WindowFlags flagsBarraTitulo(bool menuSistema) {
    Qt::WindowFlags f =
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint;
    if (menuSistema) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return f;
}

// The colour is kept in the palette's Window role, which is where CorPainel reads it back. The
// background has to be filled automatically, or the frame would not paint that colour.
QFrame* amostraCor(QWidget* parent, const QColor& cor) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::Box);
    f->setFixedSize(28, 18);
    f->setAutoFillBackground(true);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, cor);
    f->setPalette(pal);
    return f;
}
} // namespace

// The monitor's limit has to be known before criarComponentes, which gives it to the log widget.
// traduzir comes last because it writes into labels, grid model and operator's panel; Q_Empresa is
// still closed then, so the title stays neutral until FormShow.
TF_ProducaoAutomatizada::TF_ProducaoAutomatizada(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_ProducaoAutomatizada"));
    F_ProducaoAutomatizada = this;
    const int limite = pa::setting(QLatin1String(pa::settings::kMonitorMaxLines), 10000).toInt();
    // Zero, a negative number or a text that is no number falls back to 10000. Qt takes a maximum
    // block count of zero or less as "no limit", so the log widget would otherwise grow without
    // end.
    m_limiteMonitor = limite > 0 ? limite : 10000;
    criarComponentes();
    criarConsultas();
    traduzir();
}

TF_ProducaoAutomatizada::~TF_ProducaoAutomatizada() {
    // However the window goes (closed, modal run ended), nothing of it is freed while one of its
    // threads still runs; their window steps give up from here on.
    m_fechando = true;
    m_iniciarAoTerminar = false;
    // Devices closing as the window's children go are no loss to follow or tell about.
    for (TReconexao* r : findChildren<TReconexao*>())
        r->desarmar();
    pa::ThreadRegistry::closeOwner(this);
    // The reading thread has ended by now; its end notice will not come to a window going away.
    Linha.DescartarExecucao();
    // Each constructor overwrites this pointer, so a newer window may have registered since; only
    // this window's own registration is withdrawn.
    if (F_ProducaoAutomatizada == this) F_ProducaoAutomatizada = nullptr;
}

// Widgets and devices get the window or one of its children as parent, so Qt deletes them with it.
// Signals are connected after the initial values are set, which keeps those values from calling
// handlers, and the event filters come last because findChildren finds only what exists by then.
void TF_ProducaoAutomatizada::criarComponentes() {
    setWindowFlags(flagsBarraTitulo(true));
    resize(1280, 800);
    auto* principal = new QVBoxLayout(this);
    principal->setContentsMargins(0, 0, 0, 0);
    principal->setSpacing(0);

    // Top panel.
    auto* pnTopo = new QFrame(this);
    pnTopo->setObjectName(QStringLiteral("pnTopo"));
    pnTopo->setFrameShape(QFrame::StyledPanel);
    auto* topo = new QHBoxLayout(pnTopo);
    topo->setContentsMargins(8, 6, 8, 6);
    topo->setSpacing(12);
    // rotulo is a reference to the member pointer, so the label is created here and stored in the
    // form; its text comes later from traduzir. The field must already exist, as it becomes the
    // label's buddy and receives its minimum width.
    const auto coluna = [&](QLabel*& rotulo, QWidget* campo, int largura) {
        auto* c = new QVBoxLayout;
        c->setSpacing(2);
        rotulo = new QLabel(pnTopo);
        rotulo->setBuddy(campo);
        c->addWidget(rotulo);
        c->addWidget(campo);
        campo->setMinimumWidth(largura);
        topo->addLayout(c);
    };
    DBLookupComboBox1 = new QComboBox(pnTopo);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    coluna(lblLinha, DBLookupComboBox1, 320);
    cxDateEdit1 = new QDateEdit(pnTopo);
    cxDateEdit1->setObjectName(QStringLiteral("cxDateEdit1"));
    cxDateEdit1->setCalendarPopup(true);
    cxDateEdit1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    coluna(lblData, cxDateEdit1, 130);
    edtestacao = new QLineEdit(pnTopo);
    edtestacao->setObjectName(QStringLiteral("edtestacao"));
    edtestacao->setEnabled(false);
    coluna(lblEstacao, edtestacao, 180);
    edtprogresso = new QLineEdit(pnTopo);
    edtprogresso->setObjectName(QStringLiteral("edtprogresso"));
    edtprogresso->setReadOnly(true);
    edtprogresso->setFocusPolicy(Qt::NoFocus);
    QFont grande = edtprogresso->font();
    grande.setPointSize(20);
    grande.setBold(true);
    edtprogresso->setFont(grande);
    edtprogresso->setMinimumHeight(46);
    // The status a window has until it is shown (and keeps if showing fails).
    edtprogresso->setText(QStringLiteral("Parado"));
    // textChanged is not connected yet, so the colour that edtprogressoChange would set is applied
    // by hand.
    corDoStatus();
    topo->addWidget(edtprogresso, 1, Qt::AlignBottom);
    principal->addWidget(pnTopo);

    // Left strip and grid.
    auto* meio = new QHBoxLayout;
    meio->setContentsMargins(0, 0, 0, 0);
    meio->setSpacing(0);
    auto* faixa = new QFrame(this);
    faixa->setFrameShape(QFrame::StyledPanel);
    auto* faixaLayout = new QVBoxLayout(faixa);
    faixaLayout->setContentsMargins(2, 6, 2, 6);
    btnatualizar = new QToolButton(faixa);
    btnatualizar->setObjectName(QStringLiteral("btnatualizar"));
    btnatualizar->setAutoRaise(true);
    btnatualizar->setIcon(iconeAtualizar());
    btnatualizar->setIconSize(QSize(32, 32));
    btnTabelaErros = new QToolButton(faixa);
    btnTabelaErros->setObjectName(QStringLiteral("btnTabelaErros"));
    btnTabelaErros->setAutoRaise(true);
    btnTabelaErros->setIcon(iconeImpressora());
    btnTabelaErros->setIconSize(QSize(32, 32));
    faixaLayout->addWidget(btnatualizar);
    faixaLayout->addWidget(btnTabelaErros);
    faixaLayout->addStretch();
    meio->addWidget(faixa);

    cxGrid1DBTableView1 = new QTableView(this);
    cxGrid1DBTableView1->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    DS_MainTable = new TModeloConsulta(this);
    // Describes one column. direita aligns title and cells together, so figures stand under their
    // heading.
    const auto col = [](const char* campo, std::function<QString(const QVariant&)> formato = nullptr,
                        bool direita = false) {
        TModeloConsulta::Coluna c;
        c.campo = QString::fromLatin1(campo);
        c.formato = std::move(formato);
        if (direita) {
            c.alinhamentoTitulo = Qt::AlignRight | Qt::AlignVCenter;
            c.alinhamento = Qt::AlignRight | Qt::AlignVCenter;
        }
        return c;
    };
    // The order is shared with two other lists: the titles in traduzir and the widths below are
    // matched by position. A column added or moved here has to be added or moved there too.
    DS_MainTable->DefinirColunas({col("data_criacao", formatoDataHora), col("id_pre_etiqueta", formatoTexto),
                                  col("codigo_produto", formatoTexto), col("descproduto", formatoTexto),
                                  col("peso", formatoPeso, true), col("tara", formatoPeso, true),
                                  col("peso_liquido", formatoPeso, true),
                                  col("qtd_pecas", formatoInteiro, true), col("op", formatoTexto, true),
                                  col("numero_caixa", formatoTexto), col("mensagem", formatoTexto)});
    DS_MainTable->CorFundo = [this](int linha) { return CorDaLinha(linha); };
    cxGrid1DBTableView1->setModel(DS_MainTable);
    cxGrid1DBTableView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1DBTableView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1DBTableView1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1DBTableView1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1DBTableView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    cxGrid1DBTableView1->setWordWrap(true);
    cxGrid1DBTableView1->verticalHeader()->setVisible(false);
    // Row heights follow their text for the rows in view (U_ProducaoAutomatizada_Grade.cpp).
    cxGrid1DBTableView1->horizontalHeader()->setStretchLastSection(true);
    cxGrid1DBTableView1->horizontalHeader()->setHighlightSections(false);
    // Ten widths for eleven columns: the last one, mensagem, takes the room that is left because
    // the last section stretches.
    const int larguras[] = {140, 100, 75, 250, 85, 70, 95, 45, 55, 110};
    for (int i = 0; i < 10; ++i)
        cxGrid1DBTableView1->setColumnWidth(i, larguras[i]);
    // The operator's panel beside the grid; the splitter lets the grid take the room back.
    auto* divisor = new QSplitter(Qt::Horizontal, this);
    divisor->setObjectName(QStringLiteral("divisorGrade"));
    divisor->setChildrenCollapsible(false);
    divisor->addWidget(cxGrid1DBTableView1);
    PainelOperador = new TPainelOperador(this);
    PainelOperador->setMinimumWidth(300);
    divisor->addWidget(PainelOperador);
    divisor->setStretchFactor(0, 3);
    divisor->setStretchFactor(1, 1);
    // 900 and 380 add up to the initial width of 1280. When the window grows, the stretch factors
    // share out the new room 3 to 1 in favour of the grid.
    divisor->setSizes({900, 380});
    meio->addWidget(divisor, 1);
    principal->addLayout(meio, 1);

    // Bottom panel.
    auto* pnBase = new QFrame(this);
    pnBase->setFrameShape(QFrame::StyledPanel);
    auto* base = new QHBoxLayout(pnBase);
    base->setContentsMargins(6, 4, 6, 4);
    pnInicio = new QFrame(pnBase);
    pnInicio->setObjectName(QStringLiteral("pnInicio"));
    pnInicio->setFrameShape(QFrame::Panel);
    pnInicio->setFrameShadow(QFrame::Raised);
    pnInicio->setFixedSize(170, 44);
    auto* inicio = new QHBoxLayout(pnInicio);
    inicio->setContentsMargins(2, 2, 2, 2);
    btnInicio = new QPushButton(pnInicio);
    btnInicio->setObjectName(QStringLiteral("btnInicio"));
    btnInicio->setFlat(true);
    // Never the dialog's default button: Enter in the date, the line list or the grid must not start
    // or stop the line.
    btnInicio->setAutoDefault(false);
    // The button is transparent so that the panel behind it shows through: pintarPainel colours
    // pnInicio, not the button, to tell grey, green and red apart.
    btnInicio->setStyleSheet(QStringLiteral("QPushButton { color: white; font-weight: bold; font-size: 15pt; "
                                            "border: none; background: transparent; }"));
    inicio->addWidget(btnInicio);
    base->addWidget(pnInicio);
    base->addSpacing(16);
    lblLegendas = new QLabel(pnBase);
    QFont negrito = lblLegendas->font();
    negrito.setBold(true);
    lblLegendas->setFont(negrito);
    base->addWidget(lblLegendas);
    // This swatch and the next are more than a legend: CorDaLinha takes the background of the
    // grid's rows from them, so a colour changed here changes both.
    pnERROR_9999 = amostraCor(pnBase, QColor(255, 117, 117));
    pnERROR_9999->setObjectName(QStringLiteral("pnERROR_9999"));
    lblErrosGerais = new QLabel(pnBase);
    pnERROR_0005 = amostraCor(pnBase, QColor(255, 255, 128));
    pnERROR_0005->setObjectName(QStringLiteral("pnERROR_0005"));
    lblCaixaUtilizada = new QLabel(pnBase);
    base->addWidget(pnERROR_9999);
    base->addWidget(lblErrosGerais);
    base->addSpacing(10);
    base->addWidget(pnERROR_0005);
    base->addWidget(lblCaixaUtilizada);
    base->addStretch();
    cbPainel = new QCheckBox(pnBase);
    cbPainel->setObjectName(QStringLiteral("cbPainel"));
    // Ticked before its signal is connected, in agreement with a panel that is not hidden at the
    // start. cbMonitorar is left unticked to match the hidden log; FormShow ticks it and its
    // handler opens the log.
    cbPainel->setChecked(true);
    base->addWidget(cbPainel);
    base->addSpacing(10);
    cbMonitorar = new QCheckBox(pnBase);
    cbMonitorar->setObjectName(QStringLiteral("cbMonitorar"));
    base->addWidget(cbMonitorar);
    principal->addWidget(pnBase);

    pnlLog = new QWidget(this);
    pnlLog->setObjectName(QStringLiteral("pnlLog"));
    auto* log = new QVBoxLayout(pnlLog);
    log->setContentsMargins(0, 0, 0, 0);
    mmMonitorar = new QPlainTextEdit(pnlLog);
    mmMonitorar->setObjectName(QStringLiteral("mmMonitorar"));
    mmMonitorar->setReadOnly(true);
    // Past this limit the widget drops its oldest line for each new one, so a long shift does not
    // keep adding to memory.
    mmMonitorar->setMaximumBlockCount(m_limiteMonitor);
    mmMonitorar->setFixedHeight(150);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(9);
    mmMonitorar->setFont(mono);
    mmMonitorar->hide();
    log->addWidget(mmMonitorar);
    pnlLog->hide();
    principal->addWidget(pnlLog);

    // Grey and disabled until AtualizaBotaoInicio finds station, line and date filled in.
    pintarPainel(pnInicio, CorCinza());
    pnInicio->setEnabled(false);

    // Devices: defaults only; the reading thread sets them up for the line it runs.
    ComPortLeitor = new QSerialPort(this);
    ComPortLeitor->setObjectName(QStringLiteral("ComPortLeitor"));
    ComPortLeitor->setPortName(QStringLiteral("COM2"));
    ComPortLeitor->setBaudRate(QSerialPort::Baud9600);
    ComPortLeitor->setDataBits(QSerialPort::Data8);
    ComPortLeitor->setParity(QSerialPort::NoParity);
    ComPortLeitor->setStopBits(QSerialPort::OneStop);
    ComPortLeitor->setFlowControl(QSerialPort::HardwareControl);
    DataPacketLeitor = new TComDataPacket(this);
    DataPacketLeitor->setObjectName(QStringLiteral("DataPacketLeitor"));
    DataPacketLeitor->setComPort(ComPortLeitor);
    ComPortBalanca = new QSerialPort(this);
    ComPortBalanca->setObjectName(QStringLiteral("ComPortBalanca"));
    ComPortBalanca->setPortName(QStringLiteral("COM3"));
    ComPortBalanca->setBaudRate(QSerialPort::Baud9600);
    ComPortBalanca->setDataBits(QSerialPort::Data8);
    ComPortBalanca->setParity(QSerialPort::NoParity);
    ComPortBalanca->setStopBits(QSerialPort::OneStop);
    ComPortBalanca->setFlowControl(QSerialPort::NoFlowControl);
    DataPacketBalanca = new TComDataPacket(this);
    DataPacketBalanca->setObjectName(QStringLiteral("DataPacketBalanca"));
    DataPacketBalanca->setComPort(ComPortBalanca);
    DataPacketBalanca->setIncludeStrings(true);
    ssClientBalanca = new QTcpSocket(this);
    ssClientBalanca->setObjectName(QStringLiteral("ssClientBalanca"));
    ssClientAutomatizacao = new QTcpSocket(this);
    ssClientAutomatizacao->setObjectName(QStringLiteral("ssClientAutomatizacao"));
    ssServerAutomatizacao = new QTcpServer(this);
    ssServerAutomatizacao->setObjectName(QStringLiteral("ssServerAutomatizacao"));
    // Linha works with these same objects through pointers while the window stays their parent,
    // which is why the destructor has to end the threads before the children are deleted. The list
    // is positional, so its order must follow the fields of the struct.
    Linha.Dispositivos = {ComPortLeitor,   DataPacketLeitor,      ComPortBalanca,       DataPacketBalanca,
                          ssClientBalanca, ssClientAutomatizacao, ssServerAutomatizacao};
    TimerThread = new QTimer(this);
    TimerThread->setObjectName(QStringLiteral("TimerThread"));
    TimerThread->setInterval(kIntervaloTimerThread);

    ppRListError = new TRelatorioTabelaErros(this);
    ppRListError->BeforePrint = [this](TppReport*) { ppRListErrorBeforePrint(); };

    // Wiring: every handler runs inside the guard.
    const auto g = [this](auto f) {
        return [this, f](auto&&...) { pa::guard(this, [&] { (this->*f)(); }); };
    };
    connect(DBLookupComboBox1, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Filling or clearing the list moves the current index as well, and -1 means that nothing
        // is chosen. Neither is a choice of the operator, so neither may move Q_Empresa.
        if (m_preenchendoLista || i < 0) return;
        pa::guard(this, [&] { SelecionarLinha(i); });
    });
    // activated also comes when the operator picks the entry already on display, for which
    // currentIndexChanged stays silent.
    connect(DBLookupComboBox1, &QComboBox::activated, this,
            g(&TF_ProducaoAutomatizada::DBLookupComboBox1CloseUp));
    connect(cxDateEdit1, &QDateEdit::dateChanged, this,
            g(&TF_ProducaoAutomatizada::cxDateEdit1PropertiesEditValueChanged));
    connect(btnatualizar, &QToolButton::clicked, this, g(&TF_ProducaoAutomatizada::btnatualizarClick));
    connect(btnTabelaErros, &QToolButton::clicked, this, g(&TF_ProducaoAutomatizada::btnTabelaErrosClick));
    connect(cbMonitorar, &QCheckBox::toggled, this, g(&TF_ProducaoAutomatizada::cbMonitorarClick));
    connect(cbPainel, &QCheckBox::toggled, PainelOperador, &QWidget::setVisible);
    connect(edtprogresso, &QLineEdit::textChanged, this, g(&TF_ProducaoAutomatizada::edtprogressoChange));
    connect(btnInicio, &QPushButton::clicked, this, g(&TF_ProducaoAutomatizada::btnInicioClick));
    connect(TimerThread, &QTimer::timeout, this, g(&TF_ProducaoAutomatizada::TimerThreadTimer));
    // g drops the signal's arguments, so the two packet handlers, which need the text, are wrapped
    // in the guard by hand.
    connect(DataPacketLeitor, &TComDataPacket::OnPacket, this,
            [this](const QString& s) { pa::guard(this, [&] { DataPacketLeitorPacket(s); }); });
    connect(DataPacketBalanca, &TComDataPacket::OnPacket, this,
            [this](const QString& s) { pa::guard(this, [&] { DataPacketBalancaPacket(s); }); });
    connect(ssClientBalanca, &QTcpSocket::readyRead, this, g(&TF_ProducaoAutomatizada::ssClientBalancaRead));
    connect(ssClientBalanca, &QTcpSocket::errorOccurred, this,
            g(&TF_ProducaoAutomatizada::ssClientBalancaError));
    connect(ssClientAutomatizacao, &QTcpSocket::readyRead, this,
            g(&TF_ProducaoAutomatizada::ssClientAutomatizacaoRead));
    connect(ssClientAutomatizacao, &QTcpSocket::errorOccurred, this,
            g(&TF_ProducaoAutomatizada::ssClientAutomatizacaoError));
    connect(ssServerAutomatizacao, &QTcpServer::newConnection, this, [this, g] {
        TPortaEquipamentos* porta = TPortaEquipamentos::De(ssServerAutomatizacao);
        // Several clients may be waiting when newConnection arrives, so the queue is emptied until
        // it returns null. A client that aceitar turns down gets none of the wiring below.
        while (QTcpSocket* cliente = ssServerAutomatizacao->nextPendingConnection()) {
            if (!porta->aceitar(cliente)) continue;
            // Comes before readyRead is connected, so the client's framer and connection number
            // exist by the time its first message is handled.
            pa::guard(this, [&] { equipamentoConectado(cliente); });
            connect(cliente, &QTcpSocket::readyRead, this, [this, porta, cliente] {
                porta->atividade(cliente);
                pa::guard(this, [&] { ssServerAutomatizacaoClientRead(cliente); });
            });
            connect(cliente, &QTcpSocket::errorOccurred, this,
                    g(&TF_ProducaoAutomatizada::ssServerAutomatizacaoClientError));
            // deleteLater waits for the event loop, so the other handlers of disconnected can
            // still use the socket. The framer, a child of the socket, goes with it.
            connect(cliente, &QTcpSocket::disconnected, cliente, &QObject::deleteLater);
        }
    });
    ligarEntradas();

    // The form sees keys before its controls.
    installEventFilter(this);
    // The search covers the whole tree, but only once: keys of a widget created later reach the
    // form only if that widget leaves them alone.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

// Runs at construction, at each showing and on a language change, so it has to be repeatable and
// must leave the running state as it is.
void TF_ProducaoAutomatizada::traduzir() {
    lblLinha->setText(tr("Linha de Produção"));
    lblData->setText(tr("Data de Produção"));
    lblEstacao->setText(tr("Estação de Trabalho"));
    btnatualizar->setToolTip(tr("Atualizar registros"));
    btnTabelaErros->setToolTip(tr("Imprimir tabela de erros"));
    // The caption is also the button's state ("Iniciar"/"Parar"), so it is never translated.
    if (btnInicio->text().isEmpty()) btnInicio->setText(QStringLiteral("Iniciar"));
    lblLegendas->setText(tr("Legendas:"));
    lblErrosGerais->setText(tr("Erros gerais"));
    lblCaixaUtilizada->setText(tr("Caixa já utilizada"));
    cbMonitorar->setText(tr("Monitorar"));
    cbPainel->setText(tr("Painel do operador"));
    PainelOperador->Retraduzir();
    const QStringList titulos = {tr("Registro"),   tr("Serial"), tr("Produto"),      tr("Descrição"),
                                 tr("Peso Bruto"), tr("Tara"),   tr("Peso Liquido"), tr("Qtd"),
                                 tr("OP"),         tr("Número"), tr("Mensagem")};
    for (int i = 0; i < titulos.size(); ++i)
        DS_MainTable->SetTitulo(i, titulos.at(i));
    // The supplier is read from the first record, whichever line is picked. While Q_Empresa is
    // closed there is nothing to read, and the title names no supplier or connection.
    if (Q_Empresa.Active()) {
        const QString fornecedor =
            Q_Empresa.Value(0, QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).toString();
        setWindowTitle(FornecedorDoTexto(fornecedor) == TFornecedor::Asuan
                           ? tr("Produção Automática - Asuan")
                           : tr("Produção Automática - Conexão Balança/Leitor Serial"));
    } else {
        setWindowTitle(tr("Produção Automática"));
    }
}

void TF_ProducaoAutomatizada::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) traduzir();
    QDialog::changeEvent(e);
}

QColor TF_ProducaoAutomatizada::CorPainel(const QWidget* w) {
    return w->palette().color(QPalette::Window);
}

// The colour goes into the Window role, the counterpart of CorPainel. Without automatic filling a
// child widget lets its parent show through, and the new colour would not be seen.
void TF_ProducaoAutomatizada::pintarPainel(QWidget* painel, const QColor& cor) {
    painel->setAutoFillBackground(true);
    QPalette pal = painel->palette();
    pal.setColor(QPalette::Window, cor);
    painel->setPalette(pal);
}

void TF_ProducaoAutomatizada::BotoesBarraTitulo(bool menuSistema) {
    const Qt::WindowFlags f = flagsBarraTitulo(menuSistema);
    // FormShow calls this at each showing; when the flags are already as wanted, the window is
    // spared being hidden and shown again.
    if (windowFlags() == f) return;
    // Changing the flags of a visible window hides it; it is shown again in the same state, and
    // that showing is not a new opening of the station.
    const bool visivel = isVisible();
    // A modal run ends when its window is hidden, so a window shown modally keeps its native
    // window and only has its flags changed.
    if (visivel && testAttribute(Qt::WA_ShowModal) && windowHandle()) {
        overrideWindowFlags(f);
        windowHandle()->setFlags(f);
        return;
    }
    const Qt::WindowStates estado = windowState();
    setWindowFlags(f);
    if (visivel) {
        // show() delivers the show event before it returns, so the flag is needed only around it.
        // It makes showEvent skip FormShow, which would otherwise reset the line list, the date
        // and the status in the middle of work.
        m_reexibindo = true;
        setWindowState(estado);
        show();
        m_reexibindo = false;
    }
}

// FormShow runs at each real showing and not just the first: a window hidden by the program and
// shown again starts over, with a fresh list and no line picked.
void TF_ProducaoAutomatizada::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Restored from the task bar or re-shown after a title-bar change: not newly shown.
    if (e->spontaneous() || m_reexibindo) return;
    pa::guard(this, [&] { FormShow(); });
    // Without a display nobody sees the window: it is not painted again. Its widgets and models
    // keep their state for whatever reads them.
    if (pa::isHeadless()) setUpdatesEnabled(false);
}

// Puts the station into its starting state. The line list is read first because the company code
// for the two parameter queries at the end comes from its first record. Each of those queries is
// closed, given its parameters and only then opened.
void TF_ProducaoAutomatizada::FormShow() {
    BotoesBarraTitulo(true);
    setWindowState(windowState() | Qt::WindowMaximized);
    // If the box was unticked, its handler clears the log and opens it. If it is still ticked from
    // an earlier showing, no signal is emitted and the log keeps its lines.
    cbMonitorar->setChecked(true);

    Q_Empresa.Close();
    Q_Empresa.Open();
    // Clearing the list, adding the first item, which Qt selects by itself, and going back to -1
    // all change the current index. The flag keeps these changes from being taken for the choice
    // of a line.
    m_preenchendoLista = true;
    DBLookupComboBox1->clear();
    for (int i = 0; i < Q_Empresa.RecordCount(); ++i)
        DBLookupComboBox1->addItem(Q_Empresa.Value(i, QStringLiteral("descricao")).toString());
    // Nothing is picked until the operator chooses a line.
    DBLookupComboBox1->setCurrentIndex(-1);
    m_preenchendoLista = false;
    // The list shows no choice, yet the query stands on its first record, which supplies the
    // company code below. Q_EmpresaAfterScroll is called by hand after the move, here and in
    // SelecionarLinha.
    Q_Empresa.First();
    Q_EmpresaAfterScroll();

    for (pa::TQuery* q :
         {&Q_ValidaTodasLinhasAplipack, &Q_ValidaTodasLinhasTorfresma, &Q_ValidaTodasLinhasWRAutomacao}) {
        q->Close();
        q->Open();
    }

    traduzir(); // the caption follows the first line's supplier
    // With no line picked, this leaves the button grey and disabled whatever its caption says.
    AtualizaBotaoInicio();
    const QDateTime agora = DataHoraServidor();
    {
        // Keeps the date set by the program from reaching the handler. The blocker ends with the
        // braces, so the operator's own changes are noticed again.
        const QSignalBlocker b(cxDateEdit1);
        cxDateEdit1->setDate(agora.date());
    }
    edtestacao->setText(NomeEstacao());

    // Without a single line the company code is 0, and the parameter queries are opened with that.
    const double empresa =
        Q_Empresa.IsEmpty() ? 0 : Q_Empresa.FieldByName(QStringLiteral("codigo_empresa")).AsFloat();
    Q_Parametros.Close();
    Q_Parametros.ParamByName(QStringLiteral("codigo_empresa")).setAsFloat(empresa);
    // Only hours and minutes are sent, so 14:05:59 goes in as 14:05. The time comes from the same
    // reading of the clock as the date shown in the window.
    Q_Parametros.ParamByName(QStringLiteral("HORA_TRANSACAO"))
        .setAsString(agora.toString(QStringLiteral("HH:mm")));
    Q_Parametros.Open();
    Q_ParametrosProducao.Close();
    Q_ParametrosProducao.ParamByName(QStringLiteral("CODIGO_EMPRESA")).setAsFloat(empresa);
    Q_ParametrosProducao.ParamByName(QStringLiteral("NOME_ESTACAO")).setAsString(NomeEstacao());
    Q_ParametrosProducao.Open();

    edtprogresso->setText(QStringLiteral("Aguardando iniciar o processo..."));
    TimerThread->stop();
    TimerThread->setInterval(kIntervaloTimerThread);
    codControleConexao = 10;
}

// Entry i of the list is record i of Q_Empresa, because FormShow adds them in that order. An index
// outside the records, -1 included, is ignored. Coming from the list's own signal, the entry is
// already current and the block below is skipped; on a direct call the list is set with the flag
// raised, so its signal does not lead back here.
void TF_ProducaoAutomatizada::SelecionarLinha(int indice) {
    if (indice < 0 || indice >= Q_Empresa.RecordCount()) return;
    if (DBLookupComboBox1->currentIndex() != indice) {
        m_preenchendoLista = true;
        DBLookupComboBox1->setCurrentIndex(indice);
        m_preenchendoLista = false;
    }
    Q_Empresa.MoveTo(indice);
    Q_EmpresaAfterScroll();
}

// Brings what depends on the current line up to date after a move: the start button and
// Q_Processo. The query is closed before its parameter changes and opened afterwards, with 0 when
// Q_Empresa has no current record.
void TF_ProducaoAutomatizada::Q_EmpresaAfterScroll() {
    AtualizaBotaoInicio();
    Q_Processo.Close();
    const double linha =
        Q_Empresa.Eof() ? 0 : Q_Empresa.FieldByName(QStringLiteral("id_linha_producao")).AsFloat();
    Q_Processo.ParamByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(linha);
    Q_Processo.Open();
}

void TF_ProducaoAutomatizada::DBLookupComboBox1CloseUp() {
    AtualizaBotaoInicio();
}
// Called by eventFilter when the list loses the focus, not through a signal.
void TF_ProducaoAutomatizada::DBLookupComboBox1Exit() {
    AtualizaBotaoInicio();
}
void TF_ProducaoAutomatizada::cxDateEdit1PropertiesEditValueChanged() {
    AtualizaBotaoInicio();
}

// Station, line and date must all be filled in, otherwise the panel is grey and disabled whatever
// the caption. With all three present the caption decides: "Parar" gives red, any other text
// green. Disabling the panel also stops F10, since FormKeyDown looks at it.
void TF_ProducaoAutomatizada::AtualizaBotaoInicio() {
    const bool pronto = !edtestacao->text().isEmpty() && !DBLookupComboBox1->currentText().isEmpty() &&
                        !cxDateEdit1->text().isEmpty();
    if (pronto) {
        if (btnInicio->text() != QLatin1String("Parar")) {
            pintarPainel(pnInicio, CorVerde());
            pnInicio->setEnabled(true);
        } else {
            pintarPainel(pnInicio, CorVermelha());
        }
    } else {
        pintarPainel(pnInicio, CorCinza());
        pnInicio->setEnabled(false);
    }
}

void TF_ProducaoAutomatizada::btnatualizarClick() {
    // Going through AcaoComBanco, a passing loss of the database ends in a status text instead of
    // an error window.
    AcaoComBanco(QStringLiteral("atualização dos registros"), [this] { GradeProducao->CarregarTudo(); });
}

// Runs a step that needs the database and tells whether it was completed. Only a transient
// database error becomes false; other exceptions travel on to the guard around the button's
// handler. A caller has to stop on false, as the step may have ended halfway, for instance with a
// query closed and not opened again.
bool TF_ProducaoAutomatizada::AcaoComBanco(const QString& acao, const std::function<void()>& passo) {
    try {
        passo();
        return true;
    } catch (const pa::EDatabaseError& e) {
        if (!e.Transient()) throw;
        // The operator goes on with what the window shows; the error window would only stand in
        // the way of the line while the server is away. The driver's words go to the log.
        qCWarning(lcEstacao).noquote() << acao << "given up, the database is unavailable:" << e.Message();
        Monitoragem(QStringLiteral("Banco de dados indisponível: %1 não realizada").arg(acao));
        MostrarProgresso(QStringLiteral("Banco de dados indisponível - tente novamente em instantes"));
        return false;
    }
}

void TF_ProducaoAutomatizada::btnTabelaErrosClick() {
    if (!AcaoComBanco(QStringLiteral("tabela de erros"), [this] {
            Q_ListError.Close();
            Q_ListError.Open();
        }))
        return;
    // The report object outlives the click, so the rows of the previous preview go first;
    // otherwise a second click would list each error twice.
    ppRListError->Linhas.clear();
    for (int i = 0; i < Q_ListError.RecordCount(); ++i)
        ppRListError->Linhas.append({Q_ListError.Value(i, QStringLiteral("CODIGO")).toString(),
                                     Q_ListError.Value(i, QStringLiteral("DESCRICAO")).toString(),
                                     Q_ListError.Value(i, QStringLiteral("LABEL1")).toString(),
                                     Q_ListError.Value(i, QStringLiteral("LABEL2")).toString()});
    ppRListError->DeviceType = QStringLiteral("Screen");
    // The preview is released when this returns, also when it fails.
    const std::unique_ptr<TF_Preview> preview = std::make_unique<TF_Preview>(this);
    preview->setObjectName(QStringLiteral("F_PreviewTabelaErros"));
    preview->Execute(ppRListError);
}

void TF_ProducaoAutomatizada::ppRListErrorBeforePrint() {
    if (vLogotipoCarregado || !ppRListError->ppImage2Visible) return;
    // Raised before the attempt, so a failed load counts as done too: later previews return at the
    // check above instead of trying and logging the same failure again.
    vLogotipoCarregado = true;
    try {
        const std::unique_ptr<QImage> logo = LogotipoEmpresa();
        // A null pointer is a valid answer here and becomes an empty image, as a failed load does
        // below.
        ppRListError->ppImage2 = logo ? *logo : QImage();
    } catch (const std::exception& e) {
        // A missing logo never stops the report.
        qCWarning(lcEstacao) << "company logo not loaded:" << e.what();
        ppRListError->ppImage2 = QImage();
    }
}

// m_monitorLigado copies the box's state into an atomic that other threads can read, since widgets
// belong to the window's thread. Switching on starts with an empty log; switching off hides it,
// and Monitoragem then drops new lines.
void TF_ProducaoAutomatizada::cbMonitorarClick() {
    m_monitorLigado = cbMonitorar->isChecked();
    if (cbMonitorar->isChecked()) {
        LimparMonitor();
        mmMonitorar->show();
        pnlLog->show();
    } else {
        mmMonitorar->hide();
        pnlLog->hide();
    }
}

// May be called from other threads and takes one of three ways. Without a display the line goes to
// the log and to m_monitorSemTela. From another thread it joins m_monitorPendente, for the
// window's thread to write. On the window's thread it goes straight to the widget. The time is
// stamped before the ways part, so a line that waited shows when it was reported, not when it was
// painted.
void TF_ProducaoAutomatizada::Monitoragem(const QString& FMsg) {
    // Relaxed order is enough because the flag protects no other data; a line reported at the very
    // moment of switching may fall on either side.
    if (!m_monitorLigado.load(std::memory_order_relaxed)) return;
    const QString linha = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss:zzz")) +
                          QStringLiteral(": ") + FMsg;
    // Without a display nobody looks at the widget: the line goes to the log from the calling
    // thread and is kept as text only, with no layout work and no hand-over per line.
    if (pa::isHeadless()) {
        pa::headlessLog(linha);
        QMutexLocker trava(&m_monitorTrava);
        m_monitorSemTela.append(linha);
        while (m_monitorSemTela.size() > m_limiteMonitor)
            m_monitorSemTela.removeFirst();
        return;
    }
    if (QThread::currentThread() != thread()) {
        bool primeira = false;
        {
            QMutexLocker trava(&m_monitorTrava);
            // Only the line that finds the queue empty posts a call, and those that follow before
            // the window gets to it travel along: three quick lines cost one queued call and one
            // append. Test and append share the lock, or two threads could both take themselves
            // for the first.
            primeira = m_monitorPendente.isEmpty();
            m_monitorPendente.append(linha);
        }
        // Posted once the lock is released, because descarregarMonitor takes the same lock.
        if (primeira)
            pa::callOnUi(
                pa::UiContext(this), [this] { pa::guard(this, [&] { descarregarMonitor(); }); },
                pa::UiCallMode::Queued);
        return;
    }
    // Lines that other threads queued earlier are written first, so this one does not overtake
    // them in the log.
    descarregarMonitor();
    mmMonitorar->appendPlainText(linha);
}

// The swap empties the queue in one step and holds other threads up only briefly. An empty queue
// is also what makes their next line post a new call. If the box was unticked in the meantime, the
// lines taken out are dropped.
void TF_ProducaoAutomatizada::descarregarMonitor() {
    QStringList linhas;
    {
        QMutexLocker trava(&m_monitorTrava);
        linhas.swap(m_monitorPendente);
    }
    // Each line is a block of its own, as if appended one by one; the widget lays out once.
    if (!linhas.isEmpty() && cbMonitorar->isChecked())
        mmMonitorar->appendPlainText(linhas.join(QLatin1Char('\n')));
}

// With a display this reads the widget, so it belongs on the window's thread, and lines still
// queued by other threads are not in it yet.
QString TF_ProducaoAutomatizada::TextoMonitor() const {
    if (!pa::isHeadless()) return mmMonitorar->toPlainText();
    QMutexLocker trava(&m_monitorTrava);
    return m_monitorSemTela.join(QLatin1Char('\n'));
}

// An empty log counts differently in the two cases: a text widget has at least one block and gives
// 1, while the list kept without a display gives 0.
int TF_ProducaoAutomatizada::LinhasMonitor() const {
    if (!pa::isHeadless()) return mmMonitorar->blockCount();
    QMutexLocker trava(&m_monitorTrava);
    return int(m_monitorSemTela.size());
}

// The exact text "Parado" is red and any other is black, so rewording or translating that status
// would lose the colour.
void TF_ProducaoAutomatizada::corDoStatus() {
    QPalette pal = edtprogresso->palette();
    const QColor cor = edtprogresso->text() == QLatin1String("Parado") ? QColor(Qt::red) : QColor(Qt::black);
    pal.setColor(QPalette::Text, cor);
    pal.setColor(QPalette::WindowText, cor);
    edtprogresso->setPalette(pal);
}

// A changed text emits textChanged, and edtprogressoChange then sets the colour and, without a
// display, writes the status to the log. Callers need do neither.
void TF_ProducaoAutomatizada::MostrarProgresso(const QString& texto) {
    edtprogresso->setText(texto);
}

// Lines still waiting in the queue go as well, or they would turn up in the log just cleared. As
// it touches the widget, it has to run on the window's thread.
void TF_ProducaoAutomatizada::LimparMonitor() {
    mmMonitorar->clear();
    QMutexLocker trava(&m_monitorTrava);
    m_monitorPendente.clear();
    m_monitorSemTela.clear();
}

void TF_ProducaoAutomatizada::Advertir(const QString& texto) {
    pa::messageBox(QMessageBox::Warning, pa::kTituloAdvertencia, texto);
}

void TF_ProducaoAutomatizada::edtprogressoChange() {
    corDoStatus();
    if (pa::isHeadless()) pa::headlessLog(edtprogresso->text());
}

// Sets query texts and fixed parameters but opens nothing. FormShow, the choice of a line and the
// error table button open the queries they need.
void TF_ProducaoAutomatizada::criarConsultas() {
    Q_Empresa.SQL.SetText(consultas::Empresa());
    // The three supplier queries share one text and differ only in FORNECEDOR. That parameter is
    // set once here, so FormShow merely closes and opens them.
    Q_ValidaTodasLinhasAplipack.SQL.SetText(consultas::TodasLinhasDoFornecedor());
    Q_ValidaTodasLinhasAplipack.ParamByName(QStringLiteral("FORNECEDOR"))
        .setAsString(TextoFornecedor(TFornecedor::Aplipack));
    Q_ValidaTodasLinhasTorfresma.SQL.SetText(consultas::TodasLinhasDoFornecedor());
    Q_ValidaTodasLinhasTorfresma.ParamByName(QStringLiteral("FORNECEDOR"))
        .setAsString(TextoFornecedor(TFornecedor::Torfresma));
    Q_ValidaTodasLinhasWRAutomacao.SQL.SetText(consultas::TodasLinhasDoFornecedor());
    Q_ValidaTodasLinhasWRAutomacao.ParamByName(QStringLiteral("FORNECEDOR"))
        .setAsString(TextoFornecedor(TFornecedor::WRAutomacao));
    Q_Parametros.SQL.SetText(consultas::Parametros());
    Q_ParametrosProducao.SQL.SetText(consultas::ParametrosProducao());
    Q_Processo.SQL.SetText(consultas::Processo());
    MainTable.SQL.SetText(SqlGrade(TFiltroGrade::DiaTodasLinhas));
    Q_ListError.SQL.SetText(consultas::ListError());
    GradeProducao = new TGradeProducao(this);
}

// F10 counts as handled even with the panel disabled, so the focused control does not act on it.
// The panel has to be checked here because a direct call to btnInicioClick bypasses the disabling
// that stops a mouse click.
bool TF_ProducaoAutomatizada::FormKeyDown(int key) {
    if (key != Qt::Key_F10) return false;
    if (pnInicio->isEnabled()) btnInicioClick();
    return true;
}

bool TF_ProducaoAutomatizada::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Carries the result out of the guarded lambda. It stays false until FormKeyDown returns,
        // so a handler that throws does not mark the key as handled.
        bool tratado = false;
        pa::guard(this, [&] { tratado = FormKeyDown(k->key()); });
        if (tratado) return true;
    } else if (e->type() == QEvent::FocusOut && watched == DBLookupComboBox1) {
        // The loss of focus is only observed: the event still goes on to the list.
        pa::guard(this, [&] { DBLookupComboBox1Exit(); });
    }
    return QDialog::eventFilter(watched, e);
}

void TF_ProducaoAutomatizada::keyPressEvent(QKeyEvent* e) {
    // What reaches the window is what the focused control left alone. A dialog would close on
    // Escape and press its default button on Enter; the station starts and stops from its button
    // or F10 only, and closes from its title bar only.
    QWidget::keyPressEvent(e);
}

// Gathers the printer port and the station's name, then leaves the printing to
// ImprimirEtiquetasErro and returns its answer. With Q_ParametrosProducao closed or empty no port
// is filled in. A failure while gathering is logged and answered with false; the printing call
// stands outside the try, so its exceptions reach the caller.
bool TF_ProducaoAutomatizada::ImpressaoErro(int qtd, double idioma, const QString& NumeroCaixa) {
    TDestinoEtiquetaErro d;
    d.contexto = this;
    try {
        if (Q_ParametrosProducao.Active() && !Q_ParametrosProducao.IsEmpty())
            d.portaImpressora =
                Q_ParametrosProducao.FieldByName(QStringLiteral("PORTA_IMPRESSORA_1")).AsString().trimmed();
        d.nomeTerminal = edtestacao->text();
    } catch (const std::exception& ex) {
        qCWarning(lcEstacao) << "error label of" << NumeroCaixa << "not printed:" << ex.what();
        return false;
    }
    return ImprimirEtiquetasErro(d, qtd, idioma, NumeroCaixa);
}

QColor TF_ProducaoAutomatizada::CorDaLinha(int linha) const {
    // The row's message decides the kind of error, and the colour is taken from the matching
    // legend swatch rather than repeated here.
    switch (CorDaMensagem(DS_MainTable->Valor(linha, QStringLiteral("mensagem")))) {
    case TCorErro::Geral:
        return CorPainel(pnERROR_9999);
    case TCorErro::CaixaUtilizada:
        return CorPainel(pnERROR_0005);
    case TCorErro::Nenhuma:
        break;
    }
    // A default-constructed QColor is invalid, which tells that the row has no colour of its own.
    return {};
}

// Serial packets come framed by their splitters; a packet of nothing but framing is no message.
void TF_ProducaoAutomatizada::DataPacketLeitorPacket(const QString& Str) {
    const QString texto = semControles(Str);
    if (!texto.isEmpty()) Linha.vRetornoComPortLeitor.Gravar(texto);
}
void TF_ProducaoAutomatizada::DataPacketBalancaPacket(const QString& Str) {
    const QString texto = semControles(Str);
    if (!texto.isEmpty()) Linha.vRetornoComPortBalanca.Gravar(texto);
}

// Equipment texts arrive in the single-byte code page of the plant's machines.
void TF_ProducaoAutomatizada::ssClientBalancaRead() {
    // A read from a socket may hold part of a reading or several at once, so the separator returns
    // a list that can be empty, and each entry is stored on its own. Latin-1 maps each byte to one
    // character, so none is lost or merged.
    for (const QByteArray& leitura : m_separadorBalancaRede.alimentar(ssClientBalanca->readAll()))
        Linha.vRetornossClientBalanca.Gravar(QString::fromLatin1(leitura));
}
void TF_ProducaoAutomatizada::ssClientAutomatizacaoRead() {
    m_entradaEsteiraCliente->receber(ssClientAutomatizacao->readAll());
}
void TF_ProducaoAutomatizada::ssServerAutomatizacaoClientRead(QTcpSocket* cliente) {
    // The sending socket decides which framer gets the bytes; entradaCliente finds the one that
    // belongs to it or makes it.
    entradaCliente(cliente)->receber(cliente->readAll());
}

// Replaces the pass-through setting of ligarEntradas (0 and 0) with the start character and buffer
// size of the scale in use.
void TF_ProducaoAutomatizada::ConfigurarEnquadramentoBalancaRede(int caracterInicio, int tamanhoBuffer) {
    ConfigurarSeparadorBalanca(m_separadorBalancaRede, caracterInicio, tamanhoBuffer);
}

// Needs the devices and the packet splitter to exist already. The outgoing conveyor connection
// carries the number 0, while clients of the server are numbered by counting up
// m_ultimaConexaoEsteira. The framing differs as well: Aplipack for the outgoing side, Torfresma
// for the server's clients.
void TF_ProducaoAutomatizada::ligarEntradas() {
    // The conveyor this station connects to; its messages are trimmed.
    m_entradaEsteiraCliente = new TEntradaLinha(
        Linha.vRetornossClientAutomatizacao, EnquadradorEsteira(TProtocoloEsteira::Aplipack),
        [](const QByteArray& q) { return semControles(QString::fromLatin1(q)); }, 0, this);
    m_entradaEsteiraCliente->Aviso = [this](const QString& m) { Monitoragem(m); };
    m_entradaEsteiraCliente->acompanhar(ssClientAutomatizacao);
    TPortaEquipamentos::De(ssServerAutomatizacao)->Aviso = [this](const QString& m) { Monitoragem(m); };
    // A reader that sent noise without its suffix does not glue it to the next reading.
    DataPacketLeitor->setLimiteSilencioMs(TEntradaLinha::kSilencioMs);
    connect(DataPacketLeitor, &TComDataPacket::OnDescartado, this, [this](const QString& t) {
        Monitoragem(QStringLiteral("Leitura incompleta do leitor descartada: ") + t);
    });
    // Until the reading thread sets the scale's characters, each read is passed on as it came.
    ConfigurarSeparadorBalanca(m_separadorBalancaRede, 0, 0);
    // A reading cut off when the previous connection ended would otherwise be joined to the first
    // bytes of the new one.
    connect(ssClientBalanca, &QTcpSocket::connected, this, [this] { m_separadorBalancaRede.limpar(); });
}

// Each client of the server socket has its own framer, so the bytes of two machines never mix.
TEntradaLinha* TF_ProducaoAutomatizada::entradaCliente(QTcpSocket* cliente) {
    // The framer is kept as a direct child of its socket, so no separate table is needed and it is
    // deleted with the socket. Asking again for the same client gives the same object, with the
    // bytes it has already gathered.
    auto* entrada = cliente->findChild<TEntradaLinha*>(QString(), Qt::FindDirectChildrenOnly);
    if (entrada) return entrada;
    // Their messages are kept as received, framing aside.
    entrada = new TEntradaLinha(
        Linha.vRetornossServerAutomatizacao, EnquadradorEsteira(TProtocoloEsteira::Torfresma),
        [](const QByteArray& q) { return QString::fromLatin1(q); }, ++m_ultimaConexaoEsteira, cliente);
    entrada->Aviso = [this](const QString& m) { Monitoragem(m); };
    entrada->Malformada = [](const QString& m) { return linha::MensagemMalformada(m); };
    // Takes back the address that equipamentoConectado stored under the same connection number.
    entrada->Encerrada = [this](int conexao) { m_enderecoConexaoEsteira.remove(conexao); };
    entrada->acompanhar(cliente);
    connect(entrada, &TEntradaLinha::recebida, PainelOperador, &TPainelOperador::EsteiraRecebeu);
    return entrada;
}

namespace {
// The status text is compared with this constant to tell whether the notice is on display. Writing
// and testing must use the same constant, or the earlier status would not come back.
const QString kStatusSemEquipamento = QStringLiteral("Equipamento desconectado - aguardando nova conexão...");
QString enderecoPar(const QTcpSocket* s) {
    return s->peerAddress().toString() + QLatin1Char(':') + QString::number(s->peerPort());
}
} // namespace

// Registers a new client and lifts the notice of missing equipment. Past 256 stored addresses,
// numbers more than 256 behind the latest are removed: with the latest at 300, those below 44 go.
void TF_ProducaoAutomatizada::equipamentoConectado(QTcpSocket* cliente) {
    // Its connection number exists from the start, so replies can tell it from earlier ones.
    m_enderecoConexaoEsteira.insert(entradaCliente(cliente)->conexao(), cliente->peerAddress());
    // Only recent connections can still owe a reply.
    if (m_enderecoConexaoEsteira.size() > 256)
        m_enderecoConexaoEsteira.removeIf(
            [this](const auto& it) { return it.key() < m_ultimaConexaoEsteira - 256; });
    AtivarKeepAlive(cliente);
    // Taken now and captured as text, because a socket reports its peer's address only while it is
    // connected.
    const QString endereco = enderecoPar(cliente);
    Monitoragem(QStringLiteral("Equipamento conectado: ") + endereco);
    PainelOperador->EsteiraConectada();
    // Brings back the status that the notice had covered, but only if the notice is still on
    // display; a status set since then stays.
    if (edtprogresso->text() == kStatusSemEquipamento) edtprogresso->setText(m_statusAntesSemEquipamento);
    connect(cliente, &QTcpSocket::disconnected, this,
            [this, endereco] { pa::guard(this, [&] { equipamentoDesconectado(endereco); }); });
}

void TF_ProducaoAutomatizada::equipamentoDesconectado(const QString& endereco) {
    // The window's own sockets close as it is destroyed: nothing of it may be touched then.
    if (m_fechando) return;
    Monitoragem(QStringLiteral("Equipamento desconectado: ") + endereco);
    // Outside a run the loss is only logged, as the status and the panel speak of the running
    // line.
    if (btnInicio->text() != QLatin1String("Parar")) return;
    // Clients of a QTcpServer are its children, and the one that just left stays among them until
    // its deferred deletion. Counting by state instead of presence leaves it out: two children,
    // one of them just closed, give 1.
    int restam = 0;
    for (QTcpSocket* c : ssServerAutomatizacao->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
        restam += c->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    PainelOperador->EsteiraDesconectada(restam);
    if (restam > 0) return;
    // If the notice is already showing it must not be saved as the earlier status, or the next
    // connection would restore the notice itself.
    if (edtprogresso->text() != kStatusSemEquipamento) m_statusAntesSemEquipamento = edtprogresso->text();
    edtprogresso->setText(kStatusSemEquipamento);
}

// Arms reconnection for the devices of the current run, chosen by supplier: Aplipack has one
// conveyor socket, Serial has a reader and a scale, and other suppliers get none. Everything armed
// before is disarmed first, so a call with no run going leaves nothing watched.
void TF_ProducaoAutomatizada::VigiarDispositivos() {
    // A previous run's devices are no longer this run's concern.
    for (TReconexao* r : findChildren<TReconexao*>())
        r->desarmar();
    if (!Linha.TemExecucao()) return;
    // The run is told by its completion, which outlives it (a later thread may take its address).
    const std::shared_ptr<pa::Completion> corrida = Linha.Corrida();
    // Builds the same callbacks for each device; only the step taken after its return differs.
    // corrida is captured by value, so the callbacks keep their run's completion alive for the
    // comparison in emUso.
    const auto avisos = [this, corrida](std::function<void()> restabelecido) {
        TReconexao::TAvisos a;
        a.monitor = [this](const QString& m) { Monitoragem(m); };
        a.status = [this] { return edtprogresso->text(); };
        a.definirStatus = [this](const QString& s) { edtprogresso->setText(s); };
        // A device matters only while all three tests hold. After a stop and a new start,
        // callbacks of the earlier run fail the first one even though the button says "Parar"
        // again.
        a.emUso = [this, corrida] {
            return Linha.Corrida() == corrida && !Linha.Parando() &&
                   btnInicio->text() == QLatin1String("Parar");
        };
        a.restabelecido = std::move(restabelecido);
        return a;
    };
    const TFornecedor esteira = Linha.FornecedorExecucao();
    if (esteira == TFornecedor::Aplipack) {
        TReconexao::De(ssClientAutomatizacao, QStringLiteral("servidor Aplipack"), avisos({}))->armar();
        return;
    }
    if (esteira != TFornecedor::Serial) return;
    // A port that comes back starts with an empty splitter: half a packet from before the loss
    // would spoil the first one after it.
    const auto religar = [](TComDataPacket* pacote, QSerialPort* porta) {
        // QPointer turns null when its object is deleted, so a late call does nothing. The
        // splitter is attached again only if it still serves this same port.
        return [pacote = QPointer<TComDataPacket>(pacote), porta = QPointer<QSerialPort>(porta)] {
            if (pacote && porta && pacote->ComPort() == porta) pacote->setComPort(porta);
        };
    };
    const TDispositivosExecucao d = Linha.DispositivosExecucao();
    if (d.leitor)
        TReconexao::De(d.leitor, QStringLiteral("leitor"), avisos(religar(DataPacketLeitor, d.leitor)))
            ->armar();
    // The serial scale is looked at first, and only without one is the network socket watched. A
    // socket has no packet splitter to attach again, so its separator is cleared instead.
    if (d.balancaSerial)
        TReconexao::De(d.balancaSerial, QStringLiteral("balança"),
                       avisos(religar(DataPacketBalanca, d.balancaSerial)))
            ->armar();
    else if (d.balancaRede && ssClientBalanca)
        TReconexao::De(ssClientBalanca, QStringLiteral("balança"),
                       avisos([this] { m_separadorBalancaRede.limpar(); }))
            ->armar();
}

// Socket errors raise nothing and show nothing: the reading thread notices the silence.
void TF_ProducaoAutomatizada::ssClientBalancaError() {
    qCDebug(lcEstacao) << "scale socket:" << ssClientBalanca->errorString();
}
void TF_ProducaoAutomatizada::ssClientAutomatizacaoError() {
    qCDebug(lcEstacao) << "conveyor socket:" << ssClientAutomatizacao->errorString();
}
// Cannot tell which client failed, because g drops the signal's arguments; the address of a
// machine that leaves is logged by equipamentoDesconectado.
void TF_ProducaoAutomatizada::ssServerAutomatizacaoClientError() {
    qCDebug(lcEstacao) << "conveyor client socket error";
}
