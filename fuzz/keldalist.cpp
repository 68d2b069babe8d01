// Fuzz target: description lists of displayable attributes as programs
// hand them over (a short with the group code, then a value of any type),
// read by CKelDSys::CreateDAFromList against the current drawing. A value
// of the wrong type or out of range is a bad argument; nothing crashes,
// and every DA made is a block the drawing can write and read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/kelenv.h"
#include "kel/core/buffer.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/resbuf.h"
#include "kel/links/dsys.h"

namespace {
const int16_t kCodes[] = {6, 7, 8, 10, 11, 39, 40, 41, 50, 51, 62, 71, 72, 73, 99};
const int16_t kTypes[] = {kQdRtString, kQdRtPoint, kQdRt3dPoint, kQdRtReal, kQdRtShort, kQdRtLong, kQdRtListEnd};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  KelInstallDrawingSide();
  kelfuzz::Start();
  KelCreateLpnRecordClass();
  QdEmbedRunLine("NEW", "");
  QdEmbedRunLine("LAYER NEW DA", "");
  if (!kelfuzz::Sys()->GetDSys() || kelfuzz::Sys()->GetDSys()->SetDrawing(QdEmbedDrawing()) != 1) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 2048) return 0;
  static int runs = 0;
  if (++runs % 500 == 0) {
    // A fresh drawing now and then keeps the one the DAs go into small.
    QdEmbedRunLine("NEW", "");
    QdEmbedRunLine("LAYER NEW DA", "");
    kelfuzz::Sys()->GetDSys()->SetDrawing(QdEmbedDrawing());
  }
  CKelCSys* sys = kelfuzz::Sys();
  sys->ClearErrors();
  const QdHostFuncs* h = QdHostTable();
  CKelStrList texts(sys);
  const int lines = data[0] % 4;
  for (int i = 0; i < lines; ++i) texts.SetAt(i, i % 2 ? "\xFC line" : "line");
  CKelResBuf list(sys);
  size_t at = 1;
  auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  auto number = [&]() {
    double v = 0;
    if (at + 8 <= size) std::memcpy(&v, data + at, 8), at += 8;
    return v;
  };
  for (int items = 0; at < size && items < 40; ++items) {
    list.GoLast();
    list.AppendNew(kQdRtShort);
    list.SetShort(kCodes[byte() % (sizeof kCodes / sizeof kCodes[0])]);
    const int16_t type = kTypes[byte() % (sizeof kTypes / sizeof kTypes[0])];
    QdResBuf* value = nullptr;
    switch (type) {
      case kQdRtString: value = h->buildChain(type, byte() % 2 ? "DA" : "NOSUCH", 0); break;
      case kQdRtPoint:
      case kQdRt3dPoint: {
        double p[3] = {number(), number(), 0};
        value = h->buildChain(type, p, 0);
        break;
      }
      case kQdRtReal: value = h->buildChain(type, number(), 0); break;
      case kQdRtShort: value = h->buildChain(type, static_cast<int>(static_cast<int8_t>(byte())), 0); break;
      case kQdRtLong: value = h->buildChain(type, static_cast<int>(byte()), 0); break;
      default: value = h->buildChain(type, 0); break;
    }
    if (value) list.InsertChainAfter(value);
  }
  list.Rewind();
  sys->GetDSys()->CreateDAFromList(&texts, &list);
  return 0;
}
