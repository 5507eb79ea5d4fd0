// The OPC client library of "Asuan" lines, loaded at run time, and the one lock of its calls.
#include "U_LigacaoOPC.h"

#include "P_Exception.h"
#include "P_Settings.h"
#include "WTClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

// Forwards calls to a C client library loaded at run time, using a table of function pointers that
// sits behind one recursive mutex. Carregar has to succeed first, because each forwarding call
// takes the lock and then throws through exigir while no table exists. Handles flow forward: the
// one from ConnectOPC goes into AddOPCGroup, and both go into AddOPCItem, reads and writes.
// Failures surface differently: a failed read throws, a failed write is only logged, and connect
// and add calls hand back the library's own result.
Q_LOGGING_CATEGORY(lcLigacaoOpc, "pa.station.opc.biblioteca")

struct TLigacaoOPC::Entradas {
    // The pointers are null only while Carregar is filling the table; once stored in m_e, all
    // eleven are set.
    WTConnectOPC connect = nullptr;
    WTAddOPCGroup addGroup = nullptr;
    WTNumberOfOPCItems numberOfItems = nullptr;
    WTGetOPCItemName getItemName = nullptr;
    WTAddOPCItem addItem = nullptr;
    WTReadOPCItem read = nullptr;
    WTConvertFileTimeToVBDate convertTime = nullptr;
    WTWriteOPCItem write = nullptr;
    WTRemoveOPCItem removeItem = nullptr;
    WTRemoveOPCGroup removeGroup = nullptr;
    WTDisconnectOPC disconnect = nullptr;
};

TLigacaoOPC::TLigacaoOPC() = default;

TLigacaoOPC::~TLigacaoOPC() {
    QMutexLocker l(&m_mutex);
    // The table goes first because its pointers lead into code that the unload removes.
    m_e.reset();
    // Tests the library rather than m_e, since a load that failed on a missing entry leaves the
    // library loaded without a table.
    if (m_biblioteca.isLoaded()) m_biblioteca.unload();
}

QString TLigacaoOPC::ArquivoBiblioteca() {
    const QString configurado = pa::setting(QLatin1String(pa::settings::kOpcLibrary)).toString();
    if (!configurado.isEmpty()) return configurado;
    const QString pasta =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : pa::hostProgramDir();
    return QDir(pasta).filePath(QStringLiteral("libWTClient.so"));
}

void TLigacaoOPC::Carregar(const QString& arquivo) {
    QMutexLocker l(&m_mutex);
    if (!QFileInfo::exists(arquivo))
        throw pa::Exception(QStringLiteral("Ocorreu uma falha na carga da biblioteca dinâmica \"") + arquivo +
                            QStringLiteral("\"!"));
    m_biblioteca.setFileName(arquivo);
    if (!m_biblioteca.load()) throw pa::Exception(m_biblioteca.errorString());
    auto e = std::make_unique<Entradas>();
    // The cast takes its function type from the destination field, so a field must be paired with
    // the right export name; the compiler cannot check that. A missing name throws before m_e is
    // assigned, so no half-filled table is ever published.
    const auto resolver = [&](auto& destino, const char* nome) {
        destino = reinterpret_cast<std::remove_reference_t<decltype(destino)>>(m_biblioteca.resolve(nome));
        if (!destino) throw pa::Exception(m_biblioteca.errorString());
    };
    resolver(e->connect, "ConnectOPC");
    resolver(e->addGroup, "AddOPCGroup");
    resolver(e->numberOfItems, "NumberOfOPCItems");
    resolver(e->getItemName, "GetOPCItemName");
    resolver(e->addItem, "AddOPCItem");
    resolver(e->read, "ReadOPCItem");
    resolver(e->convertTime, "ConvertFileTimeToVBDate");
    resolver(e->write, "WriteOPCItem");
    resolver(e->removeItem, "RemoveOPCItem");
    resolver(e->removeGroup, "RemoveOPCGroup");
    resolver(e->disconnect, "DisconnectOPC");
    m_e = std::move(e);
}

bool TLigacaoOPC::Carregada() const {
    QMutexLocker l(&m_mutex);
    return bool(m_e);
}

// Takes no lock itself: callers must already hold m_mutex, so the table cannot change between this
// check and its use.
void TLigacaoOPC::exigir() const {
    if (!m_e) throw pa::Exception(QStringLiteral("Biblioteca OPC não carregada"));
}

QByteArray TLigacaoOPC::TextoBiblioteca(const QString& texto) {
    QByteArray r;
    const QString t = texto.left(100);
    r.reserve(t.size() + 1);
    // Keeps the low byte only: U+00E7 becomes 0xE7, but U+20AC becomes 0xAC, a different
    // character.
    for (const QChar c : t)
        r.append(char(c.unicode() & 0xFF));
    return r;
}

int TLigacaoOPC::ConnectOPC(const QByteArray& maquina, const QByteArray& servidor, bool buffer) {
    QMutexLocker l(&m_mutex);
    exigir();
    return m_e->connect(maquina.constData(), servidor.constData(), buffer ? -1 : 0);
}

int TLigacaoOPC::AddOPCGroup(int conexao, const QByteArray& grupo, int taxa, float banda) {
    QMutexLocker l(&m_mutex);
    exigir();
    // The entry takes pointers and may write the granted rate back, so it gets local copies; the
    // caller never learns that rate.
    int32_t t = taxa;
    float b = banda;
    return m_e->addGroup(conexao, grupo.constData(), &t, &b);
}

int TLigacaoOPC::NumberOfOPCItems(int conexao) {
    QMutexLocker l(&m_mutex);
    exigir();
    return m_e->numberOfItems(conexao);
}

QByteArray TLigacaoOPC::GetOPCItemName(int conexao, int indice) {
    QMutexLocker l(&m_mutex);
    exigir();
    // Zero-filled and its result code ignored, so a failed lookup yields an empty name.
    char nome[101] = {};
    m_e->getItemName(conexao, indice, nome, 100);
    return QByteArray(nome);
}

int TLigacaoOPC::AddOPCItem(int conexao, int grupo, const QByteArray& nome) {
    QMutexLocker l(&m_mutex);
    exigir();
    return m_e->addItem(conexao, grupo, nome.constData());
}

QString TLigacaoOPC::ReadOPCItem(int conexao, int grupo, int item, int* qualidade, double* quando) {
    QMutexLocker l(&m_mutex);
    exigir();
    WTVariant v;
    WTVariantInit(&v);
    WTFileTime carimbo = 0;
    int32_t q = 0;
    const int32_t r = m_e->read(conexao, grupo, item, &v, &carimbo, &q);
    QString texto;
    switch (v.vt) {
    case WT_VT_I4:
        texto = QString::number(v.u.lVal);
        break;
    case WT_VT_R8:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives "0.3", not
        // "0.30000000000000004".
        texto = QString::number(v.u.dblVal, 'g', 15);
        break;
    case WT_VT_BSTR:
        texto = v.u.bstrVal ? QString::fromUtf16(reinterpret_cast<const char16_t*>(v.u.bstrVal)) : QString();
        break;
    default:
        break;
    }
    // Runs before the throw so that a text is freed on both paths; fromUtf16 has already copied
    // it.
    WTVariantClear(&v);
    // A PLC that cannot be read is a failure of the read, never an old value taken for a new one.
    if (r != WT_OK) throw pa::Exception(QStringLiteral("Leitura OPC falhou (%1)").arg(r));
    // Quality is passed on, not judged, so the caller must check it. After a failed read neither
    // output is touched.
    if (qualidade) *qualidade = q;
    double data = 0;
    m_e->convertTime(&carimbo, &data);
    if (quando) *quando = data;
    return texto;
}

void TLigacaoOPC::WriteOPCItem(int conexao, int grupo, int item, const QString& valor) {
    QMutexLocker l(&m_mutex);
    exigir();
    std::u16string texto = valor.toStdU16String();
    WTVariant v;
    WTVariantInit(&v);
    v.vt = WT_VT_BSTR;
    // Borrows the buffer of texto, which must outlive the call. WTVariantClear must not be used
    // here, as it would free memory that malloc did not allocate.
    v.u.bstrVal = reinterpret_cast<uint16_t*>(texto.data());
    const int32_t r = m_e->write(conexao, grupo, item, &v, 0);
    if (r != WT_OK) qCWarning(lcLigacaoOpc) << "OPC write of item" << item << "failed:" << r;
}

void TLigacaoOPC::RemoveOPCItem(int conexao, int grupo, int item) {
    QMutexLocker l(&m_mutex);
    exigir();
    m_e->removeItem(conexao, grupo, item);
}

void TLigacaoOPC::RemoveOPCGroup(int conexao, int grupo) {
    QMutexLocker l(&m_mutex);
    exigir();
    m_e->removeGroup(conexao, grupo);
}

void TLigacaoOPC::DisconnectOPC(int conexao) {
    QMutexLocker l(&m_mutex);
    exigir();
    m_e->disconnect(conexao);
}

// Being recursive, the mutex lets a thread that holds it call the methods above without
// deadlocking.
QRecursiveMutex& TLigacaoOPC::Trava() {
    return m_mutex;
}
