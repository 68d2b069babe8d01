// KEL core: the result-buffer wrapper over the host's chains.
#include "kel/core/resbuf.h"

#include <cstdio>
#include <cstring>

#include "kel/core/host.h"

// The special codes must be tested before the modulo: 1071 would leave 71 and be read as a short,
// and 1004 would leave 4 and be read as a string. Ordinary codes go by the remainder, so 40 and
// 1040 both give 40 and are reals, while 1010 gives 10 and is a point.
int KelResultTypeOf(int code) {
  if (code == kQdXdBinary) return kQdXdBinary;
  if (code == kQdXdLong) return kQdRtLong;
  if (code == kQdRt3dPoint) return kQdRtPoint;
  if (code >= 5000) return code;
  const int r = code % 1000;  // keeps the sign of the code
  if (r == -2 || r == -1) return kQdRtEntityName;
  if (r == -4 || (r >= 0 && r <= 9)) return kQdRtString;
  if ((r >= 10 && r <= 18) || r == 210) return kQdRtPoint;
  if ((r >= 38 && r <= 58) || (r >= 140 && r <= 149)) return kQdRtReal;
  if ((r >= 62 && r <= 78) || (r >= 170 && r <= 179)) return kQdRtShort;
  return r;
}

namespace {

QdResBuf* NewElement(int type) {
  const QdHostFuncs* h = KelHostFuncs();
  return h && h->newElement ? h->newElement(static_cast<int16_t>(type)) : nullptr;
}

// Accepts null, so error paths can pass a chain that was never started or an element that could
// not be made.
void Release(QdResBuf* chain) {
  const QdHostFuncs* h = KelHostFuncs();
  if (chain && h && h->releaseChain) h->releaseChain(chain);
}

QdResBuf* StringElement(int type, const char* text) {
  const QdHostFuncs* h = KelHostFuncs();
  return h && h->buildChain ? h->buildChain(type, text ? text : "", 0) : nullptr;
}

QdResBuf* LastOf(QdResBuf* e) {
  while (e && e->next) e = e->next;
  return e;
}

// Copies the value of `from` into the (value-free) element `to`: a text or
// a binary into a new host block. False when the block is refused.
bool CopyValue(QdResBuf* to, const QdResBuf* from) {
  to->type = from->type;
  // This copies the whole value, pointers included. A text or binary pointer still belongs to
  // `from` at this point and has to be replaced below, or both elements would free the same block.
  std::memcpy(&to->v, &from->v, sizeof to->v);
  if (KelResultTypeOf(from->type) == kQdRtString && from->v.str) {
    to->v.str = KelTextCopy(from->v.str);
    return to->v.str != nullptr;
  }
  if (from->type == kQdXdBinary && from->v.bin.len > 0 && from->v.bin.data) {
    to->v.bin.data = KelTextAlloc(static_cast<size_t>(from->v.bin.len));
    if (!to->v.bin.data) {
      // The length goes to zero with the null pointer, so the failed element does not claim bytes
      // it lacks.
      to->v.bin.len = 0;
      return false;
    }
    std::memcpy(to->v.bin.data, from->v.bin.data, static_cast<size_t>(from->v.bin.len));
  } else if (from->type == kQdXdBinary) {
    // An empty binary must not keep the source's pointer either.
    to->v.bin.data = nullptr;
    to->v.bin.len = 0;
  }
  return true;
}

}  // namespace

QdResBuf* KelCopyChain(const QdResBuf* chain) {
  QdResBuf* head = nullptr;
  QdResBuf* tail = nullptr;
  for (const QdResBuf* s = chain; s; s = s->next) {
    // The type is only a placeholder for an element without a text or binary; CopyValue overwrites
    // it.
    QdResBuf* e = NewElement(kQdXdLong);
    if (!e) {
      Release(head);
      return nullptr;
    }
    (tail ? tail->next : head) = e;
    // The element is linked before its value is copied, so that releasing the head after a failed
    // copy takes this element along.
    tail = e;
    if (!CopyValue(e, s)) {
      Release(head);
      return nullptr;
    }
  }
  return head;
}

CKelResBuf::~CKelResBuf() { Release(mHead); }

int CKelResBuf::Init() {
  Release(mHead);
  // Release leaves the three pointers as they were, so they must be cleared before anything
  // follows them.
  Reset();
  return 1;
}


CKelObject* CKelResBuf::Clone() {
  if (!mHead) return nullptr;
  return KelCloneInto(this, new CKelResBuf(mSys), [&](CKelResBuf* c) { return c->CopyFrom(this); });
}

int CKelResBuf::CopyFrom(CKelObject* other) {
  // Has to come before Init, which would release the very chain to be copied. Past this test the
  // old content is lost, even when the answer is 0.
  if (other == this) return 1;
  Init();
  if (!other) return 1;
  if (!other->IsKindOf(kKelResBuf)) return 0;
  const QdResBuf* chain = static_cast<CKelResBuf*>(other)->mHead;
  if (!chain) return 0;
  return AttachCopy(chain);
}

// Takes ownership of the chain and sets the cursor on its head. The chain must not be the one
// already held, because Init releases that first. With null the wrapper ends up empty.
int CKelResBuf::Attach(QdResBuf* chain) {
  Init();
  if (!chain) return 0;
  mHead = mCurrent = chain;
  return 1;
}

// The source stays the caller's. It must not be part of the chain held here, since Init releases
// that before the copy is made.
int CKelResBuf::AttachCopy(const QdResBuf* chain) {
  Init();
  if (!chain) return 0;
  QdResBuf* copy = KelCopyChain(chain);
  if (!copy) {
    PostError(2, 2, nullptr);
    return 0;
  }
  mHead = mCurrent = copy;
  return 1;
}

// mPrevious remembers a single step. In A, B, C with the cursor moved to C by Next, the first call
// uses it to reach B and clears it; the second finds A by walking from the head. Stepping back
// from the head leaves no cursor and answers 0.
int CKelResBuf::Previous() {
  if (!mCurrent) return 0;
  if (mCurrent == mHead) {
    mCurrent = mPrevious = nullptr;
    return 0;
  }
  QdResBuf* before = mPrevious;
  if (!before || before->next != mCurrent) {
    before = mHead;
    while (before && before->next != mCurrent) before = before->next;
  }
  mCurrent = before;
  mPrevious = nullptr;
  return mCurrent != nullptr;
}

// Starts from the head when there is no cursor. Moving by Next keeps mPrevious up to date for a
// following step back.
int CKelResBuf::GoLast() {
  if (!mCurrent) mCurrent = mHead, mPrevious = nullptr;
  while (mCurrent && mCurrent->next) Next();
  return mCurrent != nullptr;
}

// Counts from 0: with three elements, 2 is the last, while 3 runs off the end, leaves no cursor
// and answers 0. A negative n answers 0 with the cursor on the head.
int CKelResBuf::GoTo(int n) {
  Rewind();
  for (int i = 0; i < n && mCurrent; ++i) Next();
  return n >= 0 && mCurrent != nullptr;
}

namespace {
// Searches from the cursor's own element onwards, or from the head without a cursor. A hit leaves
// the cursor on it, so a caller wanting the next match must call Next first. A miss leaves no
// cursor.
template <class Match>
int FindValue(CKelResBuf& b, int type, Match match) {
  while (b.FindType(type)) {
    if (match(b.Chain(1))) return 1;
    // Stopping here is essential: without a cursor FindType rewinds to the head, and a search
    // without a match would go round forever.
    if (!b.Next()) return 0;
  }
  return 0;
}
}  // namespace

// Compares exactly, without a tolerance. As in the other searches, `type` is matched against the
// element's raw code, not its result type.
int CKelResBuf::FindReal(int type, double value) {
  return FindValue(*this, type, [&](const QdResBuf* e) { return e->v.real == value; });
}

int CKelResBuf::FindLong(int type, int32_t value) {
  return FindValue(*this, type, [&](const QdResBuf* e) { return e->v.lval == value; });
}

int CKelResBuf::FindString(int type, const char* text) {
  return FindValue(*this, type, [&](const QdResBuf* e) {
    // A null text matches only an element whose string pointer is null, not one with an empty
    // text.
    return text && e->v.str ? std::strcmp(e->v.str, text) == 0 : text == e->v.str;
  });
}

int CKelResBuf::FindBinary(int type, const void* data, int length) {
  return FindValue(*this, type, [&](const QdResBuf* e) {
    if (e->v.bin.len != length) return false;
    if (length < 1) return true;
    return data && e->v.bin.data && std::memcmp(e->v.bin.data, data, static_cast<size_t>(length)) == 0;
  });
}

int CKelResBuf::Count() const {
  int n = 0;
  for (const QdResBuf* e = mHead; e; e = e->next) ++n;
  return n;
}

// Counts from 0, as GoTo does; -1 means there is no cursor.
int CKelResBuf::CurrentIndex() const {
  int n = 0;
  for (const QdResBuf* e = mHead; e; e = e->next, ++n)
    if (e == mCurrent) return n;
  return -1;
}

// The element's present type decides what is freed, so this must run before the type is changed.
void CKelResBuf::FreeValue(QdResBuf* e) {
  if (KelResultTypeOf(e->type) == kQdRtString && e->v.str) {
    KelTextFree(e->v.str);
    e->v.str = nullptr;
  } else if (e->type == kQdXdBinary && e->v.bin.len > 0 && e->v.bin.data) {
    KelTextFree(e->v.bin.data);
    e->v.bin.data = nullptr;
    e->v.bin.len = 0;
  }
}

int CKelResBuf::SetType(int type) {
  if (!mCurrent) return 0;
  FreeValue(mCurrent);
  mCurrent->type = static_cast<int16_t>(type);
  return 1;
}

// Like the other value setters, this leaves the type alone; it has to suit the value already.
int CKelResBuf::SetShort(int value) {
  if (!mCurrent) return 0;
  FreeValue(mCurrent);
  mCurrent->v.sval = static_cast<int16_t>(value);
  return 1;
}

int CKelResBuf::SetLong(int32_t value) {
  if (!mCurrent) return 0;
  FreeValue(mCurrent);
  mCurrent->v.lval = value;
  return 1;
}

int CKelResBuf::SetReal(double value) {
  if (!mCurrent) return 0;
  FreeValue(mCurrent);
  mCurrent->v.real = value;
  return 1;
}

int CKelResBuf::SetPoint(const double* point) {
  if (!mCurrent || !point) return 0;
  FreeValue(mCurrent);
  // Copies the whole point array, so `point` must supply every coordinate of it.
  std::memcpy(mCurrent->v.point, point, sizeof mCurrent->v.point);
  return 1;
}

int CKelResBuf::SetEName(const int32_t* name) {
  if (!mCurrent || !name) return 0;
  FreeValue(mCurrent);
  mCurrent->v.name[0] = name[0];
  mCurrent->v.name[1] = name[1];
  return 1;
}

// The old text is freed before the new one is copied, so `text` must not be the element's own
// string. After a refusal the old text is gone as well.
int CKelResBuf::SetString(const char* text) {
  if (!mCurrent) return 0;
  FreeValue(mCurrent);
  char* copy = KelTextCopy(text ? text : "");
  if (!copy) {
    PostError(2, 2, nullptr);
    return 0;
  }
  mCurrent->v.str = copy;
  return 1;
}

int CKelResBuf::SetBinary(const void* data, int length) {
  if (!mCurrent) return 0;
  FreeValue(mCurrent);
  // Emptied before the checks, so every early return below leaves an empty binary.
  mCurrent->v.bin.len = 0;
  mCurrent->v.bin.data = nullptr;
  if (!data || length < 1) return 1;
  // The element's length field has 16 bits; this limit keeps the cast below from changing the
  // value.
  if (length > INT16_MAX) {
    PostError(1, 1, nullptr);
    return 0;
  }
  char* copy = KelTextAlloc(static_cast<size_t>(length));
  if (!copy) {
    PostError(2, 2, nullptr);
    return 0;
  }
  std::memcpy(copy, data, static_cast<size_t>(length));
  mCurrent->v.bin.len = static_cast<int16_t>(length);
  mCurrent->v.bin.data = copy;
  return 1;
}

int CKelResBuf::SetFromElement(const QdResBuf* element) {
  if (!mCurrent || !element) return 0;
  // Copying an element onto itself would free its text first and then read it.
  if (element == mCurrent) return 1;
  FreeValue(mCurrent);
  if (!CopyValue(mCurrent, element)) {
    // Wipes what the failed copy left in the value. The type is already the new one.
    std::memset(&mCurrent->v, 0, sizeof mCurrent->v);
    PostError(2, 2, nullptr);
    return 0;
  }
  return 1;
}

// Works from the cursor to the end without moving the cursor, and answers 1 even if no element has
// this type.
int CKelResBuf::SetENames(int type, const int32_t* name) {
  if (!mCurrent || !name) return 0;
  for (QdResBuf* e = mCurrent; e; e = e->next)
    if (e->type == type) {
      FreeValue(e);
      e->v.name[0] = name[0];
      e->v.name[1] = name[1];
    }
  return 1;
}

// On 0 the chain still belongs to the caller. Inserting X, Y at cursor A of A, B gives A, X, Y, B
// with the cursor on Y, so repeated appends keep their order.
int CKelResBuf::InsertChainAfter(QdResBuf* chain) {
  if (!chain) return 0;
  if (mHead && !mCurrent) return 0;
  QdResBuf* last = LastOf(chain);
  if (!mHead) {
    mHead = chain;
  } else {
    // The rest of the chain must be hooked to the new end before the cursor's link is overwritten,
    // or it would be lost.
    last->next = mCurrent->next;
    mCurrent->next = chain;
  }
  mPrevious = nullptr;  // found again by walking when needed
  mCurrent = last;
  return 1;
}

// The cursor ends on the first new element, so single insertions pile up in reverse: X and then Y
// before C gives Y, X, C. On 0 the chain remains the caller's.
int CKelResBuf::InsertChainBefore(QdResBuf* chain) {
  if (!chain) return 0;
  if (!mHead) {
    mHead = mCurrent = chain;
    mPrevious = nullptr;
    return 1;
  }
  if (!mCurrent) return 0;
  QdResBuf* last = LastOf(chain);
  if (mCurrent == mHead) {
    last->next = mHead;
    mHead = chain;
    mPrevious = nullptr;
  } else {
    // mPrevious is used only if it still leads to the cursor; otherwise the predecessor is found
    // from the head.
    QdResBuf* before = mPrevious && mPrevious->next == mCurrent ? mPrevious : mHead;
    while (before->next != mCurrent) before = before->next;
    last->next = mCurrent;
    before->next = chain;
    mPrevious = before;
  }
  mCurrent = chain;
  return 1;
}

namespace {
// Hands a new chain to an insertion; releases it when it cannot go in.
template <class Insert>
int Place(CKelResBuf& b, QdResBuf* chain, Insert insert) {
  // A null chain means that making it failed, which is recorded as 2/2. A refused insertion posts
  // no record here.
  if (!chain) {
    b.PostError(2, 2, nullptr);
    return 0;
  }
  if ((b.*insert)(chain)) return 1;
  Release(chain);
  return 0;
}
}  // namespace

int CKelResBuf::AppendNew(int type) {
  // Without a position in a filled chain, nothing is made just to be released again.
  if (mHead && !mCurrent) return 0;
  return Place(*this, NewElement(type), &CKelResBuf::InsertChainAfter);
}

int CKelResBuf::InsertNewBefore(int type) {
  if (mHead && !mCurrent) return 0;
  return Place(*this, NewElement(type), &CKelResBuf::InsertChainBefore);
}

int CKelResBuf::AppendString(int type, const char* text) {
  if (mHead && !mCurrent) return 0;
  return Place(*this, StringElement(type, text), &CKelResBuf::InsertChainAfter);
}

int CKelResBuf::InsertStringBefore(int type, const char* text) {
  if (mHead && !mCurrent) return 0;
  return Place(*this, StringElement(type, text), &CKelResBuf::InsertChainBefore);
}

int CKelResBuf::AppendCopy(const QdResBuf* chain) {
  if (!chain || (mHead && !mCurrent)) return 0;
  // The copy is complete before it is linked in, so the source may be part of this wrapper's own
  // chain.
  return Place(*this, KelCopyChain(chain), &CKelResBuf::InsertChainAfter);
}

int CKelResBuf::InsertCopyBefore(const QdResBuf* chain) {
  if (!chain || (mHead && !mCurrent)) return 0;
  return Place(*this, KelCopyChain(chain), &CKelResBuf::InsertChainBefore);
}

// An empty wrapper becomes just the two braces. An existing cursor stays on its element; otherwise
// it goes to the opening brace.
int CKelResBuf::WrapInBraces() {
  QdResBuf* open = StringElement(kQdXdControl, "{");
  QdResBuf* close = StringElement(kQdXdControl, "}");
  if (!open || !close) {
    Release(open);
    Release(close);
    PostError(2, 2, nullptr);
    PostError(2, 2, nullptr);
    return 0;
  }
  open->next = mHead;
  (mHead ? LastOf(mHead)->next : open->next) = close;
  mHead = open;
  if (!mCurrent) mCurrent = mHead;
  // The old head now has the opening brace before it, so the remembered predecessor is dropped.
  mPrevious = nullptr;
  return 1;
}

// The cursor moves to the following element, and is lost when the last one goes.
int CKelResBuf::RemoveCurrent() {
  if (!mCurrent) return 0;
  QdResBuf* gone = mCurrent;
  if (gone == mHead) {
    mHead = gone->next;
    mPrevious = nullptr;
  } else {
    QdResBuf* before = mPrevious && mPrevious->next == gone ? mPrevious : mHead;
    while (before->next != gone) before = before->next;
    before->next = gone->next;
    mPrevious = before;
  }
  mCurrent = gone->next;
  // Cut off first, because releasing works on a whole chain and would take the remaining elements
  // too.
  gone->next = nullptr;
  Release(gone);
  return 1;
}

// Answers the result of the last removal tried: with three elements left, 3 gives 1, while 5
// removes all three and gives 0. An n below 1 also gives 0.
int CKelResBuf::RemoveN(int n) {
  int r = 0;
  for (int i = 0; i < n; ++i) {
    r = RemoveCurrent();
    if (!r) break;
  }
  return r;
}

// Only the codes change, never the values: 1040 becomes kQdRtReal. An element with no matching
// result type keeps its code and makes the answer 0, but the rest is still translated.
int CKelResBuf::ToResultTypes() {
  int ok = 1;
  for (QdResBuf* e = mHead; e; e = e->next) {
    if (e->type == kQdXdControl || e->type == kQdXdBinary) continue;
    const int t = KelResultTypeOf(e->type);
    if (t == kQdRtReal || t == kQdRtPoint || t == kQdRtShort || t == kQdRtString || t == kQdRtEntityName ||
        t == kQdRtLong)
      e->type = static_cast<int16_t>(t);
    else
      ok = 0;
  }
  return ok;
}

int CKelResBuf::ToXDataCodes() {
  int ok = 1;
  for (QdResBuf* e = mHead; e; e = e->next) {
    // Extended-data codes stay as they are, so a more specific one such as 1005 is not flattened
    // to the general string code.
    if ((e->type >= 1000 && e->type <= 4999) || e->type == kQdXdStart) continue;
    switch (KelResultTypeOf(e->type)) {
      case kQdRtReal: e->type = kQdXdReal; break;
      case kQdRtPoint: e->type = kQdXdPoint; break;
      case kQdRtShort: e->type = kQdXdShort; break;
      // The original code is lost here: strings of groups 1 and 8 both end up as kQdXdString.
      case kQdRtString: e->type = kQdXdString; break;
      case kQdRtLong: e->type = kQdXdLong; break;
      // Entity names land here too; they keep their code, and the loop goes on.
      default: ok = 0;
    }
  }
  return ok;
}

void CKelResBuf::Dump() {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !h->printFormatted) return;
  h->printFormatted("\nCKelResBuf: elements=%d head=%p curr=%p", Count(), static_cast<void*>(mHead),
                    static_cast<void*>(mCurrent));
  int i = 0;
  for (const QdResBuf* e = mHead; e; e = e->next, ++i) {
    h->printFormatted("\n%d type=%d", i, static_cast<int>(e->type));
    if (e->type == kQdXdBinary) {
      h->printFormatted(" Binary length %d", static_cast<int>(e->v.bin.len));
      h->printFormatted(" UNKNOWN");
      continue;
    }
    switch (KelResultTypeOf(e->type)) {
      // A null string is printed as an empty one, since %s needs a valid pointer.
      case kQdRtString: h->printFormatted(" RTSTR %s", e->v.str ? e->v.str : ""); break;
      case kQdRtShort: h->printFormatted(" RTSHORT %d", static_cast<int>(e->v.sval)); break;
      case kQdRtLong: h->printFormatted(" RTLONG %ld", static_cast<long>(e->v.lval)); break;
      case kQdRtReal: h->printFormatted(" RTREAL %lf", e->v.real); break;
      case kQdRtPoint: h->printFormatted(" RTPOINT %lf %lf %lf", e->v.point[0], e->v.point[1], e->v.point[2]); break;
      case kQdRtEntityName:
        h->printFormatted(" RTENAME %ld %ld", static_cast<long>(e->v.name[0]), static_cast<long>(e->v.name[1]));
        break;
      case kQdXdStart: h->printFormatted(" START XDATA"); break;
      default: h->printFormatted(" UNKNOWN");
    }
  }
  h->printFormatted("\nCKelResBuf END");
}
