// KEL core: CKelColDsc, one column of a database table on the module's
// side: its name as an SQL identifier (delimited ones kept with their
// quotes, undelimited ones folded), its SQL type with precision, scale and
// datetime or interval code, character set, collation and a status word
// (1024 full, 512 name only). Also the conversions to and from the TAV
// library's CTavColDsc, the host result type of a column's values, and the
// SQL text of its type. Texts are owned copies in host text memory.
#pragma once

#include <cstdint>

#include "kel/core/object.h"

class CKelResBuf;
class CTavColDsc;
class CTavIdent;

class CKelColDsc : public CKelObject {
 public:
  static constexpr int32_t kFull = 1024;
  static constexpr int32_t kNameOnly = 512;

  explicit CKelColDsc(CKelCSys* sys) : CKelObject(sys) {}
  ~CKelColDsc() override;

  // Frees the texts, numbers 0, status 1024. 1.
  int Init() override;
  int isA() const override { return kKelColDsc; }
  int IsKindOf(int id) const override { return id == kKelColDsc || CKelObject::IsKindOf(id); }
  CKelObject* Clone() override;
  int CopyFrom(CKelObject* other) override;
  // Against a descriptor: name (untrimmed), type, precision, scale, code.
  // Against a CKelResBuf: its current element and the five after it (a
  // text and five shorts), names trimmed, status compared too. -2 for
  // anything else or a missing element.
  int Compare(CKelObject* other) override;
  void Dump() override;

  // Blanks around are dropped; a text in double quotes is kept as it is,
  // any other is folded. Null or all blanks: no name, 1.
  int SetName(const char* text);
  const char* GetName() const { return mName; }
  int SetCharSet(const char* text);
  int SetCollation(const char* text);
  const char* GetCharSet() const { return mCharSet; }
  const char* GetCollation() const { return mCollName; }
  void SetType(int32_t v) { mType = v; }
  void SetPrec(int32_t v) { mPrec = v; }
  void SetScale(int32_t v) { mScale = v; }
  void SetDType(int32_t v) { mDType = v; }
  void SetStatus(int32_t v) { mStatus = v; }
  int32_t GetType() const { return mType; }
  int32_t GetPrec() const { return mPrec; }
  int32_t GetScale() const { return mScale; }
  int32_t GetDType() const { return mDType; }
  int32_t GetStatus() const { return mStatus; }
  int IsNameOnly() const { return mStatus == kNameOnly; }

  // 5005 character, bit, datetime and interval; 5001 approximate and
  // decimal numbers; 5010 INTEGER and SMALLINT; 5000 otherwise.
  int ResultType() const;
  // Type from a result type or group code of the older drawing form.
  void SetTypeFromCode(int code);
  // 0 equal, -1, 1.
  int CompareName(const char* text, int trim);

  // The full form from the current element on; 2/27 with message 9/3 for
  // a missing or mistyped element.
  int ReadXData(CKelResBuf* resbuf, int convert);
  // A name-only descriptor from the current string element.
  int SetNameOnly(CKelResBuf* resbuf);
  // Appends the name, and with full the character set, collation and five
  // numbers; as 1000/1070 in host text when xdata, else 5005/5003.
  int WriteResBuf(CKelResBuf* resbuf, int full, int xdata);

  int FromTavColDsc(const CTavColDsc* tav);
  // The name as an SQL identifier: a name in double quotes delimited (the
  // text inside them), any other regular; no name gives the empty
  // delimited one. Raises the library's condition.
  void GetIdent(CTavIdent* out) const;
  // A new TAV descriptor owned by the caller, or null.
  CTavColDsc* ToTavColDsc();
  // The SQL text of the type in a temporary buffer (give it back with
  // ReleaseTempBuffer), or null.
  char* SqlTypeText();

  int IsUsable() const;
  int IsKeyCandidate() const;
  int IsAssignableFrom(const CKelColDsc* other) const;

 private:
  // Replaces an owned text by a host copy (null clears); 0 when refused.
  int SetText(char** field, const char* text);
  char* mName = nullptr;
  char* mCollName = nullptr;
  char* mCharSet = nullptr;
  int32_t mType = 0;
  int32_t mPrec = 0;
  int32_t mScale = 0;
  int32_t mDType = 0;
  int32_t mStatus = kFull;
};
