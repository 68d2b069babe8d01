// The stand-in CAD host's interface, shared with the modules it loads:
// result buffers, statuses, the function table handed to a module at load
// (QdHostFuncs), the module entry points and the host's object classes.
// Host text is ASCII; every other character is written \U+XXXX.
#ifndef QDHOST_H
#define QDHOST_H

#include <cstddef>
#include <cstdint>

extern "C" {

// One element of a result-buffer chain (natural 64-bit layout). Strings and
// binaries of a chain are host text memory and freed with the chain.
typedef struct QdResBuf {
  struct QdResBuf* next;
  int16_t type;
  union {
    double real;
    double point[3];
    int16_t sval;
    int32_t lval;
    char* str;
    int32_t name[2];
    struct {
      int16_t len;
      char* data;
    } bin;
  } v;
} QdResBuf;

}  // extern "C"

// Element types.
enum : int16_t {
  kQdRtNone = 5000,
  kQdRtReal = 5001,
  kQdRtPoint = 5002,
  kQdRtShort = 5003,
  kQdRtString = 5005,
  kQdRtEntityName = 5006,
  kQdRtSelection = 5007,
  kQdRt3dPoint = 5009,
  kQdRtLong = 5010,
  kQdRtEmpty = 5014,
  kQdRtListBegin = 5016,
  kQdRtListEnd = 5017,
  kQdRtNil = 5019,
  kQdRtT = 5021,
  kQdRtResult = 5100,
  // Extended-data codes.
  kQdXdStart = -3,
  kQdXdString = 1000,
  kQdXdApp = 1001,
  kQdXdControl = 1002,
  kQdXdBinary = 1004,
  kQdXdPoint = 1010,
  kQdXdReal = 1040,
  kQdXdShort = 1070,
  kQdXdLong = 1071,
};

// Which member of the element's value a type uses.
enum class QdValueKind { kNone, kReal, kPoint, kShort, kLong, kString, kName, kBinary };
QdValueKind QdValueKindOf(int16_t type);

// Statuses of the function-table calls.
enum : int32_t {
  kQdNormal = 5100,
  kQdNone = 5000,
  kQdError = -5001,
  kQdCancelled = -5002,
  kQdRejected = -5003,
  kQdFailure = -5004,
  kQdKeywordTyped = -5005,
};

// Statuses of the object calls.
enum QdStatus : int32_t {
  kQdOk = 0,
  kQdNoSuchId = 3,
  kQdKeyNotFound = 22,
  kQdDuplicateKey = 26,
  kQdAppNotRegistered = 30,
  kQdBadExtendedData = 31,
  kQdExtendedDataTooBig = 32,
  kQdNotAnEntity = 48,
  kQdOpenForWrite = 80,
  kQdOpenForNotify = 82,
  kQdOpenForRead = 83,
  kQdTooManyReaders = 84,
  kQdWasErased = 85,
  kQdLockedLayer = 87,
  kQdReadOnlyDatabase = 92,
};

// Open modes.
enum QdOpenMode : int32_t { kQdForRead = 0, kQdForWrite = 1, kQdForNotify = 2 };

// The most extended data one object carries, in bytes as QdXdataSize counts.
constexpr int kQdMaxExtendedData = 16383;
// The longest 1004 binary item.
constexpr int kQdMaxBinaryItem = 127;

class QdDbObject;
class QdDbDatabase;

// The host's function table, handed to a module before message 1. Every
// call takes null pointers and then fails (kQdError or a status) or does
// nothing. Texts are host text.
struct QdHostFuncs {
  // Output.
  int32_t (*print)(const char* text);
  int32_t (*showAlert)(const char* text, const char* title);
  // %s %d %i %u %ld %x %X %c %f %e %g %% with flags, width and precision,
  // in the C locale; %n and any other conversion print as written.
  int32_t (*printFormatted)(const char* format, ...);
  int32_t (*reportFailure)(const char* text);
  int32_t (*printFatal)(const char* text);

  // Names. checkSymbolName: 1-255 bytes, no control characters and none of
  // <>/\":;?*|,=` (strict names: no leading digit either). matchPattern:
  // * ? [...] and , alternatives, case ignored. An escape \U+XXXX counts as
  // one ordinary character in both. Answer kQdNormal or kQdError.
  int32_t (*checkSymbolName)(const char* text, int32_t flag);
  int32_t (*matchPattern)(const char* text, const char* pattern);

  // Result buffers. newElement: a zeroed element of the type, or null.
  // releaseChain frees every element with its strings and binaries.
  // buildChain(type, value, ..., 0): reals as double, points as const
  // double*, shorts and longs as int, strings as const char* (copied),
  // names as const int32_t*, binaries as (int length, const void* data);
  // list brackets, T, nil, none and -3 take no value. Null on a bad type
  // or a failed allocation (nothing is left allocated).
  QdResBuf* (*newElement)(int16_t type);
  int32_t (*releaseChain)(QdResBuf* chain);
  QdResBuf* (*buildChain)(int32_t type, ...);

  // Memory families: table blocks, element texts and binaries, module
  // objects. A free of a block of another family or of no live block is
  // reported and leaves memory as it was.
  void* (*tableAlloc)(size_t size);
  void* (*tableAllocZeroed)(size_t count, size_t size);
  void* (*tableRealloc)(void* block, size_t size);
  void (*tableFree)(void* block);
  char* (*textAlloc)(size_t size);
  void (*textFree)(void* block);
  void* (*objectAlloc)(size_t size);
  void (*objectFree)(void* block);

  // Status texts ("unknown status N" for others).
  const char* (*statusText)(int32_t status);

};

// Size in bytes that extended data counts against kQdMaxExtendedData.
int QdXdataItemSize(const QdResBuf* item);

extern "C" {
// Exported by a module: the table before message 1, then every message.
typedef void (*QdSetPtpFn)(const QdHostFuncs*);
typedef int32_t (*QdEntryFn)(int32_t msg, void* arg);
}

// Module messages.
enum : int32_t {
  kQdMsgLoad = 1,
  kQdMsgUnload = 2,
  kQdMsgDrawingLoaded = 3,
  kQdMsgDrawingClosing = 4,
  kQdMsgInvoke = 5,
  kQdMsgDrawingSaved = 6,
};

// The host's own function table (for the host's programs and tests).
const QdHostFuncs* QdHostTable();

#endif  // QDHOST_H
