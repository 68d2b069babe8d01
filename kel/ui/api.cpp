// KEL programming interface: the function table, the dispatch with its
// operation bracket, the result setters and the argument readers.
#include "kel/ui/api.h"

#include <cmath>
#include <cstring>
#include <string>

#include "kel/core/host.h"
#include "kel/core/resbuf.h"
#include "kel/core/sys.h"
#include "kel/links/hostobj.h"
#include "kel/ui/text.h"

// Turns one numbered call into one bracketed operation and one answer. SelectCall settles the call
// mode and code, Dispatch attaches the arguments and opens the operation, and Run picks the
// function, which reads through the Read methods and answers through the Result setters. Dispatch
// then commits or rolls back by whether a result was set, and ReturnToHost hands the answer on.
// The call mode is shared state: it decides which number types are read and written. The position
// of each name in this table is its code, so it must stay in step with the switch in Run.
const char* const KelApiFunction[kKelApiCodes] = {
    "KEL_HCS_API",       "KEL_VERSION",   "KEL_LPKEY",        "KEL_LPCREATE",   "KEL_LPERASE",
    "KEL_LPRENAME",      "KEL_LPISUPDATABLE", "KEL_LPPATH",   nullptr,          "KEL_DOCURRENT",
    "KEL_DOSTATUS",      "KEL_DOLIST",    "KEL_LPLIST",       nullptr,          nullptr,
    nullptr,             nullptr,         nullptr,            nullptr,          nullptr,
    nullptr,             "KEL_LINKGET",   "KEL_LINKCREATE",   "KEL_LINKUPDATE", "KEL_LINKREMOVE",
    nullptr,             nullptr,         "KEL_LSCREATE",     "KEL_LSQTY",      "KEL_LSGET",
    "KEL_LSADD",         "KEL_LSDEL",     "KEL_LSMEMB",       "KEL_LSUNITE",    "KEL_LSSUBTRACT",
    "KEL_LSINTERSECT",   "KEL_LSINTERSECTFILTER", "KEL_LSXNAMES", "KEL_LSLPNAMES", "KEL_LSENTSEL",
    "KEL_LSERASE",       "KEL_LSFREE",    "KEL_LSCOPY",       "KEL_LSISUPDATABLE", "KEL_LSCMP",
    "KEL_DOPATHCODE",    "KEL_DOPATHMAKE", "KEL_DOPATHNAME",  "KEL_DOCMP",      "KEL_ERRQTY",
    "KEL_ERRDSC",        "KEL_ERRCODE",   "KEL_ERRMSG",       nullptr,
};

namespace {

// A whole number from a real: finite and inside the 32-bit range after
// truncation toward zero.
bool WholeFromReal(double v, int32_t* out) {
  // The range test must come before the cast, because converting an out-of-range double to an
  // integer is undefined. 2147483647.9 truncates to 2147483647 and passes, -0.5 gives 0, and
  // 2147483648.0 is refused with `out` untouched.
  if (!std::isfinite(v)) return false;
  const double t = std::trunc(v);
  if (t < -2147483648.0 || t > 2147483647.0) return false;
  *out = static_cast<int32_t>(t);
  return true;
}

}  // namespace

int KelCopyHostText(char* out, int size, const char* text) {
  // One byte is kept for the closing zero, so a 2048-byte buffer takes at most 2047 bytes of text.
  if (!out || size < 1) return 0;
  // The cut never falls inside an escape.
  return static_cast<int>(KelCopyCut(out, text, static_cast<size_t>(size) - 1));
}

CKelApi::CKelApi(CKelCSys* sys) : CKelObject(sys) {
  // Dispatch takes any type other than kQdRtNone as a result, so both elements have to start with
  // it.
  mResultA.type = kQdRtNone;
  mResultB.type = kQdRtNone;
}

CKelApi::~CKelApi() {
  ResetElement(&mResultA);
  ResetElement(&mResultB);
  if (mArgs) mArgs->Reset();
  delete mArgs;
}

int CKelApi::Init() {
  if (!mArgs) mArgs = new CKelResBuf(mSys);
  if (!mArgs) return PostError(2, 2, nullptr), 0;
  return 1;
}

// Only a list result owns anything. String results merely point at text held elsewhere, so their
// pointer is cleared and not released.
void CKelApi::ResetElement(QdResBuf* element) {
  if (element->type == kQdRtResult && element->next) {
    if (const QdHostFuncs* h = KelHostFuncs()) h->releaseChain(element->next);
  }
  element->next = nullptr;
  element->type = kQdRtNone;
  std::memset(&element->v, 0, sizeof element->v);
}

QdResBuf* CKelApi::Dispatch(int mode, int code, QdResBuf* args) {
  mMode = mode;
  // The element for error queries is separate, so asking for errors leaves the last ordinary
  // result in mResultA as it was.
  ResetElement(&mResultB);
  mCurrent = &mResultB;
  if (!mArgs) return nullptr;
  mArgs->Attach(args);
  // The error queries run outside the bracket and without ClearErrors, which would wipe the very
  // records they are asked for.
  if (code >= 49 && code <= 53) {
    Run(code);
  } else {
    ResetElement(&mResultA);
    mCurrent = &mResultA;
    ClearErrors();
    if (mSys && mSys->BeginOperation() == 1) {
      if (code >= 1 && code <= 48) Run(code);
      else ApiError(906, 43);
      // The result element is the only success signal: a function that sets nothing is rolled
      // back, and the errors it posted stay for codes 49 to 53.
      if (mCurrent->type != kQdRtNone) {
        // Records posted on the way to a successful result are dropped first, so the count tested
        // below holds only what the commit posts. One such record discards the result even when
        // the commit answers 1.
        ClearErrors();
        if (mSys->CommitOperation() != 1 || ErrorCount() > 0) ResetElement(mCurrent);
      } else {
        mSys->AbortOperation();
      }
    }
  }
  // The chain belongs to the caller, so the wrapper must let go of it before the call returns.
  mArgs->Reset();
  return mCurrent->type != kQdRtNone ? mCurrent : nullptr;
}

// Some codes share a function and differ only in its argument: 2 and 8, 3 with 19 and 20, 10 and
// 13, 22 and 25, 23 and 26, 50 and 51, 33 to 35.
void CKelApi::Run(int code) {
  switch (code) {
    case 1: return Version();
    case 2: return LpnKey(0);
    case 3: return LpnCreate(3);
    case 4: return LpnErase();
    case 5: return LpnRename();
    case 6: return LpnIsUpdatable();
    case 7: return LpnPath();
    case 8: return LpnKey(1);
    case 9: return DoCurrent();
    case 10: return DoStatus(0);
    case 11: return DoList();
    case 12: return LpnList();
    case 13: return DoStatus(1);
    case 14: return LpnNode();
    case 15: return CurrentNode();
    case 16: return SetCurrent();
    case 17: return PathIsUpdatable();
    case 18: return ErasePattern();
    case 19: return LpnCreate(19);
    case 20: return LpnCreate(20);
    case 21: return LinkGet();
    case 22: return LinkCreate(0);
    case 23: return LinkUpdate(0);
    case 24: return LinkRemove();
    case 25: return LinkCreate(1);
    case 26: return LinkUpdate(1);
    case 27: return SetCreate();
    case 28: return SetQuantity();
    case 29: return SetGet();
    case 30: return SetAdd();
    case 31: return SetDelete();
    case 32: return SetMember();
    case 33:
    case 34:
    case 35: return SetCombine(code);
    case 36: return SetIntersectFilter();
    case 37: return SetBlockNames();
    case 38: return SetLpnNames();
    case 39: return SetEntSel();
    case 40: return SetErase();
    case 41: return SetFree();
    case 42: return SetCopy();
    case 43: return SetIsUpdatable();
    case 44: return SetCompare();
    case 45: return PathCode();
    case 46: return PathMake();
    case 47: return PathName();
    case 48: return PathCompare();
    case 49: return ErrorQuantity();
    case 50: return ErrorItem(1025);
    case 51: return ErrorItem(1026);
    case 52: return ErrorMessage();
    case 53: return ErrorList();
    default: return;
  }
}

// ---- the host's side ---------------------------------------------------------

int CKelApi::SelectCall(int32_t hostCode, QdResBuf* args, int* mode, int* code, QdResBuf** rest) {
  int m = kKelApiByName, c = hostCode;
  QdResBuf* a = args;
  if (hostCode == 0) {
    m = kKelApiGeneric;
    if (!args) return 0;
    if (args->type == kQdRtShort) c = args->v.sval;
    a = args->next;
  }
  // Also catches a generic call whose first element is not a short, since the code is then still
  // 0. The outs are written only on success.
  if (c < 1 || c > 53) return 0;
  if (mode) *mode = m;
  if (code) *code = c;
  if (rest) *rest = a;
  return 1;
}

void CKelApi::ReturnToHost(const QdResBuf* r) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h) return;
  // The null that Dispatch returns for no value is mapped to kQdRtNone and so reaches the host as
  // nil. A list must be handed over before the next ordinary Dispatch, which releases its chain.
  switch (r ? static_cast<int>(r->type) : static_cast<int>(kQdRtNone)) {
    case kQdRtReal: h->returnReal(r->v.real); return;
    case kQdRtShort: h->returnShort(r->v.sval); return;
    case kQdRtString:
      if (r->v.str) h->returnString(r->v.str);
      else h->returnNil();
      return;
    case kQdRtSelection: h->returnName(r->v.name, kQdRtSelection); return;
    case kQdRtLong: h->returnReal(static_cast<double>(r->v.lval)); return;
    case kQdRtT: h->returnTrue(); return;
    case kQdRtResult:
      if (r->next) h->returnList(r->next);
      else h->returnNil();
      return;
    default: h->returnNil(); return;
  }
}

// ---- results -------------------------------------------------------------------

void CKelApi::ResultString(const char* text) {
  ResetElement(mCurrent);
  mCurrent->type = kQdRtString;
  mCurrent->v.str = const_cast<char*>(text);
}

void CKelApi::ResultText(const char* hostText) {
  KelCopyHostText(mResultText, sizeof mResultText, hostText);
  ResultString(mResultText);
}

void CKelApi::ResultList(QdResBuf* head) {
  // The reset releases the list held so far, so `head` must not be that same chain.
  ResetElement(mCurrent);
  mCurrent->type = kQdRtResult;
  mCurrent->next = head;
}

void CKelApi::ResultTrue(int flag) {
  ResetElement(mCurrent);
  // Any flag other than 1 leaves the element empty, which Dispatch treats as no result: the
  // operation is rolled back and the host gets nil.
  if (flag == 1) mCurrent->type = kQdRtT;
}

void CKelApi::ResultShort(int value) {
  ResetElement(mCurrent);
  mCurrent->type = kQdRtShort;
  // Only 16 bits are kept, so callers have to stay within -32768 to 32767.
  mCurrent->v.sval = static_cast<int16_t>(value);
}

void CKelApi::ResultReal(int32_t value) {
  ResetElement(mCurrent);
  mCurrent->type = kQdRtReal;
  mCurrent->v.real = static_cast<double>(value);
}

void CKelApi::ResultSelection(const int32_t* name) {
  ResetElement(mCurrent);
  mCurrent->type = kQdRtSelection;
  mCurrent->v.name[0] = name[0];
  mCurrent->v.name[1] = name[1];
}

int CKelApi::AppendWhole(CKelResBuf* list, int32_t value) {
  // Mirrors ReadNumber: by name a whole number goes out as a real, in the other modes as a long,
  // so a program can pass it back as an argument.
  if (mMode == kKelApiByName) return list->AppendNew(kQdRtReal) && list->SetReal(static_cast<double>(value));
  return list->AppendNew(kQdRtLong) && list->SetLong(value);
}

int CKelApi::AppendHostString(CKelResBuf* list, const char* dbmsText) {
  if (!dbmsText || !*dbmsText) return list->AppendString(kQdRtString, "");
  // The converted text is a temporary buffer, given back whether or not the append worked. A
  // failed conversion appends nothing and gives 0.
  char* host = mSys ? mSys->ToHostText(dbmsText, nullptr, 0) : nullptr;
  const int ok = host && list->AppendString(kQdRtString, host);
  if (host) mSys->ReleaseTempBuffer(&host);
  return ok;
}

// ---- errors --------------------------------------------------------------------

int CKelApi::ArgError(int position, bool missing) {
  std::string text = Message(17, missing ? 1 : 2);
  // Position 2 appends " 2" to the message; position 0 leaves the message as it is.
  if (position > 0) text += " " + std::to_string(position);
  KelCopyHostText(mErrorText, sizeof mErrorText, text.c_str());
  PostError(8, 901, mErrorText);
  return 0;
}

int CKelApi::ApiError(int code, int number, bool warning) {
  KelCopyHostText(mErrorText, sizeof mErrorText, Message(17, number));
  if (warning) PostWarning(8, code, mErrorText);
  else PostError(8, code, mErrorText);
  return 0;
}

int CKelApi::NamedError(int code, int number, const char* name) {
  const std::string text = std::string(Message(17, number)) + " " + (name ? name : "");
  KelCopyHostText(mErrorText, sizeof mErrorText, text.c_str());
  PostError(8, code, mErrorText);
  return 0;
}

// ---- readers -------------------------------------------------------------------

int CKelApi::ReadNumber(int32_t* out, CKelResBuf* c) {
  if (!c) c = mArgs;
  int32_t v = 0;
  bool ok = false;
  switch (c->Type()) {
    case kQdRtLong: ok = mMode != kKelApiByName, v = c->GetLong(); break;
    case kQdRtShort: ok = mMode == kKelApiByName, v = c->GetShort(); break;
    case kQdRtReal: ok = mMode == kKelApiByName && WholeFromReal(c->GetReal(), &v); break;
    default: break;
  }
  if (c->Chain(1)) c->Next();
  if (!ok) return 0;
  if (out) *out = v;
  return 1;
}

int32_t CKelApi::ReadLinkId(CKelResBuf* c) {
  int32_t v = -1;
  // -1 stands for an unreadable argument, so a caller cannot tell it from a passed -1.
  return ReadNumber(&v, c) ? v : -1;
}

int32_t CKelApi::ReadSetId(CKelResBuf* c) {
  if (!c) c = mArgs;
  // ReadLinkId moves on even when it fails, so the position is noted first and restored
  // afterwards. The caller must advance the chain itself.
  const int at = c->CurrentIndex();
  const int32_t v = ReadLinkId(c);
  // Reads without advancing: back to the element read.
  if (at >= 0) c->GoTo(at);
  return v;
}

int32_t CKelApi::ReadIndex(CKelResBuf* c) { return ReadSetId(c); }

int CKelApi::ReadLinkKind(CKelResBuf* c) {
  if (!c) c = mArgs;
  // Takes a short in every call mode, unlike ReadNumber. Values other than 1 and 2 come back as 0,
  // the same as a wrong type.
  const int v = c->Type() == kQdRtShort ? c->GetShort() : 0;
  if (c->Chain(1)) c->Next();
  return v == 1 || v == 2 ? v : 0;
}

int CKelApi::ReadEntity(uint32_t* id, CKelResBuf* c) {
  if (!c) c = mArgs;
  uint32_t object = 0;
  // The type is tested first, so the name is only fetched from an entity element. An id of 0
  // counts as failure.
  const bool ok = c->Type() == kQdRtEntityName && KelNameToId(c->GetEName(), &object) && object;
  if (c->Chain(1)) c->Next();
  if (!ok) return 0;
  if (id) *id = object;
  return 1;
}

int CKelApi::ReadSelectionSet(int32_t* name, CKelResBuf* c) {
  if (!c) c = mArgs;
  const bool ok = c->Type() == kQdRtSelection;
  if (ok && name) name[0] = c->GetEName()[0], name[1] = c->GetEName()[1];
  if (c->Chain(1)) c->Next();
  return ok ? 1 : 0;
}

int CKelApi::ReadText(int allowNull, const char** text, CKelResBuf* c) {
  if (!c) c = mArgs;
  // With allowNull 1 a string element without text succeeds and sets `*text` to null, so such
  // callers must test the pointer as well as the answer.
  const bool ok = c->Type() == kQdRtString && (c->GetString() || allowNull == 1);
  if (ok && text) *text = c->GetString();
  if (c->Chain(1)) c->Next();
  return ok ? 1 : 0;
}

int CKelApi::IsValidName(const char* text) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!text || !h || !h->checkSymbolName || !mSys) return 0;
  char* host = mSys->ToHostText(text, nullptr, 0);
  if (!host) return 0;
  // The check runs on the converted host text, and the answer is taken before that buffer is given
  // back. A missing host function or a failed conversion counts as not valid.
  const int ok = h->checkSymbolName(host, 1) == kQdNormal ? 1 : 0;
  mSys->ReleaseTempBuffer(&host);
  return ok;
}
