// KEL core: text conversion between the host's character set ("ascii",
// every other character as \U+XXXX) and the DBMS's (the library's active
// set), identifier folding and comparison, the stored form of key texts,
// and the pool of temporary buffers behind them.
//
// Pool: a chain of blocks in the host's table family, each a header (next,
// size, in-use flag) and a data area of size + 4 bytes. The size is a
// size_t, so a large request never wraps into a small block. A block given
// back at position 8 or later of the chain is freed; the first eight stay
// for reuse.
#include <strings.h>

#include <cstring>
#include <limits>

#include "kel/core/errlist.h"
#include "kel/core/host.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"

struct CKelErrList::TempBlock {
  TempBlock* next;
  size_t size;
  uint8_t inUse;
  uint8_t spare;
};

namespace {

constexpr size_t kTempSlack = 4;
constexpr int kTempKept = 8;
constexpr char kKeyMark = 7;

}  // namespace

// ---- temporary buffers ------------------------------------------------------

char* CKelErrList::GetTempBuffer(size_t n) {
  constexpr size_t kHeader = sizeof(TempBlock);
  if (n > std::numeric_limits<size_t>::max() - kHeader - kTempSlack) {
    PostError(2, 2, nullptr);
    return nullptr;
  }
  const size_t bytes = kHeader + n + kTempSlack;
  TempBlock* chosen = nullptr;
  TempBlock* smallest = nullptr;
  TempBlock** smallestLink = nullptr;
  for (TempBlock** link = &mTempPool; *link; link = &(*link)->next) {
    TempBlock* b = *link;
    if (b->inUse) continue;
    if (b->size >= n) {
      chosen = b;
      break;
    }
    if (!smallest || b->size < smallest->size) smallest = b, smallestLink = link;
  }
  if (!chosen && smallest) {
    auto* grown = static_cast<TempBlock*>(KelTableRealloc(smallest, bytes));
    if (!grown) {
      PostError(2, 2, nullptr);
      return nullptr;
    }
    *smallestLink = grown;
    grown->size = n;
    chosen = grown;
  }
  if (!chosen) {
    auto* made = static_cast<TempBlock*>(KelTableAllocZeroed(bytes));
    if (!made) {
      PostError(2, 2, nullptr);
      return nullptr;
    }
    made->size = n;
    made->next = mTempPool;
    mTempPool = made;
    chosen = made;
  }
  char* data = reinterpret_cast<char*>(chosen + 1);
  std::memset(data, 0, n + 1);
  chosen->inUse = 1;
  return data;
}

void CKelErrList::ReleaseTempBuffer(char** buffer) {
  if (!buffer || !*buffer) return;
  int position = 0;
  for (TempBlock** link = &mTempPool; *link; link = &(*link)->next, ++position) {
    TempBlock* b = *link;
    if (!b->inUse || reinterpret_cast<char*>(b + 1) != *buffer) continue;
    b->inUse = 0;
    if (position >= kTempKept) {
      *link = b->next;
      KelTableFree(b);
    }
    break;
  }
  *buffer = nullptr;
}

void CKelErrList::FreePool() {
  while (mTempPool) {
    TempBlock* next = mTempPool->next;
    KelTableFree(mTempPool);
    mTempPool = next;
  }
}

int CKelErrList::TempBlocks() const {
  int n = 0;
  for (const TempBlock* b = mTempPool; b; b = b->next) ++n;
  return n;
}

int CKelErrList::TempBlocksInUse() const {
  int n = 0;
  for (const TempBlock* b = mTempPool; b; b = b->next) n += b->inUse ? 1 : 0;
  return n;
}

// ---- conversions ------------------------------------------------------------

char* CKelErrList::WriteWork(const CTavCharSet* set, char* buffer, int size, bool strict, TavConditionCode* caught) {
  char* temp = nullptr;
  char* result = TavTry(
      [&]() -> char* {
        if (!buffer) {
          const int32_t n = strict ? mWork1->MbLengthStrict(set) : mWork1->MbLength(set);
          temp = GetTempBuffer(static_cast<size_t>(n));
          if (!temp) return nullptr;
          buffer = temp;
          size = n + 1;
        }
        if (size < 1) return static_cast<char*>(nullptr);
        // The conversion writes no terminator when the text fills its
        // size: keep one byte for it.
        buffer[0] = 0;
        const int32_t n = strict ? mWork1->ToMbStrict(buffer, size - 1, set) : mWork1->ToMb(buffer, size - 1, set);
        buffer[n >= 0 && n < size ? n : 0] = 0;
        return buffer;
      },
      [&](TavConditionCode code) -> char* {
        if (caught) *caught = code;
        return nullptr;
      });
  if (!result) ReleaseTempBuffer(&temp);
  return result;
}

char* CKelErrList::ToHostText(const char* text, char* buffer, int size) {
  if (!mWork1 || !text) return nullptr;
  const int ok = TavTry([&] { return mWork1->Assign(text, TavActiveCharSet()), 1; }, [](TavConditionCode) { return 0; });
  return ok ? WriteWork(TavAsciiCharSet(), buffer, size, false) : nullptr;
}

char* CKelErrList::FromHostText(const char* text, char* buffer, int size) {
  if (!mWork1 || !text) return nullptr;
  const int ok = TavTry([&] { return mWork1->Assign(text, TavAsciiCharSet()), 1; }, [](TavConditionCode) { return 0; });
  // Strict: a character the set cannot hold fails instead of staying an
  // escape that a database would store as seven characters.
  return ok ? WriteWork(TavActiveCharSet(), buffer, size, true) : nullptr;
}

char* CKelErrList::FoldIdentifier(const char* text, char* buffer, int size) {
  if (!mWork1 || !text) return nullptr;
  const int ok = TavTry(
      [&] {
        mWork1->Assign(text, TavActiveCharSet());
        mWork1->MakeUpper();
        return 1;
      },
      [](TavConditionCode) { return 0; });
  return ok ? WriteWork(TavActiveCharSet(), buffer, size, false) : nullptr;
}

int CKelErrList::CompareText(const char* a, const char* b, const char* collation) {
  if (!mWork1 || !mWork2 || !a || !b) return 0;
  return TavTry(
      [&] {
        mWork1->Assign(a, TavActiveCharSet());
        mWork2->Assign(b, TavActiveCharSet());
        const CTavCollation* coll = TavGetCollation(collation ? collation : TavActiveCollationName());
        return static_cast<int>(TavCollCompare(coll, mWork1->Text(), mWork2->Text()));
      },
      [&](TavConditionCode code) {
        TakeRaised(code);
        return -1;
      });
}

char* CKelErrList::TagKeyText(const char* text, const char* charSetName) {
  if (!mWork1 || !mWork2) return nullptr;
  const char* name = charSetName ? charSetName : TavActiveCharSetName();
  if (!text || !*text) name = "ascii";
  const CTavCharSet* set = TavAsciiCharSet();
  if (strcasecmp(name, "ascii") != 0) {
    // An unknown name falls back to "ascii".
    CTavCharSet* found = TavTry([&] { return TavGetCharSet(name); }, [](TavConditionCode) -> CTavCharSet* {
      return nullptr;
    });
    if (found) set = found;
  }
  const bool namedAscii = set == TavAsciiCharSet();
  char* result = nullptr;
  TavTry(
      [&] {
        mWork1->Empty();
        mWork2->Empty();
        const CTavCharSet* chosen = set;
        if (text && *text) {
          mWork2->Assign(text, set);
          bool plain = TavTry([&] { return mWork2->MbLengthStrict(TavAsciiCharSet()) >= 0; },
                              [](TavConditionCode) { return false; });
          if (plain) chosen = TavAsciiCharSet();
          else mWork1->Assign(TavCharSetName(set), TavAsciiCharSet());
        }
        mWork1->Append(static_cast<char16_t>(kKeyMark));
        mWork1->Append(*mWork2);
        // The write's condition goes to this level's handler like every
        // other step's.
        TavConditionCode caught = 0;
        result = WriteWork(chosen, nullptr, -1, false, &caught);
        if (!result && caught) TavThrow(caught, 0, nullptr);
        return 1;
      },
      [&](TavConditionCode code) {
        if (namedAscii) TakeRaised(code);
        return 0;
      });
  return result;
}

char* CKelErrList::UntagKeyText(const char* stored) {
  if (!mWork1 || !stored) return nullptr;
  const char* mark = std::strchr(stored, kKeyMark);
  const size_t nameBytes = mark ? static_cast<size_t>(mark - stored) : 0;
  const char* body = mark ? mark + 1 : stored;
  char* name = GetTempBuffer(nameBytes);
  if (!name) return nullptr;
  std::memcpy(name, stored, nameBytes);
  const char* setName = *name ? name : "ascii";
  char* result = nullptr;
  const CTavCharSet* set = TavTry([&] { return TavGetCharSet(setName); }, [&](TavConditionCode code) -> CTavCharSet* {
    TakeRaised(code);
    return nullptr;
  });
  if (!set) {
    CTavUcStr text;
    TavTry(
        [&] {
          text.Assign(Message(1, 78));
          text.Append(setName, TavAsciiCharSet());
          char* narrow = ActiveText(text);
          PostError(2, 34, narrow ? narrow : "");
          ReleaseTempBuffer(&narrow);
          return 1;
        },
        [](TavConditionCode) { return 0; });
  } else {
    const int ok = TavTry([&] { return mWork1->Assign(body, set), 1; }, [](TavConditionCode) { return 0; });
    if (ok) result = WriteWork(TavActiveCharSet(), nullptr, -1, false);
  }
  ReleaseTempBuffer(&name);
  return result;
}
