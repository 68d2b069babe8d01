// Gtest-free pieces of the link tests, shared with the benchmarks: making
// entities through script lines, setting extended data, key column lists,
// and the drawing start the core runs (LPN dictionary scan with CreateLpn,
// block scans handing every link record on). Needs the host embedded and
// the drawing side and link manager installed in a started system object.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "host/include/qdhost_embed.h"
#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"
#include "kel/links/record.h"
#include "kel/links/scan.h"

namespace linkstest {

// The handle the last "made #H" line showed, as an id of the drawing.
inline uint32_t LastMade(const std::string& shown) {
  const size_t at = shown.rfind("made #");
  if (at == std::string::npos) return 0;
  const size_t end = shown.find('\n', at);
  const std::string hex = shown.substr(at + 6, end - at - 6);
  return QdEmbedDrawing()->idOfHandle(std::stoull(hex, nullptr, 16));
}

// Makes one entity by a MAKE line and answers its id (0 when refused).
inline uint32_t Make(const std::string& line) {
  const size_t before = QdEmbedTranscript().size();
  QdEmbedRunLine(line, "test");
  return LastMade(QdEmbedTranscript().substr(before));
}

struct Col {
  const char* name;
  int type;  // 1 character, 4 integer, 8 double
  const char* charSet = nullptr;
};

// A new key column list (the caller owns it).
inline CKelList* Keys(CKelCSys* sys, std::initializer_list<Col> cols) {
  auto* list = new CKelList(sys, 10);
  for (const Col& c : cols) {
    auto* d = new CKelColDsc(sys);
    d->SetName(c.name);
    d->SetType(c.type);
    if (c.charSet) d->SetCharSet(c.charSet);
    list->Append(d);
  }
  return list;
}

// The LPN table record of a name in "KELLPNDictionary", or 0.
inline uint32_t LpnRecordOf(CKelDSys& dsys, const char* name) {
  uint32_t dict = 0;
  dsys.GetLpnDictionaryId(&dict, 0);
  auto* d = dict ? dynamic_cast<QdDbDictionary*>(QdObjectById(dict)) : nullptr;
  uint32_t id = 0;
  return d && d->get(name, &id) == kQdOk ? id : 0;
}

// Sets extended data on an object of the current drawing from a chain
// built by buildChain (the chain is released).
inline int32_t SetXData(uint32_t id, QdResBuf* chain) {
  QdDbObject* o = nullptr;
  int32_t st = QdEmbedDrawing()->open(&o, id, kQdForWrite, false);
  if (st == kQdOk) {
    st = o->setExtendedData(chain);
    o->close();
  }
  QdHostTable()->releaseChain(chain);
  return st;
}

// First step of a drawing start: every LPN of the dictionary registered.
inline void ScanLpnDictionary(CKelDSys& dsys, CKelLinkMgr& mgr) {
  if (dsys.ScanLpnDictionary() != 1) return;
  while (CKelDRecord* r = dsys.NextScanItem()) {
    auto* path = static_cast<CKelPath*>(r->Path()->Clone());
    auto* keys = static_cast<CKelList*>(r->Keys()->Clone());
    CKelLPN* lpn = mgr.CreateLpn(path, keys, nullptr, LpnRecordOf(dsys, path->Get(5)));
    if (!lpn || !lpn->KeyDsc() || lpn->KeyDsc()->Columns() != keys) delete keys;
    delete path;
  }
  dsys.EndScan();
}

// Second step: the scans of the local blocks, each link record handed to
// `load` (the core calls LoadLinkRecord).
template <class Load>
void ScanBlocks(CKelDSys& dsys, Load&& load) {
  CKelDIdArray* blocks = dsys.GetLocalBlockIds();
  for (int32_t i = 0; blocks && i < blocks->Count(); ++i) {
    uint32_t id = 0;
    blocks->Get(&id, i);
    if (dsys.ScanBlock(id) != 1) continue;
    while (CKelDRecord* r = dsys.NextScanItem())
      if (r->IsKindOf(kKelDVM2LinkRecord)) load(r);
    dsys.EndScan();
  }
  delete blocks;
}

}  // namespace linkstest
