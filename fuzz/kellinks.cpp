// Fuzz target: arbitrary typed chains, as a drawing's extended data can
// hold them, fed to the link and DO record readers of both layouts, to the
// packed key block (read, written along a column list the input chooses,
// unpacked), and to the entity wrapper's container walks over current and
// older data. Every walk must stay inside the chain and the pack; a
// failure is an error record, never a crash or a read past the end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/kelenv.h"
#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/resbuf.h"
#include "kel/links/dsys.h"
#include "kel/links/entity.h"
#include "kel/links/record.h"

namespace {

struct Input {
  const uint8_t* p;
  size_t n;
  bool Take(void* out, size_t k) {
    if (n < k) return false;
    std::memcpy(out, p, k);
    p += k;
    n -= k;
    return true;
  }
  uint8_t Byte() {
    uint8_t b = 0;
    Take(&b, 1);
    return b;
  }
};

const int16_t kCodes[] = {1000, 1001, 1002, 1004, 1040, 1070, 1071, 1010, 5005, 5001, 5010, 1002, 1002, 1004};

// The elements of a chain as stored items (the host's own form).
std::vector<QdDbObject::XdItem> Items(Input& in) {
  std::vector<QdDbObject::XdItem> items;
  while (in.n > 0 && items.size() < 400) {
    QdDbObject::XdItem it{kCodes[in.Byte() % (sizeof kCodes / sizeof kCodes[0])], {}};
    switch (it.code) {
      case 1000: case 1001: case 1004: case 5005: {
        const size_t len = in.Byte() % (it.code == 1004 ? 128 : 40);
        std::string s(len, '\0');
        if (len && !in.Take(s.data(), len)) s.clear();
        if (it.code != 1004) s = s.substr(0, std::strlen(s.c_str()));
        it.text = s;
        break;
      }
      case 1002: it.text = in.Byte() % 2 ? "{" : "}"; break;
      case 1040: case 5001: case 1010: in.Take(it.real, 8); break;
      case 1070: {
        int16_t v = 0;
        in.Take(&v, 2);
        it.integer = v;
        break;
      }
      default: in.Take(&it.integer, 4); break;
    }
    items.push_back(it);
  }
  return items;
}

QdResBuf* ChainOf(const std::vector<QdDbObject::XdItem>& items) {
  const QdHostFuncs* h = QdHostTable();
  QdResBuf* head = nullptr;
  QdResBuf** tail = &head;
  for (const auto& it : items) {
    QdResBuf* e = nullptr;
    switch (it.code) {
      case 1000: case 1001: case 1002: case 5005: e = h->buildChain(it.code, it.text.c_str(), 0); break;
      case 1004: e = h->buildChain(1004, static_cast<int>(it.text.size()), it.text.data(), 0); break;
      case 1040: case 5001: e = h->buildChain(it.code, it.real[0], 0); break;
      case 1010: e = h->buildChain(1010, it.real, 0); break;
      default: e = h->buildChain(it.code, static_cast<int>(it.integer), 0); break;
    }
    if (!e) continue;
    *tail = e;
    tail = &e->next;
  }
  return head;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  KelInstallDrawingSide();
  kelfuzz::Start();
  KelCreateLpnRecordClass();
  if (!kelfuzz::Sys()->GetDSys() || kelfuzz::Sys()->GetDSys()->Init() != 1) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  CKelCSys* sys = kelfuzz::Sys();
  sys->ClearErrors();
  Input in{data, size};
  const uint8_t shape = in.Byte();
  // Up to five key columns, two bits of type each.
  static const int kTypes[4] = {1, 4, 8, 9};
  const uint8_t types = in.Byte();
  CKelList keys(sys, 4);
  for (int c = 0; c < (shape & 7) % 6; ++c) {
    auto* col = new CKelColDsc(sys);
    col->SetType(kTypes[(types >> (2 * (c % 4))) & 3]);
    keys.Append(col);
  }
  const std::vector<QdDbObject::XdItem> items = Items(in);

  // The record readers, each on its own copy of the chain.
  {
    CKelResBuf chain(sys);
    chain.Attach(ChainOf(items));
    CKelDVM2LinkRecord rec(sys);
    rec.Read(&chain, nullptr);
    rec.SetKeys(&keys);
    delete rec.Write();
    if (QdResBuf* made = rec.MakeXData("RADIRURID2")) QdHostTable()->releaseChain(made);
    CKelDPack* pack = rec.Pack();
    CKelResBuf out(sys);
    pack->UnpackUsed(&out, &keys);
  }
  {
    CKelResBuf chain(sys);
    chain.Attach(ChainOf(items));
    CKelDVM1LinkRecord rec(sys);
    rec.Init();
    rec.Read(&chain, nullptr);
    delete rec.Write();
    chain.Rewind();
    rec.Read(&chain, nullptr);  // the same path again keeps the key list
  }
  for (int layout = 0; layout < 2; ++layout) {
    CKelResBuf chain(sys);
    chain.Attach(ChainOf(items));
    std::unique_ptr<CKelDRecord> rec(layout ? static_cast<CKelDRecord*>(new CKelDVM1DORecord(sys))
                                            : new CKelDVM2DORecord(sys));
    rec->Read(&chain, nullptr);
    delete rec->Write();
  }
  // The container walks over the data as the host would hand it over.
  {
    std::unique_ptr<QdDbEntity> loose(QdNewEntity(shape & 0x40 ? "PolyFaceMesh" : "Line"));
    loose->setExtendedDataItems({{shape & 0x80 ? "VORTKEL" : "RADIRURID2", items}});
    CKelDEntity e(sys);
    if (e.Attach(loose.get(), nullptr) == 1 && e.LoadXData() == 1) {
      for (int32_t i = 0; i < 50 && e.ReadRecordAt(i); ++i) {
      }
      e.ReadRecordByNumber(static_cast<int32_t>(types));
      e.GetVM1MeshType();
      CKelDVM2LinkRecord rec(sys);
      rec.Init();
      e.ReplaceRecord(static_cast<int32_t>(shape >> 4), &rec);
    }
    e.Release();
  }
  return 0;
}
