// KEL core: error records. Building a record, the limit of 100 records and
// the notice, the standard texts and the label table, the readers, the
// take-over of TAV and client conditions, the result list and the dump.
#include "kel/core/errlist.h"
#include "kel/core/path.h"

#include <cstring>

#include "kel/core/host.h"
#include "kel/core/msgfile.h"
#include "tav/client/clientobj.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"

namespace {

// Condition code of records whose kind is not 4; their own number travels in item 1026 instead.
constexpr uint32_t kKelConditionCode = 0xE001;
// Checked in CommitRecord only. The notice is posted past it, so a list filled through
// CommitRecord ends at 101 conditions: 100 records and the notice.
constexpr int kMaxRecords = 100;
constexpr int kPrefixChars = 125;
constexpr int kPrefixError = 11;
constexpr int kPrefixWarning = 12;
// The same text StandardText finds for kind 2, code 4: the row {4, 1, 74}.
constexpr int kFullNotice = 74;

// The row index is shared: it also selects the has, text and value slots of the pending record, so
// a row's isText decides which of the two value arrays counts.
struct LabelRow {
  int item;
  int label;
  bool isText;
};

// Rows 0, 1 and 2 must stay 1025, 1026 and 1027, because BuildRecord fills those slots by index.
// The other rows are found by item, and their order is the order of dumps and result lists. An
// initializer with fewer than kKelLabelRows entries would still compile and leave rows with item
// 0.
constexpr LabelRow kLabels[kKelLabelRows] = {
    {1025, 52, false}, {1026, 53, false}, {1027, 54, true}, {1030, 41, true}, {1031, 42, true},
    {29, 35, true},    {30, 36, true},    {31, 37, true},   {32, 38, true},   {21, 44, true},
    {1028, 45, true},  {1029, 46, false}, {1032, 47, true}, {1033, 48, true}, {1034, 68, true},
    {24, 31, true},    {26, 32, true},    {27, 33, true},   {28, 34, true},   {22, 39, true},
    {23, 40, true},
};

struct StdText {
  int code;
  int group;
  int number;
};

// Kinds 0, 1 and 2 share one table.
constexpr StdText kStdResources[] = {
    {0, 1, 1},   {1, 1, 2},   {2, 1, 3},   {3, 1, 66},  {4, 1, 74},  {10, 1, 57}, {11, 1, 62},
    {12, 1, 17}, {13, 1, 22}, {14, 1, 23}, {15, 1, 24}, {16, 1, 25}, {17, 1, 26}, {18, 1, 28},
    {19, 1, 29}, {20, 1, 30}, {21, 1, 60}, {22, 1, 58}, {23, 1, 61}, {24, 1, 59}, {25, 1, 63},
    {28, 1, 69}, {29, 1, 14}, {30, 1, 13}, {31, 1, 73}, {32, 1, 75}, {33, 1, 76},
};
constexpr StdText kStdDatabase[] = {
    {500, 1, 1}, {501, 1, 9}, {502, 1, 56}, {503, 1, 10}, {504, 1, 55}, {505, 1, 20}, {506, 1, 67}, {507, 1, 77},
};
constexpr StdText kStdDrawing[] = {{700, 1, 1}};
constexpr StdText kStdDialogs[] = {{800, 1, 1}};
// Code 914 is the one standard text here that lies outside message group 1.
constexpr StdText kStdInterface[] = {
    {900, 1, 1}, {901, 1, 8}, {902, 1, 50}, {903, 1, 51}, {904, 1, 64}, {905, 1, 65}, {914, 17, 13},
};

// Taking the array by reference lets one function serve tables of different lengths. On a miss the
// outputs are left untouched, so the caller has to supply the fallback.
template <size_t N>
bool FindStd(const StdText (&table)[N], int code, int* group, int* number) {
  for (const StdText& s : table) {
    if (s.code == code) {
      *group = s.group;
      *number = s.number;
      return true;
    }
  }
  return false;
}

// The message of the standard text of (kind, code); group -1 (the
// fallback) for a pair outside the table.
void StandardText(int kind, int code, int* group, int* number) {
  bool found = false;
  // Kinds without a table, such as 3 and 4, take the default branch and end at the fallback. Kind
  // 2 with code 4 gives group 1, number 74.
  switch (kind) {
    case 0: case 1: case 2: found = FindStd(kStdResources, code, group, number); break;
    case 5: found = FindStd(kStdDatabase, code, group, number); break;
    case 6: found = FindStd(kStdDrawing, code, group, number); break;
    case 7: found = FindStd(kStdDialogs, code, group, number); break;
    case 8: found = FindStd(kStdInterface, code, group, number); break;
    default: break;
  }
  // The comma joins both assignments into one statement, so both depend on the if.
  if (!found) *group = -1, *number = 0;
}

// A unit count that does not end inside a surrogate pair.
int32_t WholeUnits(const CTavUcStr& s, int32_t n) {
  if (n >= s.Length()) return s.Length();
  const char16_t* t = s.Text();
  // A high surrogate as the last unit kept would lose its partner. With n = 125 and such a unit at
  // index 124, the answer is 124.
  if (n > 0 && t[n - 1] >= 0xD800 && t[n - 1] <= 0xDBFF) --n;
  return n;
}

// Host text of a TAV string in host text memory.
char* HostCopy(const CTavUcStr& s) {
  const int32_t n = s.MbLength(TavAsciiCharSet());
  // The extra byte is for the terminator. The caller owns the copy and must either hand it to a
  // result chain or free it with KelTextFree.
  char* out = KelTextAlloc(static_cast<size_t>(n) + 1);
  if (!out) return nullptr;
  s.ToMb(out, n + 1, TavAsciiCharSet());
  return out;
}

}  // namespace

// Gives the shared row index, for example 3 for item 1030. An item without a row, such as 25,
// gives -1, which the setters turn into a refusal.
int KelLabelRowOf(int item) {
  for (int row = 0; row < kKelLabelRows; ++row)
    if (kLabels[row].item == item) return row;
  return -1;
}

// ---- the list ---------------------------------------------------------------

CKelErrList::CKelErrList(CKelCSys* sys) : CKelObject(sys) {}

CKelErrList::~CKelErrList() {
  delete mConds;
  delete mWork1;
  delete mWork2;
  FreePool();
}

// Can be called again: objects that already exist are emptied and kept. If an allocation raises
// partway, what was created before it stays in the members and the destructor frees it.
int CKelErrList::Init() {
  mPending.active = false;
  return TavTry(
      [&] {
        if (mConds) mConds->Clear();
        else mConds = new CTavCondList;
        if (mWork1) mWork1->Empty();
        else mWork1 = new CTavUcStr;
        if (mWork2) mWork2->Empty();
        else mWork2 = new CTavUcStr;
        return 1;
      },
      [](TavConditionCode) { return 0; });
}

CKelMsgFile* CKelErrList::GetMsgFile() const { return nullptr; }

CKelObject* CKelErrList::Clone() {
  CKelErrList* copy = new CKelErrList(mSys);
  if (!copy) return nullptr;
  // CopyFrom runs Init on the new object first, so the copy needs no separate set-up.
  if (copy->CopyFrom(this) != 1) {
    delete copy;
    return nullptr;
  }
  return copy;
}

int CKelErrList::CopyFrom(CKelObject* other) {
  // Init comes before the check of the other object, so this list's own records are gone even when
  // the answer is 0.
  if (Init() != 1) return 0;
  // The kind check is what makes the static_cast below valid.
  if (!other || other->IsKindOf(kKelErrList) != 1) return 0;
  const CTavCondList* from = static_cast<CKelErrList*>(other)->mConds;
  if (!from) return 0;
  return TavTry(
      [&] {
        CTavCondList* copy = static_cast<CTavCondList*>(from->Clone());
        if (!copy) return 0;
        return ReplaceList(copy);
      },
      [](TavConditionCode) { return 0; });
}

CTavCondList* CKelErrList::DetachList() {
  return TavTry(
      [&]() -> CTavCondList* {
        // The new list is made before the old one is let go. If the allocation raises, mConds has
        // not changed and the caller gets null.
        CTavCondList* fresh = new CTavCondList;
        CTavCondList* old = mConds;
        mConds = fresh;
        mPending.active = false;
        return old;
      },
      [](TavConditionCode) -> CTavCondList* { return nullptr; });
}

int CKelErrList::ReplaceList(CTavCondList* list) {
  // Passing the list already held must not destroy it, or mConds would point at freed memory. A
  // null list is accepted too; BuildRecord then answers 0 until Init or another list supplies one.
  if (list != mConds) delete mConds;
  mConds = list;
  mPending.active = false;
  return 1;
}

const char* CKelErrList::LabelAt(int row, int* item, int* isText) const {
  if (row < 0 || row >= kKelLabelRows) return nullptr;
  if (item) *item = kLabels[row].item;
  if (isText) *isText = kLabels[row].isText ? 1 : 0;
  // The answer may lie in the message file's shared buffer, so a caller that needs it beyond the
  // next Message call must copy it, as Dump does.
  return Message(1, kLabels[row].label);
}

// ---- building ---------------------------------------------------------------

int CKelErrList::BuildRecord(int kind, int code, const char* text, bool warning) {
  // Starting a record drops one that was begun and not committed. Every failure below therefore
  // leaves nothing for CommitRecord to post.
  mPending.active = false;
  if (!mConds) return 0;
  // The text may be the message file's shared buffer, which the prefix
  // lookup overwrites.
  char* copy = nullptr;
  if (text) {
    const size_t n = std::strlen(text);
    // The buffer has at least n + 1 zeroed bytes, so copying n bytes leaves the text terminated.
    copy = GetTempBuffer(n);
    if (!copy) return 0;
    std::memcpy(copy, text, n);
  }
  const int result = TavTry(
      [&] {
        CTavUcStr prefix(Message(1, warning ? kPrefixWarning : kPrefixError));
        CTavUcStr message;
        // Only the prefix is cut, to at most 125 units; the text after it is appended in full.
        message.Assign(prefix, WholeUnits(prefix, kPrefixChars));
        // An empty text still counts as a text and gives a message of the prefix alone. Only a
        // null text selects the standard one.
        if (copy) {
          message.Append(copy);
        } else {
          int group = -1, number = 0;
          StandardText(kind, code, &group, &number);
          message.Append(Message(group, number));
        }
        // The pending slots are reused from record to record, so items of the previous one must be
        // cleared or they would appear in this one.
        for (int row = 0; row < kKelLabelRows; ++row) {
          mPending.has[row] = false;
          mPending.text[row].Empty();
          mPending.value[row] = 0;
        }
        // For kind 4 the code is itself the TAV condition code, and the cast restores the unsigned
        // value the callers narrowed to int. Kind 2, code 4 is stored as condition 0xE001 with
        // 1025 = 2 and 1026 = 4.
        mPending.code = kind == 4 ? static_cast<uint32_t>(code) : kKelConditionCode;
        mPending.message = message;
        mPending.has[0] = mPending.has[1] = mPending.has[2] = true;
        mPending.value[0] = kind;
        mPending.value[1] = code;
        mPending.text[2] = message;
        // Set last, so a condition raised while the texts are assigned leaves no half-built record
        // active.
        mPending.active = true;
        return 1;
      },
      [](TavConditionCode) { return 0; });
  ReleaseTempBuffer(&copy);
  return result;
}

int CKelErrList::PostPending() {
  if (!mConds || !mPending.active) return 0;
  // Cleared before posting, so the same record cannot be posted twice, even when a step below
  // raises.
  mPending.active = false;
  return TavTry(
      [&] {
        mConds->SetCode(mPending.code);
        mConds->SetMessage(mPending.message);
        for (int row = 0; row < kKelLabelRows; ++row) {
          // Items that were not set are left out of the condition, which lets the readers tell a
          // missing item from an empty text or a 0.
          if (!mPending.has[row]) continue;
          if (kLabels[row].isText) mConds->SetItem(kLabels[row].item, mPending.text[row]);
          else mConds->SetUserItem(kLabels[row].item, mPending.value[row]);
        }
        return mConds->Post();
      },
      [](TavConditionCode) { return 0; });
}

int CKelErrList::CommitRecord() {
  if (!mConds || !mPending.active) return 0;
  // The count is taken before posting, and both limit checks rely on that. With n = 98 the record
  // is simply posted; with n = 99 it becomes the 100th and the notice follows; from 100 on,
  // records are dropped with answer 0.
  const int n = mConds->Count();
  if (n >= kMaxRecords) {
    mPending.active = false;
    return 0;
  }
  int result = PostPending();
  if (n == kMaxRecords - 1) {
    if (BuildRecord(2, 4, Message(1, kFullNotice), true) != 1) return 0;
    // The notice goes straight to PostPending, since CommitRecord would now find 100 records and
    // refuse it. The answer is then that of the notice.
    result = PostPending();
  }
  return result;
}

int CKelErrList::SetPendingUcText(int item, const CTavUcStr& text) {
  const int row = KelLabelRowOf(item);
  // Needs a record between BuildRecord and CommitRecord, and an item whose row holds text. Number
  // items such as 1029 are refused here and belong to SetPendingInt.
  if (!mPending.active || row < 0 || !kLabels[row].isText) return 0;
  return TavTry(
      [&] {
        mPending.text[row] = text;
        mPending.has[row] = true;
        return 1;
      },
      [](TavConditionCode) { return 0; });
}

int CKelErrList::SetPendingText(int item, const char* text) {
  // A null text means there is nothing to set and counts as success, even with no record being
  // built.
  if (!text) return 1;
  // Converting the text can raise before SetPendingUcText enters its own TavTry, hence the outer
  // one.
  return TavTry([&] { return SetPendingUcText(item, CTavUcStr(text)); }, [](TavConditionCode) { return 0; });
}

int CKelErrList::SetPendingInt(int item, int value) {
  // Accepts the number rows only: 1025, 1026 and 1029. Kind and code can thus be replaced after
  // BuildRecord has set them, which TakeConditions relies on.
  const int row = KelLabelRowOf(item);
  if (!mPending.active || row < 0 || kLabels[row].isText) return 0;
  mPending.value[row] = value;
  mPending.has[row] = true;
  return 1;
}

void CKelErrList::TakeRaised(uint32_t code) {
  TavTry(
      [&] {
        CTavUcStr text(TavTryText());
        // A raise that brought no text of its own gets the general text of its code.
        if (text.Length() == 0) TavConditionText(code, &text);
        char* narrow = ActiveText(text);
        // If neither source gave a text, null is passed and BuildRecord uses the standard-text
        // fallback, as kind 4 has no table.
        int ok = BuildRecord(4, static_cast<int>(code), narrow && *narrow ? narrow : nullptr, false);
        // BuildRecord has made its own copy, so the buffer can go back before the commit.
        ReleaseTempBuffer(&narrow);
        char state[8] = {};
        TavSqlState(code, state);
        if (ok) SetPendingUcText(21, CTavUcStr(state));
        if (ok) CommitRecord();
        return 1;
      },
      [](TavConditionCode) { return 0; });
}

// ---- reading ----------------------------------------------------------------

int CKelErrList::RecordCount() const { return mConds ? mConds->Count() : 0; }

int CKelErrList::RecordInt(int i, int item, int* value) const {
  if (!mConds || !value || i < 0 || i >= mConds->Count()) return 0;
  int32_t v = 0;
  // The caller's value is written only on success, so a default put there beforehand survives a
  // missing item.
  if (mConds->GetNumber(i, item, &v) != 1) return 0;
  *value = v;
  return 1;
}

int CKelErrList::RecordText(int i, int item, char* buffer, int size) const {
  if (!mConds || !buffer || size < 1 || i < 0 || i >= mConds->Count()) return 0;
  return TavTry(
      [&] {
        CTavUcStr text;
        if (mConds->GetItem(i, item, &text) != 1) return 0;
        buffer[0] = 0;
        const int32_t n = text.ToMb(buffer, size - 1);
        // One byte was held back for the terminator. With size 1024 and n = 10 it goes to index
        // 10; a length outside 0 to size - 1 gives an empty string.
        buffer[n >= 0 && n < size ? n : 0] = 0;
        return 1;
      },
      [](TavConditionCode) { return 0; });
}

int CKelErrList::FindRecord(int kind, int code) const {
  const int n = RecordCount();
  for (int i = 0; i < n; ++i) {
    int k = 0, c = 0;
    if (RecordInt(i, 1025, &k) != 1 || k != kind) continue;
    // Code 0 matches any code of the kind. The search runs from index 0, so the newest match is
    // returned.
    if (code == 0 || (RecordInt(i, 1026, &c) == 1 && c == code)) return i;
  }
  return -1;
}

void CKelErrList::ClearRecords() {
  mPending.active = false;
  if (mConds) mConds->Clear();
}

// ---- taking conditions over -------------------------------------------------

char* CKelErrList::ActiveText(const CTavUcStr& u) {
  return TavTry(
      [&]() -> char* {
        const int32_t n = u.MbLength();
        char* out = GetTempBuffer(static_cast<size_t>(n));
        // GetTempBuffer(n) lends at least n + 1 bytes, which is why n + 1 can be passed as the
        // size.
        if (out) u.ToMb(out, n + 1);
        return out;
      },
      [](TavConditionCode) -> char* { return nullptr; });
}

int CKelErrList::TakeConditions(const CTavCondList* conds) {
  if (!conds) return 0;
  return TavTry(
      [&] {
        // Index 0 is the newest condition and each post becomes the new index 0, so walking down
        // keeps the order: of three conditions, 2, 1 and 0 are posted in turn and 0 ends up newest
        // again.
        for (int32_t i = conds->Count() - 1; i >= 0; --i) {
          const CTavUcStr* message = conds->Message(i);
          char* text = message && message->Length() > 0 ? ActiveText(*message) : nullptr;
          int ok = BuildRecord(4, static_cast<int>(conds->Code(i)), text, false);
          ReleaseTempBuffer(&text);
          if (ok != 1) return 0;
          SetPendingUcText(21, CTavUcStr(conds->SqlState(i)));
          // Items 1025 to 1027 are copied too when the source has them. A condition written by a
          // KEL list thus gets back its own kind and code in place of the kind 4 just built, while
          // a plain TAV condition keeps kind 4.
          for (int row = 0; row < kKelLabelRows; ++row) {
            const int item = kLabels[row].item;
            if (kLabels[row].isText) {
              CTavUcStr value;
              if (conds->GetItem(i, item, &value) == 1) SetPendingUcText(item, value);
            } else {
              int32_t value = 0;
              if (conds->GetNumber(i, item, &value) == 1) SetPendingInt(item, value);
            }
          }
          // A refused commit, for instance at the record limit, ends the take-over; records
          // committed before it stay.
          if (CommitRecord() != 1) return 0;
        }
        return 1;
      },
      [](TavConditionCode) { return 0; });
}

int CKelErrList::TakeClientDiagnostics(CTavClientObj* object, int afterSuccess) {
  if (!object) return 0;
  int result = 0;
  uint32_t raised = 0;
  // Reports through result and raised, because it runs inside the frame's callback. The result
  // becomes 1 only after the last condition was committed, so each early return leaves it 0.
  auto read = [&] {
    const int32_t n = object->ConditionCount();
    for (int32_t i = n - 1; i >= 0; --i) {
      const int32_t code = object->ConditionCode(i);
      const CTavUcStr* message = object->ConditionMessage(i);
      char* text = message && message->Length() > 0 ? ActiveText(*message) : nullptr;
      const int ok = afterSuccess == 1 ? BuildRecord(4, code, text, true) : BuildRecord(4, code, text, false);
      ReleaseTempBuffer(&text);
      if (ok != 1) return;
      if (const char* state = object->ConditionSqlState(i)) SetPendingUcText(21, CTavUcStr(state));
      // A client object's area holds the SQL-92 items only.
      for (int row = 0; row < kKelLabelRows; ++row) {
        const int item = kLabels[row].item;
        // Items from 1024 up are not asked for, and 21 was already set from the SQLSTATE above.
        if (item >= 1024 || item == 21) continue;
        CTavUcStr value;
        if (object->ConditionItem(i, item, &value) == 1) SetPendingUcText(item, value);
      }
      if (CommitRecord() != 1) return;
    }
    result = 1;
  };
  TavClientFrame frame;
  const bool finished = frame.Run([&] {
    // Inside a caller's TRY level a raise goes to that level, not to the
    // frame: catch it here so that it never leaves this operation.
    if (TavInTry())
      TavTry([&] { read(); return 1; }, [&](TavConditionCode code) { raised = code; return 0; });
    else
      read();
  });
  // Two ways a raise can show up: the frame caught it and holds the conditions, or the inner
  // TavTry caught it and left its code in raised. Both are recorded, and the answer is 0 even when
  // that succeeds.
  if (!finished) {
    TakeConditions(frame.Conditions());
    return 0;
  }
  if (raised) {
    TakeRaised(raised);
    return 0;
  }
  return result;
}

int CKelErrList::RestoreConditions(const CTavCondList* saved, TavConditionCode* caught) {
  // Cleared first, so after answer 0 a caller can tell a missing list (0) from a caught condition
  // (its code).
  if (caught) *caught = 0;
  if (!saved || !mConds) return 0;
  // The list's operations never raise: a step that did not take is the
  // condition it caught, raised here.
  auto took = [](int answer) {
    // Turns a refused step into a raise that the TavTry below catches, which ends the loop. The
    // code is that of the last caught condition, or the out-of-memory code when there is none.
    if (answer != 1) TavThrow(TavTryCode() ? TavTryCode() : kTavErrNoMemory, 0, nullptr);
  };
  return TavTry(
      [&] {
        // Writes to the condition list directly, not through BuildRecord and CommitRecord. The
        // saved messages therefore get no second prefix, the record limit is not applied and a
        // pending record is left alone.
        for (int32_t i = saved->Count() - 1; i >= 0; --i) {
          took(mConds->SetCode(saved->Code(i)));
          took(mConds->SetSqlState(saved->SqlState(i)));
          if (const CTavUcStr* message = saved->Message(i)) took(mConds->SetMessage(*message));
          for (int row = 0; row < kKelLabelRows; ++row) {
            const int item = kLabels[row].item;
            if (kLabels[row].isText) {
              CTavUcStr value;
              if (saved->GetItem(i, item, &value) == 1) took(mConds->SetItem(item, value));
            } else {
              int32_t value = 0;
              if (saved->GetNumber(i, item, &value) == 1) took(mConds->SetUserItem(item, value));
            }
          }
          // Code, state, message and items have to be set before this call, which turns them into
          // one condition.
          took(mConds->Post());
        }
        return 1;
      },
      [&](TavConditionCode code) {
        if (caught) *caught = code;
        return 0;
      });
}

// ---- result list and dump ---------------------------------------------------

QdResBuf* CKelErrList::ErrorsAsResBuf() {
  const QdHostFuncs* host = KelHostFuncs();
  if (!mConds || !host) return nullptr;
  QdResBuf* head = nullptr;
  // Points at the link the next element goes into: head at first, then the next field of the last
  // element. The first element needs no special case.
  QdResBuf** tail = &head;
  auto append = [&](int16_t type) -> QdResBuf* {
    QdResBuf* e = host->newElement(type);
    if (e) {
      *tail = e;
      tail = &e->next;
    }
    return e;
  };
  auto appendText = [&](const CTavUcStr& s) {
    // The text is made before its element, so no string element enters the chain without one.
    // Until it is attached the text belongs to this function, which frees it if no element can be
    // had.
    char* text = HostCopy(s);
    if (!text) return false;
    QdResBuf* e = append(kQdRtString);
    if (!e) {
      KelTextFree(text);
      return false;
    }
    e->v.str = text;
    return true;
  };
  bool failed = false;
  const bool done = TavTry(
      [&] {
        for (int32_t i = mConds->Count() - 1; i >= 0 && !failed; --i) {
          QdResBuf* e = append(kQdRtReal);
          if (!e) break;
          // A real, because codes exceed a 16-bit short: 0xE001 is 57345. A double holds every
          // 32-bit code exactly.
          e->v.real = static_cast<double>(mConds->Code(i));
          const CTavUcStr* message = mConds->Message(i);
          // A missing message still yields an empty string, so the items start at the third
          // element of each record.
          if (!appendText(message ? *message : CTavUcStr())) break;
          for (int row = 0; row < kKelLabelRows; ++row) {
            const int item = kLabels[row].item;
            if (kLabels[row].isText) {
              CTavUcStr value;
              // Items the record lacks are skipped, so records differ in length. A reader finds
              // the next one by its real, as labels are shorts and values are longs or strings.
              if (mConds->GetItem(i, item, &value) != 1) continue;
              QdResBuf* label = append(kQdRtShort);
              if (!label) return failed = true;
              label->v.sval = static_cast<int16_t>(item);
              if (!appendText(value)) return failed = true;
            } else {
              int32_t value = 0;
              if (mConds->GetNumber(i, item, &value) != 1) continue;
              QdResBuf* label = append(kQdRtShort);
              if (!label) return failed = true;
              label->v.sval = static_cast<int16_t>(item);
              QdResBuf* v = append(kQdRtLong);
              if (!v) return failed = true;
              v->v.lval = value;
            }
          }
        }
        return true;
      },
      [&](TavConditionCode code) {
        // The unfinished chain is released and head cleared before the condition is recorded, so
        // the caller gets null and no freed pointer.
        host->releaseChain(head);
        head = nullptr;
        TakeRaised(code);
        return false;
      });
  (void)done;
  return head;
}

void CKelErrList::Dump() {
  const QdHostFuncs* host = KelHostFuncs();
  if (!host) return;
  const int n = RecordCount();
  if (n == 0) {
    KelPrint("\nNo Errors, everything is 8-)");
    return;
  }
  host->printFormatted("\nERRORS QUANTITY %d", n);
  char label[1024];
  char text[1024];
  // Runs from the newest record to the oldest, the reverse of ErrorsAsResBuf.
  for (int i = 0; i < n; ++i) {
    host->printFormatted("\nerrDsc=%d, errCode=%d", ErrorKind(i), ErrorCode(i));
    for (int row = 0; row < kKelLabelRows; ++row) {
      int item = 0, isText = 0;
      const char* name = LabelAt(row, &item, &isText);
      if (!name) break;
      // The label is copied because later Message calls may overwrite it. strncpy writes no
      // terminator when the source fills the space, hence the next line.
      std::strncpy(label, name, sizeof label - 1);
      label[sizeof label - 1] = 0;
      if (isText) {
        if (RecordText(i, item, text, sizeof text) != 1) continue;
        char* host1 = ToHostText(label, nullptr, -1);
        char* host2 = ToHostText(text, nullptr, -1);
        // A failed conversion prints as an empty string, as a null must not reach %s.
        host->printFormatted("\n%s==%s", host1 ? host1 : "", host2 ? host2 : "");
        // Given back for each row, so that a long dump does not keep two more buffers lent with
        // every line.
        ReleaseTempBuffer(&host1);
        ReleaseTempBuffer(&host2);
      } else {
        int value = 0;
        if (RecordInt(i, item, &value) != 1) continue;
        char* host1 = ToHostText(label, nullptr, -1);
        host->printFormatted("\n%s==%d", host1 ? host1 : "", value);
        ReleaseTempBuffer(&host1);
      }
    }
  }
  KelPrint("\n*******");
}

// ---- CKelObject's error operations ------------------------------------------

int CKelObject::BeginError(int kind, int code, const char* text) {
  // First step of a record: Begin, then the SetError calls for further items, then CommitError. An
  // object without an error target answers 0 here and at the later steps.
  CKelErrList* l = ErrorTarget();
  return l ? l->BuildRecord(kind, code, text, false) : 0;
}

int CKelObject::BeginWarning(int kind, int code, const char* text) {
  CKelErrList* l = ErrorTarget();
  return l ? l->BuildRecord(kind, code, text, true) : 0;
}

int CKelObject::PostError(int kind, int code, const char* text) {
  // Commits only what was built. After a failed Begin there is no pending record to post.
  return BeginError(kind, code, text) == 1 ? CommitError() : 0;
}

int CKelObject::PostWarning(int kind, int code, const char* text) {
  return BeginWarning(kind, code, text) == 1 ? CommitError() : 0;
}

// A notice is a warning of kind 2, code 3; a null text selects that pair's standard text, number
// 66.
int CKelObject::BeginNotice(const char* text) { return BeginWarning(2, 3, text); }

int CKelObject::CommitError() {
  CKelErrList* l = ErrorTarget();
  return l ? l->CommitRecord() : 0;
}

int CKelObject::SetErrorPath(const CKelPath* path) {
  if (!path) return 1;
  // Maps path parts 1 to 5 to their items: part 1 goes to 1031, parts 2 to 4 to 29 to 31, and part
  // 5 to 1030.
  const int items[5] = {1031, 29, 30, 31, 1030};
  for (int n = 1; n <= 5; ++n) {
    const char* text = path->Get(n);
    // A part the path lacks leaves its item unset instead of storing an empty text.
    if (!text) continue;
    const int r = SetErrorText(items[n - 1], text);
    if (r != 1) return r;
  }
  return 1;
}

int CKelObject::PostPathError(int kind, int code, const CKelPath* path, bool warning) {
  if ((warning ? BeginWarning(kind, code, nullptr) : BeginError(kind, code, nullptr)) != 1) return 0;
  // The answer is not checked: an error with an incomplete path is still posted.
  SetErrorPath(path);
  return CommitError();
}

int CKelObject::SetErrorText(int item, const char* text) {
  CKelErrList* l = ErrorTarget();
  return l ? l->SetPendingText(item, text) : 0;
}

int CKelObject::SetErrorInt(int item, int value) {
  CKelErrList* l = ErrorTarget();
  return l ? l->SetPendingInt(item, value) : 0;
}

int CKelObject::ErrorCount() const {
  CKelErrList* l = ErrorTarget();
  return l ? l->RecordCount() : 0;
}

int CKelObject::ErrorKind(int i) const {
  int v = 0;
  // 0 also stands for a missing record, although 0 is a valid kind. GetErrorInt tells the two
  // apart.
  return GetErrorInt(i, 1025, &v) == 1 ? v : 0;
}

int CKelObject::ErrorCode(int i) const {
  int v = 0;
  return GetErrorInt(i, 1026, &v) == 1 ? v : 0;
}

int CKelObject::GetErrorInt(int i, int item, int* value) const {
  CKelErrList* l = ErrorTarget();
  return l ? l->RecordInt(i, item, value) : 0;
}

int CKelObject::GetErrorText(int i, int item, char* buffer, int size) const {
  CKelErrList* l = ErrorTarget();
  return l ? l->RecordText(i, item, buffer, size) : 0;
}

int CKelObject::FindError(int kind, int code) const {
  CKelErrList* l = ErrorTarget();
  return l ? l->FindRecord(kind, code) : -1;
}

void CKelObject::ClearErrors() {
  if (CKelErrList* l = ErrorTarget()) l->ClearRecords();
}
