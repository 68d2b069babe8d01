// KEL core: CKelPath, the name of a database object as the drawing sees
// it: environment, catalog, schema, table and link path name (LPN), kept
// as texts 0-4 of a string list, with its text form env.cat.schema.table(lpn),
// its level, comparisons and result-buffer forms.
//
// Stored texts: environment and LPN folded; catalog, schema and table
// folded unless written in double quotes (then kept with the quotes). "*"
// is a wildcard in comparisons. A component is always stored with every
// component above it present (missing ones as empty texts), so a path is
// built from the environment downwards.
#pragma once

#include <cstdint>

#include "host/include/qdhost.h"
#include "kel/core/buffer.h"

class CKelPath : public CKelStrList {
 public:
  // Attribute bit of paths read by ReadList (the older form).
  static constexpr int32_t kOlderForm = 0x200;
  // Attribute bit of paths in the current form.
  static constexpr int32_t kCurrentForm = 0x400;

  explicit CKelPath(CKelCSys* sys) : CKelStrList(sys) {}

  // No components, Attr 0. 1.
  int Init() override;
  int isA() const override { return kKelPath; }
  int IsKindOf(int id) const override { return id == kKelPath || CKelStrList::IsKindOf(id); }
  // An equal path; no memory: 2/2, null.
  CKelObject* Clone() override;
  // Attr and all components of another path (this or null: 1, null
  // empties); 0 for an object that is no path.
  int CopyFrom(CKelObject* other) override;
  // 0 equal, -1/1 order, -2 not comparable. Two LPNs neither of which
  // begins with "*" decide alone, byte by byte.
  int Compare(CKelObject* other) override;
  void Dump() override;
  // Whether the path has storage.
  int IsAllocated() const override { return CKelStrList::IsAllocated(); }

  // Fills the path from its text form below `level` (the components above
  // it stay). 1, or 0 with a record (2/26 with 9/1 or 9/2, 2/29 with 9/5).
  virtual int Parse(const char* text, int level);
  // Component n (1-5): parse 1 reads the text by the component rules (no
  // further text may follow), parse 0 stores it unchanged; null clears n
  // and the components after it.
  virtual int Set(int n, const char* text, int parse);
  virtual int32_t GetAttr() const { return mAttr; }
  virtual int SetAttr(int32_t attr) {
    mAttr = attr;
    return 1;
  }

  void Reset();
  // 1 when the LPN name (none counts) can be written whole in the active
  // character set; else 0 with 2/29 (9/6). A name the set cannot hold is
  // kept in memory with escapes but can be neither stored in the drawing
  // nor named through the programming interface, so a new name must pass.
  int LpnNameFits();
  // The component's text, null when missing.
  const char* Get(int n) const;
  int Level() const;
  // Bytes of the full text form with its terminating zero (0 when empty).
  int NameLength() const;
  // The text form down to component `depth` (1-5); 0 when the buffer is
  // too small (the text cut, terminated) or null.
  int MakeName(char* buffer, int size, int depth) const;
  // The table's name for SQL text: [[catalog.]schema.]table, each part
  // written as an SQL identifier (delimited when it is not a regular
  // one). `needed`, when given, gets the bytes the name takes with its
  // zero. 0 when there is no table, the buffer is too small or null.
  int MakeTableName(char* buffer, int size, int* needed = nullptr) const;

  int CompareComponent(const char* a, const char* b, int n, int trim);
  int CompareRange(CKelObject* other, int first, int last);
  int CompareBy(int mode, CKelObject* other);
  int IsQuoted(int n) const;
  // The text without its quotes in a temporary buffer of the system
  // object (give it back with ReleaseTempBuffer); null when missing.
  char* Unquoted(int n);
  int PrefixLPN(const char* name);
  int HasLPNPrefix() const;
  int StripLPNPrefix();

  int ReadXData(CKelResBuf* resbuf, int lpnOnly, int convert);
  int ReadList(CKelResBuf* resbuf);
  int WriteResBuf(CKelResBuf* resbuf, int mode, int asXData);
  // Links (text form with LPN, attribute word) after *tail, moves *tail
  // to the second new element and answers the first; null with 2/2.
  QdResBuf* AppendApiList(QdResBuf** tail);

 private:
  // Stores component n unchanged (filling the missing ones above it).
  int Store(int n, const char* text);
  // Reads component n from `text`: 0 stored (or empty), else a status (1
  // syntax, 2 unterminated, 3 failed store, 4 invalid LPN). `rest` gets
  // the text after the terminator and its blanks; `stop` the terminator
  // that ended it (0 at the end).
  int ReadComponent(int n, const char* text, bool allowEmpty, bool allowMore, bool inParens,
                    const char** rest, char* stop);
  // Posts the record of a status; 0.
  int Fail(int status);

  int32_t mAttr = 0;
};
