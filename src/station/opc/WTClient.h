#ifndef WTCLIENT_H
#define WTCLIENT_H
/*
 * WTClient: the OPC client library through which the station reaches the PLC of a line.
 *
 * Eleven entries, C linkage, exported under their plain names (ConnectOPC, AddOPCGroup, ...);
 * there is one calling convention on x86-64 Linux, so nothing is decorated. Handles are 32-bit
 * integers; texts are NUL-terminated single-byte strings. Every entry may be called from any
 * thread; calls on the same connection are serialised inside the library, and none blocks longer
 * than the library's time limit (PA_WTCLIENT_TIMEOUT_MS, default 2000 ms, per exchange).
 *
 * Where the PLC is: the server name given to ConnectOPC when it has the form "host:port"
 * ("[::1]:port" for IPv6); otherwise the environment variable PA_WTCLIENT_PLC ("host:port"),
 * and the server name is then only handed to the PLC, which may refuse a name it does not serve.
 * The machine name is not used (empty means the local machine).
 *
 * Results of the entries whose result the station ignores: WT_OK (0) or one of the negative
 * WT_E_* codes below. ConnectOPC gives -1 on failure; AddOPCGroup and AddOPCItem give 0 on
 * failure (valid handles start at 1).
 */
#include <stdint.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define WTCLIENT_CALL __stdcall
#else
#define WTCLIENT_CALL
#endif

#if defined(WTCLIENT_BUILD)
#define WTCLIENT_API __attribute__((visibility("default")))
#else
#define WTCLIENT_API
#endif

/* Result codes. */
#define WT_OK 0
#define WT_E_CONNECTION (-1) /* unknown or closed connection handle */
#define WT_E_GROUP (-2)      /* unknown group handle */
#define WT_E_ITEM (-3)       /* unknown item handle (0 included) */
#define WT_E_PLC (-4)        /* the PLC cannot be reached or did not answer in time */
#define WT_E_REFUSED (-5)    /* the PLC refused the request (unknown tag, value it cannot take) */
#define WT_E_ARGUMENT (-6)   /* a null pointer or a value the entry cannot use */

/* OPC quality of a read value. */
#define WT_QUALITY_BAD 0x00
#define WT_QUALITY_CONFIG_ERROR 0x04 /* the item is not (or no longer) known to the PLC */
#define WT_QUALITY_COMM_FAILURE 0x18 /* the PLC cannot be reached */
#define WT_QUALITY_GOOD 0xC0

/*
 * The value of an item: the layout of an OLE automation VARIANT (8 bytes of type and reserved
 * words, then the value). Kinds used: WT_VT_EMPTY (never written), WT_VT_I4 (integer),
 * WT_VT_R8 (number with a fraction), WT_VT_BSTR (text: a NUL-terminated UTF-16 string allocated
 * with malloc). A variant must start as WT_VT_EMPTY (WTVariantInit). ReadOPCItem clears the
 * variant it is given before filling it, freeing a text it held; its owner frees the last text
 * with WTVariantClear. WriteOPCItem only reads the variant.
 */
#define WT_VT_EMPTY 0
#define WT_VT_I4 3
#define WT_VT_R8 5
#define WT_VT_BSTR 8

typedef struct WTVariant {
    uint16_t vt;
    uint16_t reserved1;
    uint16_t reserved2;
    uint16_t reserved3;
    union {
        int32_t lVal;
        double dblVal;
        uint16_t* bstrVal;
        void* recordPair[2]; /* the size of the largest VARIANT member */
    } u;
} WTVariant;

static inline void WTVariantInit(WTVariant* v) {
    v->vt = WT_VT_EMPTY;
    v->reserved1 = v->reserved2 = v->reserved3 = 0;
    v->u.recordPair[0] = v->u.recordPair[1] = 0;
}

static inline void WTVariantClear(WTVariant* v) {
    if (v->vt == WT_VT_BSTR) free(v->u.bstrVal);
    WTVariantInit(v);
}

/* A file time: 100-nanosecond intervals since 1 January 1601, UTC. */
typedef uint64_t WTFileTime;

/* Opens a connection to the PLC. enableBuffering: -1 true, 0 false. Connection handle, -1 on
 * failure (no PLC address, PLC unreachable, server name refused). */
WTCLIENT_API int32_t WTCLIENT_CALL ConnectOPC(const char* machineName, const char* serverName,
                                              int32_t enableBuffering);

/* Adds a group to a connection. The update rate and deadband are read (and the rate the PLC
 * grants is written back). Group handle, 0 on failure. */
WTCLIENT_API int32_t WTCLIENT_CALL AddOPCGroup(int32_t connection, const char* groupName, int32_t* updateRate,
                                               float* deadband);

/* Number of items the PLC offers; a negative WT_E_* code on failure. */
WTCLIENT_API int32_t WTCLIENT_CALL NumberOfOPCItems(int32_t connection);

/* Copies the name of item `itemIndex` (from 0, in the order the PLC lists them) into `nameBuffer`,
 * at most bufferSize - 1 bytes and a NUL; an empty text on failure. WT_OK or a WT_E_* code. */
WTCLIENT_API int32_t WTCLIENT_CALL GetOPCItemName(int32_t connection, int32_t itemIndex, char* nameBuffer,
                                                  int32_t bufferSize);

/* Adds the item named `itemName` to a group. Item handle, 0 when the PLC has no such item or
 * cannot be reached. */
WTCLIENT_API int32_t WTCLIENT_CALL AddOPCItem(int32_t connection, int32_t group, const char* itemName);

/* Reads an item: fills the value, the time stamp of its last change and its quality. For an item
 * handle of 0 (or any unknown handle) nothing is filled and WT_E_ITEM is returned. When the PLC
 * cannot be reached the value is left unchanged, the quality is WT_QUALITY_COMM_FAILURE and
 * WT_E_PLC is returned. */
WTCLIENT_API int32_t WTCLIENT_CALL ReadOPCItem(int32_t connection, int32_t group, int32_t item,
                                               WTVariant* value, WTFileTime* timeStamp, int32_t* quality);

/* Converts a file time to an OLE automation date (days since 30 December 1899, local time). */
WTCLIENT_API int32_t WTCLIENT_CALL ConvertFileTimeToVBDate(const WTFileTime* fileTime, double* vbDate);

/* Writes an item (texts are written as texts). `reserved` must be 0. For an item handle of 0
 * nothing is written and WT_E_ITEM is returned. */
WTCLIENT_API int32_t WTCLIENT_CALL WriteOPCItem(int32_t connection, int32_t group, int32_t item,
                                                const WTVariant* value, int32_t reserved);

WTCLIENT_API int32_t WTCLIENT_CALL RemoveOPCItem(int32_t connection, int32_t group, int32_t item);
WTCLIENT_API int32_t WTCLIENT_CALL RemoveOPCGroup(int32_t connection, int32_t group);
/* Closes the connection; its groups and items go with it. */
WTCLIENT_API int32_t WTCLIENT_CALL DisconnectOPC(int32_t connection);

/* The entries' types, for a program that resolves them at run time. */
typedef int32_t(WTCLIENT_CALL* WTConnectOPC)(const char*, const char*, int32_t);
typedef int32_t(WTCLIENT_CALL* WTAddOPCGroup)(int32_t, const char*, int32_t*, float*);
typedef int32_t(WTCLIENT_CALL* WTNumberOfOPCItems)(int32_t);
typedef int32_t(WTCLIENT_CALL* WTGetOPCItemName)(int32_t, int32_t, char*, int32_t);
typedef int32_t(WTCLIENT_CALL* WTAddOPCItem)(int32_t, int32_t, const char*);
typedef int32_t(WTCLIENT_CALL* WTReadOPCItem)(int32_t, int32_t, int32_t, WTVariant*, WTFileTime*, int32_t*);
typedef int32_t(WTCLIENT_CALL* WTConvertFileTimeToVBDate)(const WTFileTime*, double*);
typedef int32_t(WTCLIENT_CALL* WTWriteOPCItem)(int32_t, int32_t, int32_t, const WTVariant*, int32_t);
typedef int32_t(WTCLIENT_CALL* WTRemoveOPCItem)(int32_t, int32_t, int32_t);
typedef int32_t(WTCLIENT_CALL* WTRemoveOPCGroup)(int32_t, int32_t);
typedef int32_t(WTCLIENT_CALL* WTDisconnectOPC)(int32_t);

#ifdef __cplusplus
}
#endif

#endif
