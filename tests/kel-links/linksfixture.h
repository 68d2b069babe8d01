// Test helper of the KEL links tests: the KEL core's fixture (host
// embedded, library started, live counts checked after each test) with the
// drawing side installed, a fresh current drawing per test, the LPN record
// class registered and "RADIRURID2" known to the drawing, and helpers that
// build drawings through script lines and read what they made.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/core.h"
#include "host/include/qdhost_embed.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/sys.h"
#include "kel/links/dsys.h"
#include "tests/kel-links/drawingstart.h"
#include "tests/kel-core/kelfixture.h"

namespace linkstest {

// Runs script lines; fails the test on a line the host refuses.
inline void Script(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) ASSERT_TRUE(QdEmbedRunLine(l, "test")) << l;
  ASSERT_FALSE(QdEmbedFailed());
}

inline QdDbObject* Obj(uint32_t id) { return QdObjectById(id); }
inline std::string Handle(uint32_t id) { return QdHandleText(Obj(id)->handle()); }

class LinksTest : public keltest::KelTest {
 protected:
  void SetUp() override {
    keltest::KelTest::SetUp();
    KelInstallDrawingSide();
    ASSERT_NE(KelCreateLpnRecordClass(), nullptr);
    QdEmbedRunLine("NEW", "test");
    ASSERT_NE(QdEmbedDrawing(), nullptr);
    ASSERT_EQ(QdEmbedDrawing()->registerApp("RADIRURID2"), kQdOk);
    ASSERT_NE(Sys().GetDSys(), nullptr);
  }
  CKelDSys& DSys() { return *Sys().GetDSys(); }
  // Binds the drawing side to the current drawing.
  void Bind() { ASSERT_EQ(DSys().SetDrawing(QdEmbedDrawing()), 1); }
  int Errors() { return Sys().ErrorCount(); }
  // Every record, for failure messages.
  std::string AllErrors() {
    std::string s;
    for (int i = 0; i < Sys().ErrorCount(); ++i)
      s += std::to_string(Sys().ErrorKind(i)) + "/" + std::to_string(Sys().ErrorCode(i)) + " " +
           keltest::ItemText(Sys(), i) + "\n";
    return s;
  }
};

}  // namespace linkstest

#include <cstdio>
#include <cstring>

#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/resbuf.h"
#include "kel/links/containers.h"
#include "kel/links/entity.h"
#include "kel/links/hierarchy.h"
#include "kel/links/hostobj.h"
#include "kel/links/lpndict.h"
#include "kel/links/record.h"
#include "kel/links/scan.h"

namespace linkstest {

// Packed key bytes: texts with their zero, longs 4 and reals 8 bytes.
struct Pack {
  std::string bytes;
  Pack& Text(const std::string& t) {
    bytes += t;
    bytes += '\0';
    return *this;
  }
  Pack& Long(int32_t v) {
    bytes.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  Pack& Real(double v) {
    bytes.append(reinterpret_cast<const char*>(&v), 8);
    return *this;
  }
};

// Fills a current-layout link record: LPN, keys, pack, link word, names.
inline void Fill(CKelDVM2LinkRecord& r, const char* lpn, CKelList* keys, const std::string& pack, uint32_t word,
                 const std::vector<std::string>& names = {}) {
  ASSERT_EQ(r.Init(), 1);
  ASSERT_EQ(r.Path()->Set(5, lpn, 1), 1);
  ASSERT_EQ(r.Pack()->SetBytes(pack.data(), static_cast<int32_t>(pack.size())), 1);
  r.SetKeys(keys);
  r.SetLinkWord(word);
  CKelStrList list(r.GetSys());
  for (size_t i = 0; i < names.size(); ++i) list.SetAt(static_cast<int>(i), names[i].c_str());
  if (!names.empty()) {
    ASSERT_EQ(r.SetFrom(&list), 1);
  }
}

// A new text list of the lines.
inline std::unique_ptr<CKelStrList> Texts(CKelCSys* sys, const std::vector<std::string>& lines) {
  std::unique_ptr<CKelStrList> t(new CKelStrList(sys));
  for (size_t i = 0; i < lines.size(); ++i) t->SetAt(static_cast<int>(i), lines[i].c_str());
  return t;
}

// One stored element as text: "1071 3", "1000 L1", "1004 41 00", "1002 {".
inline std::string ItemText(const QdDbObject::XdItem& it) {
  std::string s = std::to_string(it.code) + " ";
  if (it.code == 1004) {
    static const char* hex = "0123456789ABCDEF";
    for (size_t i = 0; i < it.text.size(); ++i) {
      if (i) s += ' ';
      s += hex[static_cast<unsigned char>(it.text[i]) >> 4];
      s += hex[static_cast<unsigned char>(it.text[i]) & 15];
    }
  } else if (it.code == 1000 || it.code == 1002 || it.code == 1001) {
    s += it.text;
  } else if (it.code == 1040) {
    s += std::to_string(it.real[0]);
  } else {
    s += std::to_string(it.integer);
  }
  return s;
}

// The stored items of one application of an object.
inline std::vector<std::string> Stored(const QdDbObject* o, const std::string& app) {
  std::vector<std::string> out;
  for (const auto& a : o->extendedDataItems()) {
    if (a.app != app) continue;
    for (const auto& it : a.items) out.push_back(ItemText(it));
  }
  return out;
}


}  // namespace linkstest

namespace linkstest {

// The block an insert places.
inline QdDbBlockRecord* BlockOf(uint32_t insert) {
  std::string name;
  static_cast<QdDbEntity*>(Obj(insert))->getString("block", &name);
  return static_cast<QdDbBlockRecord*>(Obj(QdEmbedDrawing()->blockId(name)));
}

// A new block record of the current drawing (empty).
inline uint32_t NewBlock(const std::string& name) {
  QdDbDatabase* db = QdEmbedDrawing();
  auto* rec = new QdDbBlockRecord;
  uint32_t id = 0;
  if (db->addObject(rec, db->blockTable(), &id) != kQdOk) return 0;
  static_cast<QdDbDictionary*>(db->object(db->blockTable()))->set(name.c_str(), id);
  return id;
}

// The handle text the drawing side writes as item 1032.
inline std::string HandleItem(uint32_t id) {
  char text[20];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(Obj(id)->handle()));
  return text;
}

// The host entity name of an id.
inline std::vector<int32_t> Name(uint32_t id) {
  std::vector<int32_t> n(2, 0);
  QdHostTable()->idToEntityName(id, n.data());
  return n;
}

// Writes one current-layout link record on `holder` through the drawing
// side's working entity; answers its number.
inline int32_t Link(CKelDSys& dsys, uint32_t holder, const char* lpn, CKelList* keys, const std::string& pack,
                    uint32_t word = 0) {
  auto* rec = static_cast<CKelDVM2LinkRecord*>(dsys.GetRecordObject(kKelDVM2LinkRecord));
  if (!rec) return 0;
  Fill(*rec, lpn, keys, pack, word);
  rec->SetObjectId(holder);
  return dsys.WriteRecord(rec);
}

// Registers every insert of the local blocks through a block scan each,
// as a drawing start does.
inline void ScanAll(CKelDSys& dsys) {
  ScanBlocks(dsys, [](CKelDRecord*) {});
}

}  // namespace linkstest
