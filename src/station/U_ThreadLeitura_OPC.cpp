// The reading thread's PLC steps on "Asuan" lines: the link's set-up, its tags and its end.
#include "P_Exception.h"
#include "U_LigacaoOPC.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_ThreadLeitura.h"

#include <QLoggingCategory>

// PrepararOPC loads the library and the tag names, connects, then adds the items that LeItemOPC
// and EscreveItemOPC use until DesconectarOPC ends the link. Each item's handle sits in
// myitemhandle under its tag number and the slot given by the order of adding, with 0 meaning
// none. A connection handle of -1 means no link. From connection to disconnection, library calls
// run under the lock of m_opc. Failures while connecting or adding items are noted in vERRO and
// flags, not thrown.
Q_LOGGING_CATEGORY(lcOpc, "pa.station.opc")

void TThreadLeitura::PrepararOPC() {
    QtdeTagLeitura = 31;
    m_opc = std::make_unique<TLigacaoOPC>();
    try {
        m_opc->Carregar(TLigacaoOPC::ArquivoBiblioteca());
        pa::TQuery& q = Q_ParametrosPLC;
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
        m_linha.vErroThread = true;
        m_falhaPreparacao = true;
        RegistrarErroPreparacao(m_idLinhaSelecionada);
    }
    // The items need the connection and group handles, so the connection comes first. Numbers 98
    // and 99 keep the write tag and the identifier apart from the read tags 0 to 31.
    ConectaServidorOPC(TagServer);
    AdicionaItemOPC(TagWrite, 98);
    AdicionaItemOPC(TagIdent, 99);
    try {
        // The bound is inclusive: 31 gives 32 items, TagRead[0] to TagRead[31].
        for (int i = 0; i <= QtdeTagLeitura; ++i)
            AdicionaItemOPC(TagRead + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'), i);
    } catch (const std::exception& e) {
        qCWarning(lcOpc) << "PLC read items:" << e.what();
        vERRO = TextoErro(QStringLiteral("ERROR_9993"));
        m_linha.vErroThread = true;
        m_falhaPreparacao = true;
        RegistrarErroPreparacao(m_idLinhaSelecionada);
    }
}

void TThreadLeitura::ConectaServidorOPC(const QString& server) {
    if (m_fornecedor != TFornecedor::Asuan) return;
    try {
        QMutexLocker l(&m_opc->Trava());
        const QByteArray mysvrname = TLigacaoOPC::TextoBiblioteca(server);
        myenablebuf = true;
        mybuffer = 100;
        myrate = 0;
        mydeadband = 0;
        myconnectionhandle = m_opc->ConnectOPC(QByteArray(), mysvrname, myenablebuf);
        if (myconnectionhandle != -1) {
            mygrouphandle = m_opc->AddOPCGroup(myconnectionhandle, QByteArray(), myrate, mydeadband);
            const int n = qMin(m_opc->NumberOfOPCItems(myconnectionhandle), 100);
            myitemlist.clear();
            for (int i = 1; i <= n; ++i)
                myitemlist << QString::fromLatin1(m_opc->GetOPCItemName(myconnectionhandle, i - 1));
        }
        // Released before the window is told, so the warning does not hold up whoever waits for
        // the same lock to read, write or disconnect.
        l.unlock();
        if (myconnectionhandle == -1) {
            m_linha.Janela().Advertir(TextoErro(QStringLiteral("ERROR_9995")));
            m_linha.Janela().PararProcesso();
            // Caught just below, so a refused connection and a library error end in the same error
            // state.
            throw pa::Exception(QStringLiteral("connection refused"));
        }
    } catch (const std::exception& e) {
        qCWarning(lcOpc) << "PLC connection:" << e.what();
        vERRO = TextoErro(QStringLiteral("ERROR_9995"));
        Monitorar(vERRO);
        m_linha.vErroThread = true;
        m_falhaPreparacao = true;
    }
}

void TThreadLeitura::AdicionaItemOPC(const QString& name, int N) {
    if (m_fornecedor != TFornecedor::Asuan) return;
    try {
        QMutexLocker l(&m_opc->Trava());
        // The slot advances with each attempt, even a failed one, and is shared by all tags.
        // Counting from 0, the write tag takes slot 0, the identifier slot 1, read tag 0 slot 2
        // and read tag 31 slot 33.
        const int k = ++mynumselecteditems;
        const int h =
            m_opc->AddOPCItem(myconnectionhandle, mygrouphandle, TLigacaoOPC::TextoBiblioteca(name));
        if ((N >= 0 && N <= 31) || N == 98 || N == 99) {
            if (k - 1 < 101) myitemhandle[size_t(N)][size_t(k - 1)] = h;
        }
        // The library answers 0 for an item it could not add.
        if (h <= 0) throw pa::Exception(QStringLiteral("Item OPC não adicionado: ") + name);
    } catch (const std::exception& e) {
        qCWarning(lcOpc) << "PLC item" << name << ":" << e.what();
        vERRO = TextoErro(QStringLiteral("ERROR_9996"));
        m_linha.vErroThread = true;
        m_falhaPreparacao = true;
        // The row belongs to the line being started, so its grid shows it.
        RegistrarErroPreparacao(vLinhaProducao != 0 ? vLinhaProducao : m_idLinhaSelecionada);
    }
}

void TThreadLeitura::EscreveItemOPC(int N, const QString& valor) {
    if (m_fornecedor != TFornecedor::Asuan || !m_opc) return;
    try {
        QMutexLocker l(&m_opc->Trava());
        // Writing without a link does nothing and raises nothing; failed writes are only logged.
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

// Unlike the write, a read throws when there is no link, and LerAsuan handles that as a failed
// read. The value last read for the tag is kept in myitemdata and returned.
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
    // A link already ended or refused has nothing to remove, so a repeated call returns here.
    if (myconnectionhandle == -1) return;
    try {
        // Every added item by its own handle, then the group, then the connection.
        for (int slot = 0; slot < mynumselecteditems && slot < 101; ++slot)
            for (auto& handles : myitemhandle)
                if (handles[size_t(slot)] != 0) {
                    m_opc->RemoveOPCItem(myconnectionhandle, mygrouphandle, handles[size_t(slot)]);
                    // Cleared so that a later read or write cannot pick up a handle that is gone.
                    handles[size_t(slot)] = 0;
                }
        m_opc->RemoveOPCGroup(myconnectionhandle, mygrouphandle);
        m_opc->DisconnectOPC(myconnectionhandle);
    } catch (const std::exception& e) {
        qCWarning(lcOpc) << "PLC disconnection:" << e.what();
    }
    // Reached after a failed removal too, so the link counts as ended either way and the slots
    // start from 0 again.
    mynumselecteditems = 0;
    myconnectionhandle = -1;
}
