#pragma once
// The PLC's OPC client library, loaded at run time. Every call into it, from any thread, is made
// under one lock: the library is not known to be reentrant, and the user-interface thread's
// handshake writes must never overlap the reading thread's reads.
#include <QByteArray>
#include <QLibrary>
#include <QRecursiveMutex>
#include <QString>
#include <memory>

class TLigacaoOPC {
public:
    TLigacaoOPC();
    ~TLigacaoOPC();

    // The library file: the "Opc/Library" setting, or the host program's folder.
    static QString ArquivoBiblioteca();
    // Loads the library and resolves its entries. Throws pa::Exception with the text the station
    // records (missing file, or the system's reason).
    void Carregar(const QString& arquivo);
    bool Carregada() const;

    // The entries. Each throws pa::Exception when the library is not loaded. Texts are passed as
    // NUL-terminated single-byte strings of at most 100 characters.
    int ConnectOPC(const QByteArray& maquina, const QByteArray& servidor, bool buffer);
    int AddOPCGroup(int conexao, const QByteArray& grupo, int taxa, float banda);
    int NumberOfOPCItems(int conexao);
    QByteArray GetOPCItemName(int conexao, int indice);
    int AddOPCItem(int conexao, int grupo, const QByteArray& nome);
    // The item's value as text (empty for an empty value); `qualidade` and `quando` receive the
    // read's quality and time stamp.
    QString ReadOPCItem(int conexao, int grupo, int item, int* qualidade, double* quando);
    void WriteOPCItem(int conexao, int grupo, int item, const QString& valor);
    void RemoveOPCItem(int conexao, int grupo, int item);
    void RemoveOPCGroup(int conexao, int grupo);
    void DisconnectOPC(int conexao);

    // The 100-character single-byte form of a name (low byte of each character), as the library
    // takes it.
    static QByteArray TextoBiblioteca(const QString& texto);

    // The one lock of the link; the caller may hold it across several calls (the entries take it
    // too) to keep its own view of the link consistent.
    QRecursiveMutex& Trava();

private:
    struct Entradas;
    void exigir() const;

    mutable QRecursiveMutex m_mutex;
    QLibrary m_biblioteca;
    std::unique_ptr<Entradas> m_e;
};
