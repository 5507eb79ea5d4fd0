// The PLC link of "Asuan" lines: the OPC client library and the reading thread's steps on it.
#include "U_ProducaoAutomatizada_OPC.h"

#include "P_Dialogs.h"
#include "P_Exception.h"
#include "P_Settings.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_ThreadLeitura.h"
#include "WTClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>

Q_LOGGING_CATEGORY(lcOpc, "pa.station.opc")

struct TLigacaoOPC::Entradas {
    // Entry points of the client library, null until Carregar resolves them. A table is kept in
    // m_e only once it is complete, so code that has passed exigir() can call through these
    // pointers without testing each one.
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
    // Taking the lock makes the destructor wait for a library call still running on another
    // thread. The table goes before the library because its pointers lead into the code that
    // unload() removes.
    QMutexLocker l(&m_mutex);
    m_e.reset();
    if (m_biblioteca.isLoaded()) m_biblioteca.unload();
}

QString TLigacaoOPC::ArquivoBiblioteca() {
    // A configured path is returned as it stands; whether the file exists is tested by Carregar.
    const QString configurado = pa::setting(QLatin1String(pa::settings::kOpcLibrary)).toString();
    if (!configurado.isEmpty()) return configurado;
    // applicationDirPath() needs a QCoreApplication object, so without one the folder comes from
    // pa::hostProgramDir().
    const QString pasta =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : pa::hostProgramDir();
    return QDir(pasta).filePath(QStringLiteral("libWTClient.so"));
}

// Loads all or nothing: the pointers go into a local table that is moved to m_e after the last
// name is resolved. An exception on the way leaves m_e as it was, so Carregada() does not report a
// half-filled table.
void TLigacaoOPC::Carregar(const QString& arquivo) {
    QMutexLocker l(&m_mutex);
    if (!QFileInfo::exists(arquivo))
        throw pa::Exception(QStringLiteral("Ocorreu uma falha na carga da biblioteca dinâmica \"") + arquivo +
                            QStringLiteral("\"!"));
    m_biblioteca.setFileName(arquivo);
    if (!m_biblioteca.load()) throw pa::Exception(m_biblioteca.errorString());
    auto e = std::make_unique<Entradas>();
    // Fills one pointer and throws at the first name the library lacks. destino is a reference to
    // the pointer, so the reference is stripped from its type to get the function pointer type the
    // cast needs.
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

// Takes no lock itself: the callers hold m_mutex from this test to the end of their library call,
// so the table cannot go away in between.
void TLigacaoOPC::exigir() const {
    if (!m_e) throw pa::Exception(QStringLiteral("Biblioteca OPC não carregada"));
}

// Turns text into one byte per character for the library, at most 100 of them. The low byte of
// each UTF-16 unit is kept: "ç" (U+00E7) becomes E7, as in Latin-1, while a character above U+00FF
// loses its high byte, so U+20AC becomes AC.
QByteArray TLigacaoOPC::TextoBiblioteca(const QString& texto) {
    QByteArray r;
    const QString t = texto.left(100);
    r.reserve(t.size() + 1);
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
    // The library takes rate and deadband by address. These copies keep whatever it may write
    // there away from the caller.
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
    // The buffer is zeroed and one byte longer than the length passed, so a name of 100 characters
    // still ends in a zero and a call that writes nothing gives an empty name.
    char nome[101] = {};
    m_e->getItemName(conexao, indice, nome, 100);
    return QByteArray(nome);
}

int TLigacaoOPC::AddOPCItem(int conexao, int grupo, const QByteArray& nome) {
    QMutexLocker l(&m_mutex);
    exigir();
    return m_e->addItem(conexao, grupo, nome.constData());
}

// Reads one item and gives its value as text, whatever its type in the PLC: integers, doubles and
// strings are converted, any other type gives an empty text. On a failed read it throws before
// touching *qualidade and *quando; both pointers may be null.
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
        // Fifteen significant digits give back the decimal value without binary noise: 0.1 becomes
        // "0.1", not "0.10000000000000001".
        texto = QString::number(v.u.dblVal, 'g', 15);
        break;
    case WT_VT_BSTR:
        texto = v.u.bstrVal ? QString::fromUtf16(reinterpret_cast<const char16_t*>(v.u.bstrVal)) : QString();
        break;
    default:
        break;
    }
    // Released after the text has been copied out of it and before the result is tested, so a
    // failed read frees the variant too.
    WTVariantClear(&v);
    // A PLC that cannot be read is a failure of the read, never an old value taken for a new one.
    if (r != WT_OK) throw pa::Exception(QStringLiteral("Leitura OPC falhou (%1)").arg(r));
    if (qualidade) *qualidade = q;
    double data = 0;
    m_e->convertTime(&carimbo, &data);
    if (quando) *quando = data;
    return texto;
}

// Sends the value as a string variant. Unlike a read, a write the library refuses is logged and
// not thrown; a library that is not loaded still throws, through exigir().
void TLigacaoOPC::WriteOPCItem(int conexao, int grupo, int item, const QString& valor) {
    QMutexLocker l(&m_mutex);
    exigir();
    std::u16string texto = valor.toStdU16String();
    WTVariant v;
    WTVariantInit(&v);
    v.vt = WT_VT_BSTR;
    // The variant borrows the buffer of texto, which has to live until the call returns. It does
    // not own that memory, hence no WTVariantClear here.
    v.u.bstrVal = reinterpret_cast<uint16_t*>(texto.data());
    const int32_t r = m_e->write(conexao, grupo, item, &v, 0);
    if (r != WT_OK) qCWarning(lcOpc) << "OPC write of item" << item << "failed:" << r;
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

// Lets a caller hold the link over several calls as one step. The mutex is recursive, so the
// methods above can lock it again on the same thread.
QRecursiveMutex& TLigacaoOPC::Trava() {
    return m_mutex;
}

// ---------------------------------------------------------------------------------------------
// The reading thread's PLC steps.

void TThreadLeitura::PrepararOPC() {
    // The last index, not a count: the loop below includes it, so the items are TagRead[0] to
    // TagRead[31], 32 in all.
    QtdeTagLeitura = 31;
    m_opc = std::make_unique<TLigacaoOPC>();
    // A failure here is recorded and not rethrown: the steps below still run, and
    // m_falhaPreparacao remains as the mark that the set-up failed.
    try {
        m_opc->Carregar(TLigacaoOPC::ArquivoBiblioteca());
        pa::TQuery& q = m_form->Q_ParametrosPLC;
        q.Close();
        q.ParamByName(QStringLiteral("codigo_empresa")).setAsFloat(m_empresaSelecionada);
        q.ParamByName(QStringLiteral("estacao")).setAsString(NomeEstacaoForm);
        q.Open();
        if (q.IsEmpty()) throw pa::Exception(QStringLiteral("Parâmetros do PLC não encontrados"));
        TagServer = q.FieldByName(QStringLiteral("PLC_TAG_SERVER")).AsString();
        TagIdent = q.FieldByName(QStringLiteral("PLC_TAG_IDENTIFICADOR")).AsString();
        TagRead = q.FieldByName(QStringLiteral("PLC_TAG_READ_ITEM1")).AsString();
        TagWrite = q.FieldByName(QStringLiteral("PLC_TAG_WRITE_ITEM1")).AsString();
    } catch (const std::exception& e) {
        qCWarning(lcOpc) << "PLC link set-up:" << e.what();
        vERRO = TextoErro(QStringLiteral("ERROR_9994"));
        m_form->vErroThread = true;
        m_falhaPreparacao = true;
        RegistrarErroPreparacao(m_idLinhaSelecionada);
    }
    ConectaServidorOPC(TagServer);
    // Rows 98 and 99 lie apart from the read items' rows 0 to 31, so the write and identifier tags
    // cannot collide with them.
    AdicionaItemOPC(TagWrite, 98);
    AdicionaItemOPC(TagIdent, 99);
    try {
        for (int i = 0; i <= QtdeTagLeitura; ++i)
            AdicionaItemOPC(TagRead + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'), i);
    } catch (const std::exception& e) {
        qCWarning(lcOpc) << "PLC read items:" << e.what();
        vERRO = TextoErro(QStringLiteral("ERROR_9993"));
        m_form->vErroThread = true;
        m_falhaPreparacao = true;
        RegistrarErroPreparacao(m_idLinhaSelecionada);
    }
}

void TThreadLeitura::ConectaServidorOPC(const QString& server) {
    if (m_fornecedor != TFornecedor::Asuan) return;
    try {
        // Held over connection, group and item list, so no other thread uses the link while it is
        // half set up.
        QMutexLocker l(&m_opc->Trava());
        const QByteArray mysvrname = TLigacaoOPC::TextoBiblioteca(server);
        myenablebuf = true;
        mybuffer = 100;
        myrate = 0;
        mydeadband = 0;
        myconnectionhandle = m_opc->ConnectOPC(QByteArray(), mysvrname, myenablebuf);
        // -1 means no connection; writing, reading and disconnecting test for the same value.
        if (myconnectionhandle != -1) {
            mygrouphandle = m_opc->AddOPCGroup(myconnectionhandle, QByteArray(), myrate, mydeadband);
            const int n = qMin(m_opc->NumberOfOPCItems(myconnectionhandle), 100);
            myitemlist.clear();
            for (int i = 1; i <= n; ++i)
                myitemlist << QString::fromLatin1(m_opc->GetOPCItemName(myconnectionhandle, i - 1));
        }
        // Released before the message is shown, so a thread that needs the link does not wait for
        // the operator's answer.
        l.unlock();
        if (myconnectionhandle == -1) {
            pa::messageBox(QMessageBox::Warning, pa::kTituloAdvertencia,
                           TextoErro(QStringLiteral("ERROR_9995")));
            m_form->ControlaProcesso(false);
            // Thrown for the handler just below, which sets the error text and the failure flags
            // for this case as for the others.
            throw pa::Exception(QStringLiteral("connection refused"));
        }
    } catch (const std::exception& e) {
        qCWarning(lcOpc) << "PLC connection:" << e.what();
        vERRO = TextoErro(QStringLiteral("ERROR_9995"));
        Monitorar(vERRO);
        m_form->vErroThread = true;
        m_falhaPreparacao = true;
    }
}

void TThreadLeitura::AdicionaItemOPC(const QString& name, int N) {
    if (m_fornecedor != TFornecedor::Asuan) return;
    try {
        QMutexLocker l(&m_opc->Trava());
        // The slot is taken even when the add fails. Counting from 0, PrepararOPC puts the write
        // tag in slot 0, the identifier in slot 1 and TagRead[i] in slot i + 2, so TagRead[31]
        // sits at [31][33].
        const int k = ++mynumselecteditems;
        const int h =
            m_opc->AddOPCItem(myconnectionhandle, mygrouphandle, TLigacaoOPC::TextoBiblioteca(name));
        if ((N >= 0 && N <= 31) || N == 98 || N == 99) {
            // Slots run from 0 to 100; an item past the last one gets no place in the table.
            if (k - 1 < 101) myitemhandle[size_t(N)][size_t(k - 1)] = h;
        }
        // The library answers 0 for an item it could not add.
        if (h <= 0) throw pa::Exception(QStringLiteral("Item OPC não adicionado: ") + name);
    } catch (const std::exception& e) {
        qCWarning(lcOpc) << "PLC item" << name << ":" << e.what();
        vERRO = TextoErro(QStringLiteral("ERROR_9996"));
        m_form->vErroThread = true;
        m_falhaPreparacao = true;
        // The row belongs to the line being started, so its grid shows it.
        RegistrarErroPreparacao(vLinhaProducao != 0 ? vLinhaProducao : m_idLinhaSelecionada);
    }
}

// Writes a value to the item added under N, which must be a number AdicionaItemOPC stores handles
// for. With no link the call does nothing, and a failure is logged without reaching the caller.
void TThreadLeitura::EscreveItemOPC(int N, const QString& valor) {
    if (m_fornecedor != TFornecedor::Asuan || !m_opc) return;
    try {
        QMutexLocker l(&m_opc->Trava());
        if (myconnectionhandle == -1 || !m_opc->Carregada()) return;
        // Only the slot where the item was added holds its handle.
        for (int i = 0; i < mynumselecteditems && i < 101; ++i) {
            const int h = myitemhandle[size_t(N)][size_t(i)];
            if (h != 0) m_opc->WriteOPCItem(myconnectionhandle, mygrouphandle, h, valor);
        }
    } catch (const std::exception& e) {
        qCWarning(lcOpc) << "PLC write of tag" << N << ":" << e.what();
    }
}

// Reads the item added under N, which must be a row of the handle table. Unlike EscreveItemOPC it
// throws when there is no link or the read fails, so the caller cannot go on with a value it did
// not get.
QString TThreadLeitura::LeItemOPC(int N) {
    if (!m_opc) throw pa::Exception(QStringLiteral("Biblioteca OPC não carregada"));
    QMutexLocker l(&m_opc->Trava());
    if (myconnectionhandle == -1) throw pa::Exception(QStringLiteral("PLC não conectado"));
    for (int i = 0; i < mynumselecteditems && i < 101; ++i) {
        const int h = myitemhandle[size_t(N)][size_t(i)];
        // A handle of 0 leaves the value as it was.
        if (h == 0) continue;
        myitemdata[size_t(N)] =
            m_opc->ReadOPCItem(myconnectionhandle, mygrouphandle, h, &myquality, &mytimestamp);
    }
    return myitemdata[size_t(N)];
}

void TThreadLeitura::DesconectarOPC() {
    if (!m_opc) return;
    QMutexLocker l(&m_opc->Trava());
    // A second call ends here, since the first one leaves the handle at -1.
    if (myconnectionhandle == -1) return;
    try {
        // Every added item by its own handle, then the group, then the connection.
        for (int slot = 0; slot < mynumselecteditems && slot < 101; ++slot)
            for (auto& handles : myitemhandle)
                if (handles[size_t(slot)] != 0) {
                    m_opc->RemoveOPCItem(myconnectionhandle, mygrouphandle, handles[size_t(slot)]);
                    // Cleared so that a later connection does not find a handle of this one in the
                    // slot.
                    handles[size_t(slot)] = 0;
                }
        m_opc->RemoveOPCGroup(myconnectionhandle, mygrouphandle);
        m_opc->DisconnectOPC(myconnectionhandle);
    } catch (const std::exception& e) {
        qCWarning(lcOpc) << "PLC disconnection:" << e.what();
    }
    // Reset even when a removal failed: the next set-up fills the table from slot 0 again and the
    // link counts as closed.
    mynumselecteditems = 0;
    myconnectionhandle = -1;
}
