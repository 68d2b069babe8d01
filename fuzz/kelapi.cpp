// Fuzz target: argument chains as programs hand them to the programming
// interface (any element type, lists opened and closed anywhere, values
// missing, reals that are not finite), read as a link description in both
// forms, applied as a link-set filter, and read as the items of
// KEL_DOPATHMAKE through the dispatcher. Every bad chain gets its error;
// nothing crashes, and no set or chain is left behind.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "fuzz/kelenv.h"
#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/path.h"
#include "kel/core/resbuf.h"
#include "kel/links/dsys.h"
#include "kel/links/keys.h"
#include "kel/links/link.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "kel/ui/api.h"

namespace {

const char* const kTexts[] = {"L1", "L2", "Fox.FOX.S.T", "Fox.FOX.S.T(L1)", "", "*", "a b", "Z\\U+00FCrich",
                              "(L1)", "A = 1", "*Model_Space", "NOBLOCK", "x"};
uint32_t gPoint = 0;

// A drawing with a point and two LPNs (one key column of each type, and
// a two-column key) without a database.
void NewDrawing() {
  CKelCSys* sys = kelfuzz::Sys();
  QdEmbedRunLine("NEW", "");
  QdEmbedDrawing()->registerApp("RADIRURID2");
  sys->AttachDrawing(QdEmbedDrawing());
  const size_t before = QdEmbedTranscript().size();
  QdEmbedRunLine("MAKE Point position=1,1", "");
  const std::string shown = QdEmbedTranscript().substr(before);
  const size_t at = shown.rfind("made #");
  gPoint = at == std::string::npos ? 0 : QdEmbedDrawing()->idOfHandle(std::stoull(shown.substr(at + 6), nullptr, 16));
  CKelLinkMgr* mgr = sys->GetLinkMgr();
  struct Lpn {
    const char* path;
    const char* columns[2];
    int types[2];
  } lpns[] = {{"Tx1.C.S.T(L1)", {"A", nullptr}, {4, 0}}, {"Tx1.C.S.P(L2)", {"X", "W"}, {8, 1}}};
  for (const Lpn& l : lpns) {
    CKelPath path(sys);
    path.Parse(l.path, 1);
    auto* keys = new CKelList(sys, 10);
    for (int i = 0; i < 2 && l.columns[i]; ++i) {
      auto* d = new CKelColDsc(sys);
      d->SetName(l.columns[i]);
      d->SetType(l.types[i]);
      d->SetPrec(l.types[i] == 1 ? 12 : 0);
      keys->Append(d);
    }
    CKelLPN* lpn = mgr->CreateLpn(&path, keys, nullptr);
    if (!lpn || !lpn->KeyDsc() || lpn->KeyDsc()->Columns() != keys) delete keys;
  }
  sys->ClearErrors();
}

// Builds a host chain from the bytes.
QdResBuf* ChainOf(const uint8_t* data, size_t size) {
  const QdHostFuncs* h = QdHostTable();
  QdResBuf* head = nullptr;
  QdResBuf** tail = &head;
  size_t at = 0;
  auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  for (int n = 0; at < size && n < 64; ++n) {
    QdResBuf* e = nullptr;
    const uint8_t kind = byte();
    switch (kind % 14) {
      case 0:
      case 1: e = h->buildChain(kQdRtShort, static_cast<int>(static_cast<int8_t>(byte()) % 13), 0); break;
      case 2: e = h->buildChain(kQdRtLong, static_cast<int>(static_cast<int8_t>(byte())), 0); break;
      case 3: {
        double v = 0;
        const uint8_t how = byte();
        if (how == 0) v = std::numeric_limits<double>::quiet_NaN();
        else if (how == 1) v = std::numeric_limits<double>::infinity();
        else if (how == 2) v = -3e12;
        else v = static_cast<int8_t>(how) / 2.0;
        e = h->buildChain(kQdRtReal, v, 0);
        break;
      }
      case 4: e = h->buildChain(kQdRtString, kTexts[byte() % (sizeof kTexts / sizeof kTexts[0])], 0); break;
      case 5: {
        int32_t name[2] = {static_cast<int32_t>(byte() % 2 ? gPoint : byte()), 0};
        e = h->buildChain(kQdRtEntityName, name, 0);
        break;
      }
      case 6: {
        int32_t name[2] = {byte(), 0};
        e = h->buildChain(kQdRtSelection, name, 0);
        break;
      }
      case 7:
      case 8: e = h->newElement(kQdRtListBegin); break;
      case 9:
      case 10: e = h->newElement(kQdRtListEnd); break;
      case 11: e = h->newElement(byte() % 2 ? kQdRtNil : kQdRtEmpty); break;
      default: {
        double p[3] = {static_cast<int8_t>(byte()) * 1.0, static_cast<int8_t>(byte()) * 1.0, 0};
        e = h->buildChain(kind % 2 ? kQdRtPoint : kQdRt3dPoint, p, 0);
        break;
      }
    }
    if (!e) break;
    *tail = e;
    while (*tail) tail = &(*tail)->next;
  }
  return head;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  KelInstallDrawingSide();
  KelInstallLinkManager();
  kelfuzz::Start();
  KelCreateLpnRecordClass();
  NewDrawing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 512) return 0;
  static int runs = 0;
  // A fresh drawing now and then keeps the DA blocks descriptions make few.
  if (++runs % 500 == 0) NewDrawing();
  CKelCSys* sys = kelfuzz::Sys();
  CKelApi* api = sys->mApi;
  sys->ClearErrors();
  QdResBuf* chain = ChainOf(data + 1, size - 1);
  CKelResBuf c(sys);
  c.Attach(chain);
  switch (data[0] % 3) {
    case 0: {
      CKelLink link(sys);
      int changed = 0;
      CKelStrList* texts = nullptr;
      api->ParseLinkDescription(&link, &c, data[0] % 2, &changed, &texts);
      delete texts;
      break;
    }
    case 1: {
      CKelLinkSet set(sys);
      c.Rewind();
      api->ApplyLinkFilter(&c, &set);
      set.Free();
      break;
    }
    default: {
      c.Reset();
      api->Dispatch(kKelApiByName, 46, chain);
      c.Attach(chain);
      break;
    }
  }
  return 0;
}
