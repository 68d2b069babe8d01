// Result-buffer chains in host memory: elements in the table family,
// strings and binaries in text memory, all freed with the chain.
#include <cstdarg>
#include <cstring>

#include "host/core.h"

// Decides which member of `v` an element uses, and so what is read, copied and freed for it.
// Valueless types such as nil and unknown types both give kNone; KnownType tells those two apart.
QdValueKind QdValueKindOf(int16_t type) {
  switch (type) {
    case kQdRtReal:
    case kQdXdReal:
      return QdValueKind::kReal;
    case kQdRtPoint:
    case kQdRt3dPoint:
    case kQdXdPoint:
      return QdValueKind::kPoint;
    case kQdRtShort:
    case kQdXdShort:
      return QdValueKind::kShort;
    case kQdRtLong:
    case kQdXdLong:
      return QdValueKind::kLong;
    case kQdRtString:
    case kQdXdString:
    case kQdXdApp:
    case kQdXdControl:
      return QdValueKind::kString;
    case kQdRtEntityName:
    case kQdRtSelection:
      return QdValueKind::kName;
    case kQdXdBinary:
      return QdValueKind::kBinary;
    default:
      return QdValueKind::kNone;
  }
}

namespace {

bool KnownType(int32_t type) {
  switch (type) {
    case kQdRtNone:
    case kQdRtEmpty:
    case kQdRtListBegin:
    case kQdRtListEnd:
    case kQdRtNil:
    case kQdRtT:
    case kQdRtResult:
    case kQdXdStart:
      return true;
    default:
      // The range is checked before the cast: 70536 would be cut to 70536 - 65536 = 5000 and pass
      // for a type that the caller never gave.
      return type >= INT16_MIN && type <= INT16_MAX && QdValueKindOf(static_cast<int16_t>(type)) != QdValueKind::kNone;
  }
}

}  // namespace

QdResBuf* QdNewElement(int16_t type) {
  if (!KnownType(type)) return nullptr;
  auto* e = static_cast<QdResBuf*>(QdAlloc(QdFamily::kTable, sizeof(QdResBuf), true));
  if (e) e->type = type;
  return e;
}

// Frees each element's text or binary by the type the element has now, so a type must not be
// changed after its value is set. A null chain answers kQdError.
int32_t QdReleaseChain(QdResBuf* chain) {
  if (!chain) return kQdError;
  while (chain) {
    QdResBuf* next = chain->next;
    QdValueKind k = QdValueKindOf(chain->type);
    if (k == QdValueKind::kString && chain->v.str) QdFree(QdFamily::kText, chain->v.str);
    if (k == QdValueKind::kBinary && chain->v.bin.data) QdFree(QdFamily::kText, chain->v.bin.data);
    QdFree(QdFamily::kTable, chain);
    chain = next;
  }
  return kQdNormal;
}

// Reads type and value pairs up to a type of 0: kQdRtShort, 5, kQdRtString, "a", 0 gives two
// elements. The caller owns the chain. Null means a failure, or that the first type was already 0.
QdResBuf* QdBuildChainV(int32_t type, va_list args) {
  QdResBuf* head = nullptr;
  QdResBuf** tail = &head;
  for (; type != 0; type = va_arg(args, int32_t)) {
    QdResBuf* e = KnownType(type) ? QdNewElement(static_cast<int16_t>(type)) : nullptr;
    if (!e) {
      // The rest of the arguments cannot be read without knowing their
      // types: stop here, and give nothing back.
      if (head) QdReleaseChain(head);
      return nullptr;
    }
    *tail = e;
    // The element is linked before its value is read, so releasing `head` on a failure frees it
    // along with the earlier ones.
    tail = &e->next;
    bool ok = true;
    switch (QdValueKindOf(e->type)) {
      case QdValueKind::kReal:
        e->v.real = va_arg(args, double);
        break;
      case QdValueKind::kPoint: {
        const double* p = va_arg(args, const double*);
        if (p) std::memcpy(e->v.point, p, sizeof e->v.point);
        else ok = false;
        break;
      }
      case QdValueKind::kShort:
        // A short is promoted to int when passed through the variable arguments, so it must be
        // read as int and then narrowed.
        e->v.sval = static_cast<int16_t>(va_arg(args, int));
        break;
      case QdValueKind::kLong:
        e->v.lval = static_cast<int32_t>(va_arg(args, int));
        break;
      case QdValueKind::kString: {
        const char* s = va_arg(args, const char*);
        e->v.str = s ? QdTextCopy(s) : nullptr;
        ok = s && e->v.str;
        break;
      }
      case QdValueKind::kName: {
        const int32_t* n = va_arg(args, const int32_t*);
        if (n) std::memcpy(e->v.name, n, sizeof e->v.name);
        else ok = false;
        break;
      }
      case QdValueKind::kBinary: {
        // A binary takes two arguments, the length and then the data, and both are read before
        // either is checked. The upper limit is there because the length is stored in 16 bits.
        int len = va_arg(args, int);
        const void* data = va_arg(args, const void*);
        if (len < 0 || len > INT16_MAX || (len > 0 && !data)) {
          ok = false;
          break;
        }
        e->v.bin.len = static_cast<int16_t>(len);
        e->v.bin.data = static_cast<char*>(QdAlloc(QdFamily::kText, static_cast<size_t>(len), false));
        if (e->v.bin.data) std::memcpy(e->v.bin.data, data, static_cast<size_t>(len));
        else ok = false;
        break;
      }
      case QdValueKind::kNone:
        break;
    }
    if (!ok) {
      QdReleaseChain(head);
      return nullptr;
    }
  }
  return head;
}

// Counts 2 bytes for the type plus the value: the string "abc" takes 2 + 3 + 1 = 6, a binary of 10
// bytes 2 + 1 + 10 = 13, a point 26. A null item counts 0 and a valueless one 2.
int QdXdataItemSize(const QdResBuf* item) {
  if (!item) return 0;
  switch (QdValueKindOf(item->type)) {
    case QdValueKind::kString:
      return 2 + (item->v.str ? static_cast<int>(std::strlen(item->v.str)) : 0) + 1;
    case QdValueKind::kBinary:
      return 2 + 1 + item->v.bin.len;
    case QdValueKind::kPoint:
      return 2 + 24;
    case QdValueKind::kReal:
      return 2 + 8;
    case QdValueKind::kShort:
      return 2 + 2;
    case QdValueKind::kLong:
      return 2 + 4;
    default:
      return 2;
  }
}
