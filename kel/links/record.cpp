// KEL links: link and DO records in extended data, and the packed key block.
#include "kel/links/record.h"

#include <cstring>
#include <new>
#include <string>

#include "kel/core/coldsc.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/resbuf.h"
#include "kel/core/sys.h"
#include "kel/links/dsys.h"
#include "kel/links/keys.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace {

// Error 723 (44/1): a record element of the wrong group.
int WrongGroup(CKelObject* o) {
  o->PostError(6, 723, o->Message(44, 1));
  return 0;
}

// A text element may carry the extended-data string group or the plain result string group, and
// both count as a text here.
bool IsString(const CKelResBuf* r) { return r->Type() == kQdXdString || r->Type() == kQdRtString; }

// The text `text` of character set `charSetName` (null: the active set)
// as host text; false, with the library's condition taken over, when the
// set is unknown or the text cannot be read in it.
bool KeyTextToHost(CKelCSys* sys, const char* text, const char* charSetName, std::string* out) {
  // A condition raised by the library while reading or converting the text ends in the second
  // function, so callers see a plain false and no exception for it.
  return TavTry(
      [&] {
        CTavUcStr u;
        u.Assign(text, charSetName && *charSetName ? charSetName : nullptr);
        const int32_t n = u.MbLength(TavAsciiCharSet());
        // The buffer is one byte longer than the measured length, as room for a terminating zero,
        // and is then cut to the bytes written: a text measured at 5 bytes gets a buffer of 6 and
        // ends as a string of size 5.
        out->assign(static_cast<size_t>(n) + 1, '\0');
        const int32_t written = u.ToMb(out->data(), n + 1, TavAsciiCharSet());
        out->resize(written >= 0 && written <= n ? static_cast<size_t>(written) : 0);
        return true;
      },
      [&](TavConditionCode code) {
        if (sys) sys->TakeRaised(code);
        return false;
      });
}

// Bytes of the value of result type `type` at `at` with `left` bytes
// remaining (texts with their zero byte); -1 when the value is cut.
int32_t ValueLength(int type, const char* at, int32_t left) {
  // Numbers have a fixed size, 8 bytes for a real and 4 for a long; a text runs to its zero byte.
  // The bytes A, B, 0 with 3 left give 3; with 2 left no zero is found and the answer is -1.
  if (type == kQdRtReal) return left >= 8 ? 8 : -1;
  if (type == kQdRtLong) return left >= 4 ? 4 : -1;
  // A text needs at least its zero byte, so nothing left counts as cut. The test also keeps a
  // negative count from becoming a huge size for memchr.
  if (left <= 0) return -1;
  const void* nul = std::memchr(at, 0, static_cast<size_t>(left));
  return nul ? static_cast<int32_t>(static_cast<const char*>(nul) - at) + 1 : -1;
}

// A new chain filled by `fill`: null, with nothing kept, when it cannot be
// made (2/2) or `fill` fails.
template <class Fill>
CKelResBuf* NewChain(CKelObject* o, Fill fill) {
  auto* r = new CKelResBuf(o->GetSys());
  if (!r) {
    o->PostError(2, 2, nullptr);
    return nullptr;
  }
  // A chain that was filled in part is deleted whole, so a caller gets a complete chain, which it
  // then owns, or null.
  if (!fill(r)) {
    delete r;
    return nullptr;
  }
  return r;
}

}  // namespace

// ---- CKelDPack --------------------------------------------------------------

int CKelDPack::Init() {
  // The allocated bytes stay for the next record; the used length alone says how many of them are
  // values.
  mUsed = 0;
  return 1;
}

void CKelDPack::Dump() {
  KelPrint("\n------- CKelDPack Debug start ------------");
  KelPrint("\n------- CKelDPack Debug end --------------");
}

int CKelDPack::CopyBytes(CKelBuffer* other) {
  // Copying from itself would end in setting the used length to the whole size, and bytes beyond
  // the values would then count as values.
  if (other == this) return 1;
  if (!CKelBuffer::CopyBytes(other)) return 0;
  mUsed = mSize;
  return 1;
}

int CKelDPack::FromResBuf(CKelResBuf* resbuf) {
  // The used length is cleared before the read and set again from a positive count, so a failed
  // read leaves an empty pack and not the length of the record before it.
  mUsed = 0;
  const int n = CKelBuffer::FromResBuf(resbuf);
  mUsed = n > 0 ? n : 0;
  return n;
}

int CKelDPack::SetBytes(const void* bytes, int32_t n) {
  mUsed = 0;
  // Null bytes are accepted with a length of 0, which makes the pack empty. For that case memcpy
  // is passed over too, as it must not get a null pointer.
  if (n < 0 || (n > 0 && !bytes)) {
    PostError(1, 1, nullptr);
    return 0;
  }
  if (n > 0) {
    if (!Grow(n)) return 0;
    std::memcpy(mData, bytes, static_cast<size_t>(n));
  }
  mUsed = n;
  return 1;
}

// Walks the packed values in the order of the key columns, copies numbers as they are, turns texts
// into host text, and collects the result in `work` before the first element is appended. A value
// or column that fails therefore leaves `resbuf` untouched.
int CKelDPack::WriteXData(CKelResBuf* resbuf, CKelList* keys, CKelBuffer* work) {
  if (!resbuf || !keys || !work) {
    PostError(1, 1, nullptr);
    return 0;
  }
  // This is a starting size, at least one byte. A converted text can be longer than its source, so
  // `put` grows the buffer for each value.
  if (!work->IsAllocated() && !work->Allocate(mUsed > 0 ? mUsed : 1)) return 0;
  int32_t from = 0, to = 0;
  auto put = [&](const void* bytes, int32_t n) {
    // The room is tested by subtraction because `to + n` could overflow before Grow saw it.
    if (n > INT32_MAX - to || !work->Grow(to + n)) return false;
    std::memcpy(work->Data() + to, bytes, static_cast<size_t>(n));
    to += n;
    return true;
  };
  for (int32_t c = 0; c < keys->Count(); ++c) {
    CKelObject* o = keys->At(c);
    // A null entry or an object that is no column gets type 0, which the next test refuses
    // together with the unsupported types.
    const int type = o && o->IsKindOf(kKelColDsc) ? static_cast<CKelColDsc*>(o)->ResultType() : 0;
    if (type != kQdRtReal && type != kQdRtLong && type != kQdRtString) {
      PostError(1, 1, nullptr);
      return 0;
    }
    if (from >= mUsed) return 0;  // the values end before the columns
    const char* at = mData + from;
    const int32_t n = ValueLength(type, at, mUsed - from);
    if (n < 0) {
      PostError(1, 1, nullptr);
      return 0;
    }
    // `from` counts source bytes and `to` written bytes, and they part once a text changes its
    // length. For a long and the text AB, `from` goes 0, 4, 7; if the host text takes 4 bytes,
    // `to` goes 0, 4, 9.
    from += n;
    if (type != kQdRtString) {
      if (!put(at, n)) return 0;
      continue;
    }
    std::string host;
    if (!KeyTextToHost(mSys, at, static_cast<CKelColDsc*>(o)->GetCharSet(), &host)) return 0;
    // The zero byte is written along with the text, since it is what separates a text from the
    // value after it.
    if (!put(host.c_str(), static_cast<int32_t>(host.size()) + 1)) return 0;
  }
  // Reached with nothing written when the column list is empty; a record without key bytes is
  // refused.
  if (to < 1) {
    PostError(1, 1, nullptr);
    return 0;
  }
  // The items go behind what the chain holds already, wherever its current position was.
  resbuf->GoLast();
  // One binary element holds at most kQdMaxBinaryItem bytes, so longer blocks are split in order
  // and the last item takes the rest. With a limit of 100, 250 bytes would become items of 100,
  // 100 and 50.
  for (int32_t at = 0; at < to; at += kQdMaxBinaryItem) {
    const int32_t n = to - at < kQdMaxBinaryItem ? to - at : kQdMaxBinaryItem;
    if (!resbuf->AppendNew(kQdXdBinary) || !resbuf->SetBinary(work->Data() + at, n)) return 0;
  }
  return 1;
}

int CKelDPack::UnpackUsed(CKelResBuf* resbuf, CKelList* keys) {
  // The buffer's reader walks its whole size: for the call the used length
  // is the size, so bytes left from a longer earlier record are never read.
  const int32_t size = mSize;
  // A 40-byte buffer that holds a 12-byte record is read as 12 bytes.
  if (mUsed < mSize) mSize = mUsed;
  const int ok = UnpackToResBuf(resbuf, keys);
  // The size is put back after a failure as well; otherwise the buffer would pass for the shorter
  // one from then on.
  mSize = size;
  return ok;
}

// ---- CKelDRecord ------------------------------------------------------------

int CKelDRecord::Read(CKelResBuf*, QdDbObject*) { return 0; }
// These are the answers for a part that a kind of record does not have: null, 0 or an id of 0,
// while the setters refuse with 0. None of them posts an error, so a caller must test the answer
// itself.
CKelResBuf* CKelDRecord::Write() { return nullptr; }
int32_t CKelDRecord::Number() { return 0; }
CKelPath* CKelDRecord::Path() { return nullptr; }
CKelDPack* CKelDRecord::Pack() { return nullptr; }
CKelStrList* CKelDRecord::Names() { return nullptr; }
CKelList* CKelDRecord::Keys() { return nullptr; }
const char* CKelDRecord::LpnName() { return nullptr; }
void CKelDRecord::ObjectId(uint32_t* out) {
  if (out) *out = 0;
}
void CKelDRecord::OwnerId(uint32_t* out) {
  if (out) *out = 0;
}
int CKelDRecord::SetLpnName(const char*) { return 0; }
int CKelDRecord::SetKeys(CKelList*) { return 0; }
int CKelDRecord::SetFrom(CKelObject*) { return 0; }
int CKelDRecord::SetPath(CKelPath*) { return 0; }
int CKelDRecord::SetNumber(int32_t) { return 0; }
int CKelDRecord::SetObjectId(uint32_t) { return 0; }
int CKelDRecord::SetOwnerId(uint32_t) { return 0; }

// Joins an application-name element and the elements made by Write into one host chain. The caller
// owns the result and gives it back with releaseChain.
QdResBuf* CKelDRecord::MakeXData(const char* appName) {
  const QdHostFuncs* h = KelHostFuncs();
  QdResBuf* head = h && h->buildChain && appName ? h->buildChain(kQdXdApp, appName, 0) : nullptr;
  if (!head) {
    PostError(2, 2, nullptr);
    return nullptr;
  }
  CKelResBuf* body = Write();
  QdResBuf* chain = body ? body->Chain(0) : nullptr;
  // Without a body chain the name element alone would be a record with no content, so it is
  // released and null is answered.
  if (!chain) {
    delete body;
    h->releaseChain(head);
    return nullptr;
  }
  // The elements pass to the chain that is returned. The wrapper has to let go of them before it
  // is deleted, or `head` would lead to released memory.
  body->Reset();
  delete body;
  head->next = chain;
  return head;
}

// ---- CKelDVM2LinkRecord -----------------------------------------------------

CKelDVM2LinkRecord::~CKelDVM2LinkRecord() {
  // `mKeys` is not deleted here: in this class it is a borrowed pointer to the columns of a row's
  // LPN or to a list given to SetKeys.
  delete mPath;
  delete mPack;
  delete mNames;
  delete mWork;
}

// Makes just the parts that are missing, so a call after a failed one completes the set and parts
// that exist are reused.
bool CKelDVM2LinkRecord::MakeParts() {
  if (!mPath) mPath = new CKelPath(mSys);
  if (!mPack) mPack = new CKelDPack(mSys);
  if (!mNames) mNames = new CKelStrList(mSys);
  if (!mWork) mWork = new CKelBuffer(mSys);
  if (mPath && mPack && mNames && mWork) return true;
  PostError(2, 2, nullptr);
  return false;
}

int CKelDVM2LinkRecord::Init() {
  if (!MakeParts()) return 0;
  mPath->Init();
  mPack->Init();
  mNames->Clear();
  // The record number is not among the values reset here. The key columns are, so Write refuses
  // until SetKeys or SetFrom gives them again.
  mObjectId = mOwnerId = 0;
  mLinkWord = 0;
  mKeys = nullptr;
  return 1;
}

void CKelDVM2LinkRecord::Dump() {
  // The older link record's Dump calls this one, so the heading is chosen by the object's real
  // class.
  KelPrint(isA() == kKelDVM1LinkRecord ? "\n------- CKelDVM1LinkRecord Debug start -----------\n"
                                       : "\n------- CKelDVM2LinkRecord Debug start -----------\n");
  if (mPath) mPath->Dump();
  if (mPack) mPack->Dump();
  if (mNames) mNames->Dump();
  KelPrint(isA() == kKelDVM1LinkRecord ? "\n------- CKelDVM1LinkRecord Debug end --------------"
                                       : "\n------- CKelDVM2LinkRecord Debug end --------------");
}

// An empty list is answered as null, so callers need one test for a record without names.
CKelStrList* CKelDVM2LinkRecord::Names() { return mNames && mNames->Count() > 0 ? mNames : nullptr; }

void CKelDVM2LinkRecord::ObjectId(uint32_t* out) {
  if (out) *out = mObjectId;
}
void CKelDVM2LinkRecord::OwnerId(uint32_t* out) {
  if (out) *out = mOwnerId;
}

int CKelDVM2LinkRecord::SetKeys(CKelList* list) {
  // The list is not copied; it must stay alive until Write has used it.
  mKeys = list;
  return 1;
}

// Takes one part of the record from an object: attribute names from a string list, or packed
// values from a key value. Any other object is refused with 0 and no error.
int CKelDVM2LinkRecord::SetFrom(CKelObject* object) {
  if (!object) {
    PostError(1, 1, nullptr);
    return 0;
  }
  if (object->isA() == kKelStrList) {
    if (!mNames && !(mNames = new CKelStrList(mSys))) return PostError(2, 2, nullptr), 0;
    return mNames->CopyBytes(static_cast<CKelStrList*>(object));
  }
  // Key values: the packed bytes, and the key columns of the row's LPN
  // (none for a row that is not bound).
  if (object->IsKindOf(kKelKeyVal)) {
    if (!mPack && !(mPack = new CKelDPack(mSys))) return PostError(2, 2, nullptr), 0;
    if (mPack->CopyBytes(static_cast<CKelKeyVal*>(object)) != 1) return PostError(1, 1, nullptr), 0;
    // A key value that is no row, or a row not bound to an LPN, leaves no columns, and Write then
    // fails with 1/1 unless SetKeys follows.
    mKeys = object->IsKindOf(kKelKeyBuf) ? static_cast<CKelKeyBuf*>(object)->GetKeyColumns() : nullptr;
    return 1;
  }
  return 0;
}

int CKelDVM2LinkRecord::SetPath(CKelPath* path) {
  if (!mPath && !(mPath = new CKelPath(mSys))) return PostError(2, 2, nullptr), 0;
  return mPath->CopyFrom(path);
}

int CKelDVM2LinkRecord::SetNumber(int32_t n) {
  mNumber = n;
  return 1;
}
int CKelDVM2LinkRecord::SetObjectId(uint32_t id) {
  mObjectId = id;
  return 1;
}
int CKelDVM2LinkRecord::SetOwnerId(uint32_t id) {
  mOwnerId = id;
  return 1;
}

void CKelDVM2LinkRecord::TakeIds(QdDbObject* host, bool objectToo) {
  mOwnerId = host ? host->ownerId() : 0;
  if (objectToo) mObjectId = host ? host->id() : 0;
}

// All parts must be there before a chain is begun; a missing column list is the usual sign that no
// bound row was given.
CKelResBuf* CKelDVM2LinkRecord::Write() {
  if (!mPath || !mPack || !mKeys || !mNames || !mWork) {
    PostError(1, 1, nullptr);
    return nullptr;
  }
  return NewChain(this, [&](CKelResBuf* r) {
    // The order is the one Read's steps 1 to 6 expect: number, names flag, path, key block, link
    // word, names. The first call that fails stops the rest, and NewChain drops what was made. The
    // flag is 1 with names and 0 without, but Read checks just its type and finds names by the
    // element after the link word.
    return r->AppendNew(kQdXdLong) && r->SetLong(mNumber) && r->AppendNew(kQdXdShort) &&
           r->SetShort(mNames->Count() > 0 ? 1 : 0) && mPath->WriteResBuf(r, 1, 1) &&
           mPack->WriteXData(r, mKeys, mWork) && r->AppendNew(kQdXdLong) &&
           r->SetLong(static_cast<int32_t>(mLinkWord)) && mNames->ToResBuf(r, 1);
  });
}

// Each step handles one part of the record, and steps 4 and 6 may take several elements. A chain
// that ends between two steps stops the loop without an error, so a short record leaves its later
// parts as Init set them.
int CKelDVM2LinkRecord::Read(CKelResBuf* chain, QdDbObject* host) {
  if (!chain) {
    PostError(1, 1, nullptr);
    return 0;
  }
  // Init clears the names as well, but not when it fails for want of a part; this keeps the names
  // of an earlier record from surviving that.
  if (mNames) mNames->Clear();
  int ok = Init();
  for (int step = 0; ok && step <= 7 && chain->Chain(1); ++step) {
    const int type = chain->Type();
    switch (step) {
      case 0:
      case 2:
        if (type != (step == 0 ? kQdXdControl : kQdXdShort)) ok = WrongGroup(this);
        else chain->Next();
        break;
      case 1:
      case 5:
        if (type != kQdXdLong) {
          ok = WrongGroup(this);
        } else {
          if (step == 1) mNumber = chain->GetLong();
          else mLinkWord = static_cast<uint32_t>(chain->GetLong());
          chain->Next();
        }
        break;
      case 3: ok = ReadLpnName(chain); break;
      case 4: ok = mPack->FromResBuf(chain) > 0; break;
      case 6:
        // A control element here means there are no names. It is left in place, because step 7
        // tests that same element.
        if (type != kQdXdControl) ok = mNames->ReadResBuf(chain, 1) > 0;
        break;
      case 7:
        if (type != kQdXdControl) ok = WrongGroup(this);
        break;
    }
  }
  // The ids are taken after a failed read too, so a caller can still tell which object the record
  // came from.
  TakeIds(host, true);
  return ok ? 1 : 0;
}

// Reads the path element, and while a scan is running keeps the last name with its stored form. A
// run of links with the same name then skips the conversion.
int CKelDVM2LinkRecord::ReadLpnName(CKelResBuf* chain) {
  const int type = chain->Type();
  const char* text = type == kQdXdString || type == kQdRtString ? chain->GetString() : nullptr;
  CKelDSys* dsys = GetDSys();
  const uint64_t scan = dsys ? dsys->ScanStamp() : 0;
  // A stamp of 0 marks that nothing may be kept, as does an element without text; both take the
  // plain read.
  if (!scan || !text) return mPath->ReadXData(chain, 1, 1);
  // The character set is compared as well, since the same host bytes can convert to another name
  // under another set.
  if (mKeptScan == scan && mKeptSet == TavActiveCharSet() && mKeptText == text) {
    // What ReadXData leaves: the path reset and the name stored (its bytes
    // as storing the name after four empty components lays them out).
    mPath->Reset();
    const int ok = mPath->SetUsedBytes(mKeptPath.data(), static_cast<int32_t>(mKeptPath.size()));
    // The plain read moves past its element, so this shortcut must do so too, or step 4 would
    // start on the name.
    chain->Next();
    return ok;
  }
  // The stamp is cleared before the kept text changes. If a later step fails, the stamp stays 0,
  // which no running scan has, and a half-replaced entry cannot match.
  mKeptScan = 0;
  try {
    mKeptText = text;
  } catch (const std::bad_alloc&) {
    return mPath->ReadXData(chain, 1, 1);
  }
  // The count of posted records is compared before and after. A name whose reading posts something
  // must be read in full each time, or the repeats would go unreported.
  const int before = mSys ? mSys->RecordCount() : -1;
  const int ok = mPath->ReadXData(chain, 1, 1);
  // Only a name read without a record posted is kept.
  if (ok == 1 && mPath->Get(5) && mSys && mSys->RecordCount() == before) {
    try {
      // Four zero bytes stand for the four empty components before the name: ABC is kept as 0 0 0
      // 0 A B C 0, 8 bytes.
      mKeptPath.assign(4, '\0');
      mKeptPath += mPath->Get(5);
      mKeptPath += '\0';
      mKeptSet = TavActiveCharSet();
      // Set last, once text, path and character set are all in place, because this is what makes
      // the entry valid.
      mKeptScan = scan;
    } catch (const std::bad_alloc&) {
    }
  }
  return ok;
}

// ---- CKelDVM1LinkRecord -----------------------------------------------------

CKelDVM1LinkRecord::~CKelDVM1LinkRecord() { delete mOwnedKeys; }

int CKelDVM1LinkRecord::Init() {
  if (!CKelDVM2LinkRecord::Init()) return 0;
  if (!mOwnedKeys && !(mOwnedKeys = new CKelList(mSys, 10))) return PostError(2, 2, nullptr), 0;
  // The base Init has just set `mKeys` to null, so it is pointed at the record's own list after
  // that call.
  mOwnedKeys->Init();
  mKeys = mOwnedKeys;
  return 1;
}

void CKelDVM1LinkRecord::Dump() { CKelDVM2LinkRecord::Dump(); }

// Copies the columns into the record's own list, unlike the newer record, so the caller's list may
// go afterwards. The own list given back is accepted without being copied onto itself.
int CKelDVM1LinkRecord::SetKeys(CKelList* list) {
  if (!mOwnedKeys && !(mOwnedKeys = new CKelList(mSys, 10))) return PostError(2, 2, nullptr), 0;
  mKeys = mOwnedKeys;
  return list == mOwnedKeys ? 1 : mOwnedKeys->CopyFrom(list);
}

CKelResBuf* CKelDVM1LinkRecord::Write() {
  if (!mPath || !mKeys || !mPack || !mNames) {
    PostError(1, 1, nullptr);
    return nullptr;
  }
  // The key values are all that is written, one after another as the columns describe them; the
  // path and the names have to exist but are not put into the chain.
  return NewChain(this, [&](CKelResBuf* r) { return mPack->UnpackUsed(r, mKeys); });
}

int CKelDVM1LinkRecord::Read(CKelResBuf* chain, QdDbObject* host) {
  if (!chain) {
    PostError(1, 1, nullptr);
    return 0;
  }
  // The parts stay (the key list is kept between reads of one path); the
  // values of an earlier record do not.
  if (!MakeParts()) return 0;
  if (!mOwnedKeys && !(mOwnedKeys = new CKelList(mSys, 10))) return PostError(2, 2, nullptr), 0;
  // SetFrom can leave `mKeys` on a row's columns, so it is turned back to the own list before
  // reading.
  mKeys = mOwnedKeys;
  mPack->Init();
  mNames->Clear();
  mLinkWord = 0;
  // The path is read into a work object first and compared. Key names and types are rebuilt only
  // when it differs from the last record's path, which saves that work for a run of links to one
  // table.
  CKelPath work(mSys);
  CKelColDsc column(mSys);
  bool changed = false;
  int ok = 1;
  bool done = false;
  for (int step = 0; ok && !done && chain->Chain(1); ++step) {
    switch (step) {
      case 0:
        ok = work.ReadList(chain);
        if (ok && work.Compare(mPath) != 0) {
          ok = mPath->CopyFrom(&work);
          changed = true;
        }
        break;
      case 1:
        if (chain->Type() != kQdXdControl) {
          ok = WrongGroup(this);
          break;
        }
        chain->Next();
        if (changed) mOwnedKeys->Init();
        while (ok && chain->Chain(1) && chain->Type() != kQdXdControl) {
          // For an unchanged path the names are stepped over and the kept columns serve.
          if (!changed) {
            chain->Next();
            continue;
          }
          ok = column.SetNameOnly(chain);
          if (ok) {
            // One work column reads all the names, so the list gets a copy of it. The list owns
            // the copy once Append succeeds; until then it is deleted here.
            CKelObject* copy = column.Clone();
            ok = copy && mOwnedKeys->Append(copy);
            if (!ok && copy) delete copy;
          }
        }
        if (ok) chain->Next();
        break;
      case 2: {
        if (chain->Type() != kQdXdControl) {
          ok = WrongGroup(this);
          break;
        }
        chain->Next();
        if (changed) {
          // The values are walked twice: first their group codes give the columns their types,
          // then the position returns to `first` so that the pack reads the same elements.
          const int first = chain->CurrentIndex();
          for (int32_t c = 0; ok && chain->Chain(1) && chain->Type() != kQdXdControl; ++c, chain->Next()) {
            auto* col = static_cast<CKelColDsc*>(mOwnedKeys->At(c));
            // More values than key names leave a value without a column, and the record is
            // refused.
            if (!col) {
              PostError(1, 1, nullptr);
              ok = 0;
            } else {
              col->SetTypeFromCode(chain->Type());
            }
          }
          if (!ok) break;
          chain->GoTo(first);
        }
        ok = mPack->FromResBuf(chain) > 0;
        if (ok && chain->Chain(1)) {
          if (chain->Type() != kQdXdControl) ok = WrongGroup(this);
          else chain->Next();
        }
        break;
      }
      case 3: {
        const QdHostFuncs* h = KelHostFuncs();
        uint32_t id = 0;
        const char* handle = IsString(chain) ? chain->GetString() : nullptr;
        if (!handle) {
          ok = WrongGroup(this);
          break;
        }
        // A handle has meaning within one drawing, so it is resolved in the host object's own
        // drawing, or in the current one when there is no object.
        QdDbDatabase* db = host ? host->drawing() : (h && h->currentDrawing ? h->currentDrawing() : nullptr);
        CKelDSys* dsys = GetDSys();
        const bool resolved = dsys ? dsys->ResolveOlderHandle(db, handle, &id)
                                   : h && h->handleToId && h->handleToId(db, handle, &id) == kQdOk && id;
        if (!resolved) {
          // The handle text goes into the error, since no object id exists to name the link by.
          BeginError(6, 702, Message(44, 2));
          SetErrorText(1032, handle);
          CommitError();
          ok = 0;
          break;
        }
        mObjectId = id;
        chain->Next();
        break;
      }
      case 4:
        if (chain->Type() != kQdXdShort) {
          // A 0 says that no names follow: reading ends here, with the chain moved past its last
          // element. Any other number leads on to the name list in step 5.
          ok = WrongGroup(this);
        } else if (chain->GetShort() == 0) {
          mNames->Clear();
          chain->GoLast();
          chain->Next();
          done = true;
        } else {
          chain->Next();
        }
        break;
      case 5:
        if (chain->Type() != kQdXdControl) {
          ok = WrongGroup(this);
          break;
        }
        chain->Next();
        // The two control elements may stand directly together; an empty name list is accepted.
        if (chain->Chain(1) && chain->Type() != kQdXdControl) ok = mNames->ReadResBuf(chain, 1) > 0;
        if (ok && chain->Chain(1)) {
          if (chain->Type() != kQdXdControl) ok = WrongGroup(this);
          else chain->Next();
        }
        break;
      default:
        // The record closes with the short -1; another element in this place fails the read.
        ok = chain->Type() == kQdXdShort && chain->GetShort() == -1;
        done = true;
        break;
    }
  }
  // A path whose key names were not read in full is not kept for the next
  // record of the same path.
  if (!ok && changed) mPath->Init();
  // The object id came from the handle in the record, so only the owner is taken from the host
  // object.
  TakeIds(host, false);
  return ok ? 1 : 0;
}

// ---- CKelDVM2DORecord -------------------------------------------------------

CKelDVM2DORecord::~CKelDVM2DORecord() {
  // Both parts belong to this record; SetPath and SetKeys copy into them.
  delete mPath;
  delete mKeys;
}

bool CKelDVM2DORecord::MakeParts() {
  if (!mPath) mPath = new CKelPath(mSys);
  if (!mKeys) mKeys = new CKelList(mSys, 10);
  if (mPath && mKeys) return true;
  PostError(2, 2, nullptr);
  return false;
}

int CKelDVM2DORecord::Init() {
  if (!MakeParts()) return 0;
  mPath->Init();
  mKeys->Init();
  return 1;
}

void CKelDVM2DORecord::Dump() {
  KelPrint("\n------- CKelDVM2DORecord Debug start -----------\n");
  if (mPath) mPath->Dump();
  if (mKeys) mKeys->Dump();
  KelPrint("\n------- CKelDVM2DORecord Debug end --------------");
}

const char* CKelDVM2DORecord::LpnName() {
  if (!mPath) {
    PostError(1, 1, nullptr);
    return nullptr;
  }
  return mPath->Get(5);
}

int CKelDVM2DORecord::SetLpnName(const char* text) {
  // The parts are made on demand, so the setters also work on a record that was not initialised.
  if (!MakeParts()) return 0;
  return mPath->Set(5, text, 1);
}

int CKelDVM2DORecord::SetKeys(CKelList* list) {
  if (!MakeParts()) return 0;
  return list == mKeys ? 1 : mKeys->CopyFrom(list);
}

int CKelDVM2DORecord::SetPath(CKelPath* path) {
  if (!MakeParts()) return 0;
  return mPath->CopyFrom(path);
}

CKelResBuf* CKelDVM2DORecord::Write() {
  if (!mPath || !mKeys) {
    PostError(1, 1, nullptr);
    return nullptr;
  }
  return NewChain(this, [&](CKelResBuf* r) {
    if (!mPath->WriteResBuf(r, 2, 1)) return 0;
    for (int32_t c = 0; c < mKeys->Count(); ++c) {
      CKelObject* o = mKeys->At(c);
      // One entry that is no column fails the whole record, and NewChain deletes the path and
      // columns written so far.
      if (!o || !o->IsKindOf(kKelColDsc)) return PostError(1, 1, nullptr), 0;
      // Each column is appended at the end, wherever the previous write left the position.
      r->GoLast();
      if (!static_cast<CKelColDsc*>(o)->WriteResBuf(r, 1, 1)) return 0;
    }
    return 1;
  });
}

// The common start of both DO readers: the chain goes back to its first element, so a chain read
// before can be given again, and the path and keys of an earlier record are cleared.
int CKelDVM2DORecord::BeginRead(CKelResBuf* chain) {
  if (!chain) return PostError(1, 1, nullptr), 0;
  chain->Rewind();
  if (!Init()) return 0;
  // The host's chains start with -3 before the 1001.
  if (chain->Type() == kQdXdStart) chain->Next();
  return 1;
}

int CKelDVM2DORecord::Read(CKelResBuf* chain, QdDbObject*) {
  if (!BeginRead(chain)) return 0;
  chain->Next();  // the 1001
  if (!mPath->ReadXData(chain, 0, 1)) return 0;
  // Everything after the path is key columns up to the end of the chain. The loop relies on
  // ReadKey moving the chain on for each column.
  while (chain->Chain(1))
    if (!ReadKey(chain, false)) return 0;
  return 1;
}

// Reads one column and appends it. With `nameOnly` the column gets just its name, which is all the
// older form stores for a key.
int CKelDVM2DORecord::ReadKey(CKelResBuf* chain, bool nameOnly) {
  auto* col = new CKelColDsc(mSys);
  if (!col) return PostError(2, 2, nullptr), 0;
  if (!(nameOnly ? col->SetNameOnly(chain) : col->ReadXData(chain, 1))) {
    delete col;
    return 0;
  }
  // The list owns the column from here on; if it cannot take it, the column is deleted.
  if (!mKeys->Append(col)) {
    delete col;
    return PostError(2, 2, nullptr), 0;
  }
  return 1;
}

// ---- CKelDVM1DORecord -------------------------------------------------------

void CKelDVM1DORecord::Dump() {
  KelPrint("\n------- CKelDVM1DORecord Debug start -----------\n");
  if (mPath) mPath->Dump();
  if (mKeys) mKeys->Dump();
  KelPrint("\n------- CKelDVM1DORecord Debug end --------------");
}

CKelResBuf* CKelDVM1DORecord::Write() {
  // Succeeds with a chain without elements: neither path nor keys are written in the older form.
  return NewChain(this, [](CKelResBuf*) { return 1; });
}

int CKelDVM1DORecord::Read(CKelResBuf* chain, QdDbObject*) {
  if (!BeginRead(chain)) return 0;
  // The application element is optional here, while the newer reader steps over its first element
  // untested.
  if (chain->Type() == kQdXdApp) chain->Next();
  if (!mPath->ReadList(chain)) return 0;
  if (chain->Type() != kQdXdControl) return WrongGroup(this);
  chain->Next();
  // Each key column: a 1002, its name, a 1002.
  while (chain->Chain(1)) {
    // With one key column ID the elements after the path are 1002, 1002, ID, 1002: the first was
    // passed above and the other three are one turn of this loop. A chain that stops inside a
    // column does not count as complete.
    if (chain->Type() != kQdXdControl) return WrongGroup(this);
    chain->Next();
    if (!ReadKey(chain, true)) return 0;
    if (chain->Type() != kQdXdControl) return WrongGroup(this);
    chain->Next();
  }
  return 1;
}
