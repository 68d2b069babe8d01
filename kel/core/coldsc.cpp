// KEL core: column descriptors, their result-buffer forms and their
// conversions to and from the TAV library's descriptors.
#include "kel/core/coldsc.h"

#include <cstring>
#include <memory>
#include <string>

#include "kel/core/host.h"
#include "kel/core/resbuf.h"
#include "kel/core/sys.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/try.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/float.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/opaque.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"

namespace {

// The size test keeps a single quote from serving as both ends, so callers may cut off two
// characters.
bool Enclosed(const std::string& t) { return t.size() >= 2 && t.front() == '"' && t.back() == '"'; }

// Converts to the active character set. A negative length gives an empty string; otherwise one
// extra byte is reserved for the NUL, and the result is then cut at the first NUL.
std::string Narrow(const CTavUcStr& u) {
  const int32_t n = u.MbLength(TavActiveCharSet());
  if (n < 0) return std::string();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  u.ToMb(out.data(), n + 1, TavActiveCharSet());
  out.resize(std::strlen(out.c_str()));
  return out;
}

}  // namespace

CKelColDsc::~CKelColDsc() {
  KelTextFree(mName);
  KelTextFree(mCollName);
  KelTextFree(mCharSet);
}

int CKelColDsc::Init() {
  SetText(&mName, nullptr);
  SetText(&mCollName, nullptr);
  SetText(&mCharSet, nullptr);
  mType = mPrec = mScale = mDType = 0;
  mStatus = kFull;
  return 1;
}

// A null text clears the field and counts as success. The old text is freed first, so when the
// copy fails the field is null rather than still holding its former value.
int CKelColDsc::SetText(char** field, const char* text) {
  KelTextFree(*field);
  *field = nullptr;
  if (!text) return 1;
  *field = KelTextCopy(text);
  if (*field) return 1;
  PostError(2, 2, nullptr);
  return 0;
}

CKelObject* CKelColDsc::Clone() {
  return KelCloneInto(this, new CKelColDsc(mSys), [&](CKelColDsc* c) { return c->CopyFrom(this); });
}

// The self test must precede Init, which would wipe the source. Null just resets this descriptor,
// and an object of another class resets it and fails.
int CKelColDsc::CopyFrom(CKelObject* other) {
  if (other == this) return 1;
  Init();
  if (!other) return 1;
  if (!other->IsKindOf(kKelColDsc)) return 0;
  auto* o = static_cast<CKelColDsc*>(other);
  mType = o->mType, mPrec = o->mPrec, mScale = o->mScale, mDType = o->mDType, mStatus = o->mStatus;
  // The name passes through SetName again: a quoted one is taken as it is, an unquoted one is
  // folded once more and so needs mSys.
  return SetName(o->mName) && SetCharSet(o->mCharSet) && SetCollation(o->mCollName);
}

// Outer blanks are dropped. A name in quotes is stored with them and keeps its case, while others
// are folded by mSys; the stored quotes are how CompareName and GetIdent tell the two kinds apart.
// Null or blank text leaves no name and succeeds. The old name is gone even when the call fails.
int CKelColDsc::SetName(const char* text) {
  SetText(&mName, nullptr);
  if (!text) return 1;
  const char* b = text;
  while (*b == ' ') ++b;
  const char* e = b + std::strlen(b);
  while (e > b && e[-1] == ' ') --e;
  if (e == b) return 1;
  const std::string t(b, e);
  // A lone quote counts as both the opening and the closing one.
  if (t.front() == '"' && t.back() == '"') return SetText(&mName, t.c_str());
  char* folded = mSys ? mSys->FoldIdentifier(t.c_str(), nullptr, 0) : nullptr;
  if (!folded) return 0;
  const int ok = SetText(&mName, folded);
  mSys->ReleaseTempBuffer(&folded);
  return ok;
}

int CKelColDsc::SetCharSet(const char* text) { return SetText(&mCharSet, text); }

int CKelColDsc::SetCollation(const char* text) { return SetText(&mCollName, text); }

// Groups the type codes by the form in which values travel. Numeric and decimal (2, 3) go as reals
// like the floating types; datetimes, intervals and bit strings (9, 10, 14, 15) go as texts. A
// code not listed, such as the 0 set by Init, has no result type.
int CKelColDsc::ResultType() const {
  switch (mType) {
    case 1: case 9: case 10: case 12: case 14: case 15: return kQdRtString;
    case 2: case 3: case 6: case 7: case 8: return kQdRtReal;
    case 4: case 5: return kQdRtLong;
    default: return kQdRtNone;
  }
}

// Picks one representative type per result type, so the way back loses detail: a double (8) has a
// real result, and that code gives 7 here. Precision, scale and dtype are left as they were.
void CKelColDsc::SetTypeFromCode(int code) {
  if (code == kQdRtReal || code == kQdXdReal) mType = 7;
  else if (code == kQdRtString || code == kQdXdString) mType = 1;
  else if (code == kQdRtLong || code == kQdXdLong) mType = 4;
  else mType = 0;
}

// Quotes are removed from both sides, so a stored "ABC" in quotes equals a plain ABC. With trim 1
// an unquoted text is also folded, as SetName would have done; another nonzero trim just drops the
// blanks, and 0 takes the text as given.
int CKelColDsc::CompareName(const char* text, int trim) {
  // Equal pointers include the case of both being null; after that a missing name sorts before a
  // present one.
  if (text == mName) return 0;
  if (!mName) return -1;
  if (!text) return 1;
  std::string name = mName;
  if (Enclosed(name)) name = name.substr(1, name.size() - 2);
  std::string t = text;
  if (trim) {
    const size_t b = t.find_first_not_of(' ');
    const size_t e = t.find_last_not_of(' ');
    t = b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
  }
  if (Enclosed(t)) {
    t = t.substr(1, t.size() - 2);
  } else if (trim == 1 && mSys) {
    char* folded = mSys->FoldIdentifier(t.c_str(), nullptr, 0);
    if (folded) t = folded;
    mSys->ReleaseTempBuffer(&folded);
  }
  if (!name.empty() && !t.empty()) {
    const int r = mSys ? mSys->CompareText(name.c_str(), t.c_str(), nullptr) : std::strcmp(name.c_str(), t.c_str());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  // At least one side is empty here, so the sizes decide: the empty one comes first, and two empty
  // ones are equal.
  return t.size() > name.size() ? -1 : (t.size() < name.size() ? 1 : 0);
}

// Compares the name first, then type, precision, scale and dtype; the first difference decides.
// Between two descriptors the character set, the collation and the status do not count. -2 means
// not comparable, as opposed to an order.
int CKelColDsc::Compare(CKelObject* other) {
  if (other == this) return 0;
  if (!other) return -2;
  auto order = [](int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); };
  if (other->IsKindOf(kKelColDsc)) {
    auto* o = static_cast<CKelColDsc*>(other);
    if (const int r = CompareName(o->mName, 0)) return r;
    const int32_t mine[4] = {mType, mPrec, mScale, mDType}, theirs[4] = {o->mType, o->mPrec, o->mScale, o->mDType};
    for (int i = 0; i < 4; ++i)
      if (const int r = order(mine[i], theirs[i])) return r;
    return 0;
  }
  if (other->isA() != kKelResBuf) return -2;
  // The other form is a name element followed directly by five shorts, the last being the status.
  // It is followed through `next`, so the cursor of the result buffer does not move, and the
  // layout is checked in full before anything is compared.
  const QdResBuf* e = static_cast<CKelResBuf*>(other)->Chain(1);
  if (!e || KelResultTypeOf(e->type) != kQdRtString) return -2;
  const char* name = e->v.str;
  int32_t theirs[5];
  for (int i = 0; i < 5; ++i) {
    e = e->next;
    if (!e || KelResultTypeOf(e->type) != kQdRtShort) return -2;
    theirs[i] = e->v.sval;
  }
  if (const int r = CompareName(name ? name : "", 1)) return r;
  const int32_t mine[5] = {mType, mPrec, mScale, mDType, mStatus};
  for (int i = 0; i < 5; ++i)
    if (const int r = order(mine[i], theirs[i])) return r;
  return 0;
}

void CKelColDsc::Dump() {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !h->printFormatted) return;
  h->printFormatted("\nCKelColDsc: ");
  h->printFormatted(" Name=%s", mName ? mName : "");
  h->printFormatted(" Type=%d RetType=%d Prec=%d Scale=%d DType=%d Status=%d", static_cast<int>(mType), ResultType(),
                    static_cast<int>(mPrec), static_cast<int>(mScale), static_cast<int>(mDType),
                    static_cast<int>(mStatus));
}

namespace {
bool IsStringElement(const CKelResBuf* b) {
  // Chain(1) is tested first, so that the type is asked for only when there is an element at the
  // cursor.
  return b->Chain(1) && (b->Type() == kQdXdString || b->Type() == kQdRtString);
}
bool IsShortElement(const CKelResBuf* b) {
  return b->Chain(1) && (b->Type() == kQdXdShort || b->Type() == kQdRtShort);
}
}  // namespace

// Expects eight elements in the order that WriteResBuf writes in full form: name, character set,
// collation, then five shorts. The cursor moves past each one read and stays on an element of the
// wrong type. After a failure this descriptor holds what was read up to then.
int CKelColDsc::ReadXData(CKelResBuf* resbuf, int convert) {
  Init();
  auto text = [&](char** field, bool name) -> int {
    if (!IsStringElement(resbuf)) {
      PostError(2, 27, Message(9, 3));
      return 0;
    }
    const char* t = resbuf->GetString() ? resbuf->GetString() : "";
    char* converted = nullptr;
    if (convert == 1 && *t) {
      if (!mSys || !(converted = mSys->FromHostText(t, nullptr, 0))) return 0;
      t = converted;
    }
    // The name gets the trimming and folding of SetName. For the other two an empty text is stored
    // as null, which undoes the empty text written for a missing value.
    const int ok = name ? SetName(t) : SetText(field, *t ? t : nullptr);
    if (converted) mSys->ReleaseTempBuffer(&converted);
    resbuf->Next();
    return ok;
  };
  if (!resbuf || !text(&mName, true) || !text(&mCharSet, false) || !text(&mCollName, false)) return 0;
  int32_t* fields[5] = {&mType, &mPrec, &mScale, &mDType, &mStatus};
  for (int32_t* f : fields) {
    if (!IsShortElement(resbuf)) {
      PostError(2, 27, Message(9, 3));
      return 0;
    }
    *f = resbuf->GetShort();
    resbuf->Next();
  }
  return 1;
}

int CKelColDsc::SetNameOnly(CKelResBuf* resbuf) {
  Init();
  if (!resbuf || !IsStringElement(resbuf)) {
    // Set after Init, which resets the status to kFull; the failing path sets it as well.
    mStatus = kNameOnly;
    PostError(2, 27, Message(9, 3));
    return 0;
  }
  const int ok = SetName(resbuf->GetString());
  resbuf->Next();
  mStatus = kNameOnly;
  return ok;
}

// With `full` 0 just the name is written. Missing texts are written as empty ones, so the
// positions ReadXData relies on do not shift.
int CKelColDsc::WriteResBuf(CKelResBuf* resbuf, int full, int xdata) {
  if (!resbuf) return 0;
  if (!resbuf->Chain(1)) resbuf->GoLast();
  auto text = [&](const char* t) -> int {
    if (!xdata) return resbuf->AppendString(kQdRtString, t ? t : "");
    if (!t || !*t) return resbuf->AppendString(kQdXdString, "");
    char* host = mSys ? mSys->ToHostText(t, nullptr, 0) : nullptr;
    if (!host) return 0;
    const int ok = resbuf->AppendString(kQdXdString, host);
    mSys->ReleaseTempBuffer(&host);
    return ok;
  };
  if (!text(mName)) return 0;
  if (!full) return 1;
  if (!text(mCharSet) || !text(mCollName)) return 0;
  const int type = xdata ? kQdXdShort : kQdRtShort;
  for (int i = 0; i < 5; ++i)
    if (!resbuf->AppendNew(type)) return 0;
  const int32_t values[5] = {mType, mPrec, mScale, mDType, mStatus};
  // The five shorts are appended first, which leaves the cursor on the last of them. Going back 4
  // reaches the first, for example from index 7 to index 3, and the loop then fills them in order,
  // ending on the last again.
  resbuf->GoTo(resbuf->CurrentIndex() - 4);
  for (int i = 0; i < 5; ++i) {
    resbuf->SetShort(values[i]);
    if (i < 4) resbuf->Next();
  }
  return 1;
}

// Everything is gathered in locals and in `work`, and this descriptor is changed only by the final
// CopyFrom. A condition raised by TAV or a failing setter therefore leaves it as it was.
int CKelColDsc::FromTavColDsc(const CTavColDsc* tav) {
  if (!tav || !mSys) return 0;
  std::unique_ptr<CKelColDsc> work(new CKelColDsc(mSys));
  if (!work) {
    PostError(2, 2, nullptr);
    return 0;
  }
  std::string name, coll, charSet;
  int32_t type = 0, prec = 0, scale = 0, dtype = 0;
  const int ok = TavTry(
      [&] {
        const CTavIdent& id = tav->Name();
        // A delimited or empty name is put in quotes so that SetName keeps it unfolded; an
        // ordinary one is passed plain and gets folded.
        if (!id.IsDelimited() && id.Name().Length() > 0) {
          name = Narrow(id.Name());
          if (name.size() > 256) name.resize(256);
        } else {
          name = "\"" + Narrow(id.Name()) + "\"";
        }
        if (name.size() > 258) name.resize(258);
        if (const CTavUcStr* c = tav->CollationName(); c && c->Length() > 0) coll = Narrow(*c);
        const CTavValue* v = tav->Type();
        type = v ? v->TypeCode() : 0;
        // Just the two character types carry a character set; when TAV names none, the active one
        // is recorded.
        if (v && (type == 1 || type == 12)) {
          charSet = Narrow(static_cast<const CTavChar*>(v)->CharacterSetName());
          if (charSet.empty()) charSet = TavActiveCharSetName();
        }
        // The meaning of prec and scale depends on the type: a numeric of precision 10 and scale 2
        // gives prec 10, scale 2, while a character or bit type puts its length into prec. For
        // intervals prec is the leading precision, and scale holds the fractional one for the
        // codes tested below. What a type lacks stays 0.
        switch (type) {
          case 1: case 12: case 14: case 15: prec = v->Length(); break;
          case 2: case 3: prec = v->Precision(), scale = v->Scale(); break;
          case 6: prec = v->Precision(); break;
          case 9:
            dtype = v->DatetimeCode();
            if (dtype == 2) prec = v->TimePrecision();
            else if (dtype >= 3 && dtype <= 5) prec = v->TimestampPrecision();
            break;
          case 10:
            dtype = v->IntervalCode();
            prec = v->LeadingPrecision();
            if (dtype == 6 || dtype == 10 || dtype == 12 || dtype == 13) scale = v->FractionalPrecision();
            break;
          default: break;
        }
        return 1;
      },
      [&](TavConditionCode code) {
        mSys->TakeRaised(code);
        return 0;
      });
  if (!ok) return 0;
  if (!work->SetName(name.c_str()) || (!coll.empty() && !work->SetCollation(coll.c_str())) ||
      (!charSet.empty() && !work->SetCharSet(charSet.c_str())))
    return 0;
  work->mType = type, work->mPrec = prec, work->mScale = scale, work->mDType = dtype;
  return CopyFrom(work.get());
}

namespace {
// The TAV value of a descriptor's type (NULL), owned by the caller.
CTavValue* NewTypeValue(int32_t type, int32_t prec, int32_t scale, int32_t dtype, const char* charSet) {
  // Values of 0 or less count as not given, and most types below then use the default constructor.
  const uint32_t p = prec > 0 ? static_cast<uint32_t>(prec) : 0;
  const uint32_t s = scale > 0 ? static_cast<uint32_t>(scale) : 0;
  auto character = [&](bool varying) -> CTavValue* {
    CTavChar* c = p ? new CTavChar(p) : new CTavChar();
    // Holds the object while it is being set up, so it is freed if one of the calls throws.
    std::unique_ptr<CTavChar> own(c);
    if (varying) c->SetVarying();
    if (charSet && *charSet) c->SetCharacterSet(CTavUcStr(charSet));
    return own.release();
  };
  switch (type) {
    case -1: return new CTavOpaque();
    case 1: return character(false);
    case 12: return character(true);
    case 2: return p ? new CTavNumeric(p, s) : new CTavNumeric();
    case 3: return p ? new CTavDecimal(p, s) : new CTavDecimal();
    case 4: return new CTavInteger();
    case 5: return new CTavSmallint();
    case 6: return p ? new CTavFloat(p) : new CTavFloat();
    case 7: return new CTavReal();
    case 8: return new CTavDouble();
    case 9:
      if (dtype == 1) return new CTavDate();
      // Precision is passed on even when it is 0, unlike for the numeric types, where 0 selects
      // the default.
      if (dtype == 2) return new CTavTime(p);
      if (dtype >= 3 && dtype <= 5) return new CTavTimestamp(p);
      break;
    case 10:
      if (dtype == 1 || dtype == 2 || dtype == 7) return p ? new CTavIntervalYM(dtype, p) : new CTavIntervalYM(dtype);
      // The scale is handed over in both forms, so a missing leading precision has to be given
      // explicitly as the default constant.
      if ((dtype >= 3 && dtype <= 6) || (dtype >= 8 && dtype <= 13))
        return p ? new CTavIntervalDT(dtype, p, s) : new CTavIntervalDT(dtype, kTavIvDefaultLeading, s);
      break;
    case 14:
    case 15: {
      std::unique_ptr<CTavBit> b(prec >= 1 ? new CTavBit(p) : new CTavBit());
      if (type == 15) b->SetVarying();
      return b.release();
    }
    default: break;
  }
  // Unknown types, and datetime or interval types with an unknown dtype, end up as a plain
  // character value. The result is thus not null, which ToTavColDsc relies on when it uses the
  // value at once.
  return new CTavChar();
}
}  // namespace

// Turns the stored form back into an identifier: quotes become the delimited mark and are removed,
// and a missing name becomes a delimited empty one. A name that opens with a quote but is not
// enclosed gives an empty delimited name.
void CKelColDsc::GetIdent(CTavIdent* out) const {
  out->Clear();
  if (!mName) {
    out->MarkDelimited();
  } else if (mName[0] != '"') {
    out->SetName(CTavUcStr().Assign(mName, TavActiveCharSet()));
  } else {
    std::string inner = Enclosed(mName) ? std::string(mName + 1, std::strlen(mName) - 2) : std::string();
    out->MarkDelimited();
    out->SetName(CTavUcStr().Assign(inner.c_str(), TavActiveCharSet()));
  }
}

CTavColDsc* CKelColDsc::ToTavColDsc() {
  if (!mSys) return nullptr;
  return TavTry(
      [&]() -> CTavColDsc* {
        CTavIdent id;
        GetIdent(&id);
        // The value stays owned by this scope and is freed at its end; the descriptor is released
        // to the caller.
        std::unique_ptr<CTavValue> v(NewTypeValue(mType, mPrec, mScale, mDType, mCharSet));
        v->SetNull();
        std::unique_ptr<CTavColDsc> dsc(new CTavColDsc(id, v.get()));
        if (mCollName) dsc->SetCollation(CTavUcStr().Assign(mCollName, TavActiveCharSet()));
        return dsc.release();
      },
      [&](TavConditionCode code) -> CTavColDsc* {
        mSys->TakeRaised(code);
        return nullptr;
      });
}

// Works on a copy, because a character set that TAV does not know is taken out before the
// conversion; this descriptor keeps it. The removed name is added after the printed type, behind a
// message text. The result lies in a temporary buffer of mSys.
char* CKelColDsc::SqlTypeText() {
  if (!mSys) return nullptr;
  std::unique_ptr<CKelColDsc> copy(static_cast<CKelColDsc*>(Clone()));
  if (!copy) return nullptr;
  std::string unknown;
  if (copy->mCharSet) {
    // A condition raised by the lookup counts as not known, the same as a null result.
    const bool known = TavTry([&] { return TavGetCharSet(copy->mCharSet) != nullptr; },
                              [](TavConditionCode) { return false; });
    if (!known) {
      unknown = copy->mCharSet;
      copy->SetCharSet(nullptr);
    }
  }
  std::unique_ptr<CTavColDsc> tav(copy->ToTavColDsc());
  if (!tav) return nullptr;
  std::string text;
  const int ok = TavTry(
      [&] {
        CTavUcStr out;
        tav->Type()->PrintType(&out);
        text = Narrow(out);
        return 1;
      },
      [&](TavConditionCode code) {
        mSys->TakeRaised(code);
        return 0;
      });
  if (!ok) return nullptr;
  if (!unknown.empty()) text += std::string(Message(1, 78)) + unknown;
  char* buffer = mSys->GetTempBuffer(text.size());
  if (buffer) std::memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

int CKelColDsc::IsUsable() const { return mName && *mName && ResultType() != kQdRtNone; }

// Bit types have a text result and would pass IsUsable, so they are ruled out by their codes.
int CKelColDsc::IsKeyCandidate() const { return mType == 14 || mType == 15 ? 0 : IsUsable(); }

// Not symmetric: an integer column (4) accepts a decimal one (3), whose result is a real, but not
// the other way round. This side needs no check of its own type, since a missing result type
// cannot equal that of a usable column.
int CKelColDsc::IsAssignableFrom(const CKelColDsc* other) const {
  if (!other || !other->IsUsable()) return 0;
  const int mine = ResultType(), theirs = other->ResultType();
  return mine == theirs || (mine == kQdRtLong && theirs == kQdRtReal);
}
