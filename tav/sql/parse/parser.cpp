// SQL statements and parser: the parser object — the three parse operations,
// the parameter list, the single-table rule, the depth guard and the memo
// that keeps stepping back linear.
#include "tav/sql/parse/parser.h"

#include <memory>

#include "tav/foundation/memory.h"
#include "tav/protocol/descarray.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/parse/factory.h"
#include "tav/values/ident.h"

namespace {

// Marks a free entry. Alternative ids are not negative, so the top bit of a real key is clear and
// no key can equal this value.
constexpr uint64_t kEmpty = ~uint64_t(0);

// The alternative fills the upper half and the token start the lower: alternative 3 at start 10
// gives 0x000000030000000A. The casts through uint32_t keep a negative start from spreading its
// sign bits over the alternative.
uint64_t MemoKey(int32_t alternative, int32_t start) {
  return (uint64_t(uint32_t(alternative)) << 32) | uint32_t(start);
}

// A 64-bit mix (the finaliser of MurmurHash3): keys differ mostly in their
// low bits (neighbouring token starts), which must spread over the table.
uint32_t Slot(uint64_t key, uint32_t capacity) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ULL;
  key ^= key >> 33;
  // The mask replaces a modulo and works only for a power of two: with capacity 64 it keeps the
  // low six bits, giving slots 0 to 63.
  return uint32_t(key) & (capacity - 1);
}

}  // namespace

// --- CTavParseMemo ----------------------------------------------------------------

CTavParseMemo::~CTavParseMemo() {
  TavFree(mKeys);
  TavFree(mCodes);
}

int CTavParseMemo::Find(int32_t alternative, int32_t start, TavConditionCode* code) const {
  // Besides being a shortcut, this covers the table before its first growth, when the capacity is
  // 0 and there are no arrays to probe.
  if (mCount == 0) return 0;
  const uint64_t key = MemoKey(alternative, start);
  // Linear probing that wraps at the end of the table. A free entry proves the key absent, because
  // single records are not removed; deleting one alone would cut the chain for keys stored behind
  // it.
  for (uint32_t i = Slot(key, mCapacity);; i = (i + 1) & (mCapacity - 1)) {
    if (mKeys[i] == kEmpty) return 0;
    if (mKeys[i] == key) {
      *code = mCodes[i];
      return 1;
    }
  }
}

void CTavParseMemo::Add(int32_t alternative, int32_t start, TavConditionCode code) {
  // At most half full, so every probe ends at a free entry. The memo only
  // saves work: when it cannot grow (the raise returned) the failure is
  // simply not recorded.
  if (uint64_t(mCount + 1) * 2 > mCapacity && !Grow()) return;
  const uint64_t key = MemoKey(alternative, start);
  uint32_t i = Slot(key, mCapacity);
  while (mKeys[i] != kEmpty) {
    if (mKeys[i] == key) return;
    i = (i + 1) & (mCapacity - 1);
  }
  mKeys[i] = key;
  mCodes[i] = code;
  ++mCount;
}

void CTavParseMemo::Clear() {
  // Only the keys need resetting, since a code is read only after its key has matched. This walks
  // the whole capacity, so a table grown by one large text makes later clears dearer too.
  for (uint32_t i = 0; i < mCapacity; ++i) mKeys[i] = kEmpty;
  mCount = 0;
}

bool CTavParseMemo::Grow() {
  // Starts at 64 and doubles, which keeps the capacity a power of two as Slot requires. With 64
  // entries, 32 records fit; the 33rd makes 66 exceed 64 and leads to 128.
  const uint32_t capacity = mCapacity ? mCapacity * 2 : 64;
  // Both arrays are made before anything changes, so a failed growth
  // leaves the table as it was.
  std::unique_ptr<uint64_t, void (*)(void*)> keys(
      static_cast<uint64_t*>(TavAllocArray(capacity, sizeof(uint64_t))), TavFree);
  if (!keys) return false;
  std::unique_ptr<TavConditionCode, void (*)(void*)> codes(
      static_cast<TavConditionCode*>(TavAllocArray(capacity, sizeof(TavConditionCode))), TavFree);
  if (!codes) return false;
  for (uint32_t i = 0; i < capacity; ++i) keys.get()[i] = kEmpty;
  for (uint32_t i = 0; i < mCapacity; ++i) {
    if (mKeys[i] == kEmpty) continue;
    // A key's slot depends on the capacity, so each one is placed anew instead of copied across.
    // The keys are already distinct, so the first free entry will do.
    uint32_t j = Slot(mKeys[i], capacity);
    while (keys.get()[j] != kEmpty) j = (j + 1) & (capacity - 1);
    keys.get()[j] = mKeys[i];
    codes.get()[j] = mCodes[i];
  }
  TavFree(mKeys);
  TavFree(mCodes);
  mKeys = keys.release();
  mCodes = codes.release();
  mCapacity = capacity;
  return true;
}

// --- CTavParser -------------------------------------------------------------------

CTavParser::CTavParser()
    : mFactory(nullptr), mNamedTables(0), mDepth(0), mLastAlternativeCode(0) {}

CTavParser::CTavParser(const CTavUcStr& text) : CTavParser() { SetText(text); }

CTavParser::~CTavParser() = default;

void CTavParser::SetText(const CTavUcStr& text) {
  mFactory = nullptr;
  mLexer.SetText(text);
  mParams.Clear();
  mTable.Clear();
  mNamedTables = 0;
  mLastAlternativeCode = 0;
  mMemo.Clear();
}

void CTavParser::Reset() {
  mLexer.Reset();
  mParams.Clear();
  mTable.Clear();
  mNamedTables = 0;
  mLastAlternativeCode = 0;
  mMemo.Clear();
  mFactory = nullptr;
}

int CTavParser::Check() {
  CTavNodeFactory factory;
  // The factory is declared before the root, so the tree is deleted while the factory still
  // exists.
  std::unique_ptr<CTavNode> root(RunParse(&factory, [&] { return ParseStatement(); }));
  return root ? 1 : 0;
}

CTavNode* CTavParser::Parse() {
  CTavNodeFactory factory;
  return RunParse(&factory, [&] { return ParseStatement(); });
}

int CTavParser::Translate(CTavUcStr& out, CTavNodeFactory* factory) {
  if (!factory) return TavThrow(kTavErrBadArguments, 0, nullptr);
  std::unique_ptr<CTavNode> root(RunParse(factory, [&] { return ParseStatement(); }));
  if (!root) return 0;
  // A print that fails empties `out` and raises again; the tree is deleted
  // on the way out either way.
  return root->Print(out) ? 1 : 0;
}

CTavNodeFactory* CTavParser::Factory() {
  if (!mFactory) TavThrow(kTavErrInternal, 0, nullptr);
  return mFactory;
}

int32_t CTavParser::AppendParam() {
  const int32_t code = mLexer.TokenCode();
  if (code == kTavTokParam) {
    CTavIdent name;
    name.Set(1, CTavUcStr(), CTavUcStr(u"?"));
    return AppendParam(name);
  }
  if (code == kTavTokNamedParam) return AppendParam(mLexer.CurrentIdent());
  return TavThrow(kTavErrInternal, 0, nullptr);
}

int32_t CTavParser::AppendParam(const CTavIdent& name) {
  std::unique_ptr<CTavParamDesc> param(new CTavParamDesc());
  param->SetName(name);
  // On success the list owns the descriptor and the release below gives it up; on failure the
  // unique_ptr deletes it. The 0 answered then cannot be mistaken for a position, as positions
  // start at 1.
  if (!mParams.Append(param.get())) return 0;
  param.release();
  return mParams.Count();
}

void CTavParser::TruncateParams(int32_t count) {
  if (count < 0) count = 0;
  mParams.Truncate(count);
}

void CTavParser::NoteNamedTable(const CTavNodeTableName& name) {
  // The count goes on past two, so a third or later table cannot be taken for the first one: for
  // tables A, B, C the single table is A, then empty, then still empty.
  if (++mNamedTables == 1) {
    mTable = name;
  } else {
    mTable.Clear();
  }
}

void CTavParser::Abandon() { TavThrow(kTavParseAbandon, 0, nullptr); }

bool CTavParser::ParenthesesHoldList() {
  if (mLexer.TokenCode() != kTavTokLParen) return false;
  // Reading on a copy leaves the parser's own lexer at the "(", so the caller can go on with
  // whichever form it chooses.
  CTavLexer ahead(mLexer);
  return TavCatch(
      [&] {
        int32_t code = ahead.NextToken();
        if (code == kTavTokSelect || code == kTavTokValues || code == kTavTokTable || code == kTavTokLParen)
          return false;
        // The first pass looks at the token already read above; later passes fetch the next one.
        // In "(a, b)" the comma comes at depth 1 and answers true. In "(f(a, b))" it comes at
        // depth 2 and is ignored, and the last ")" brings the depth to 0 and answers false.
        for (int32_t depth = 1;; code = ahead.NextToken()) {
          switch (code) {
            case kTavTokEndOfText:
              return false;
            case kTavTokLParen:
              ++depth;
              break;
            case kTavTokRParen:
              if (--depth == 0) return false;
              break;
            case kTavTokComma:
              if (depth == 1) return true;
              break;
            default:
              break;
          }
        }
      },
      [](TavConditionCode) { return false; });
}

bool CTavParser::AttemptFailed(int32_t alternative, int32_t start, const CTavLexer& saved,
                               int32_t savedParams, TavConditionCode code) {
  // The restore comes before the decision about the code, so the lexer and the parameters are back
  // at the start of the attempt even when the condition is raised again. Parameters appended by
  // the attempt are dropped, so the next form numbers its own from the same position.
  mLexer = saved;
  TruncateParams(savedParams);
  if (code == kTavErrNestedTooDeeply || code == kTavErrTryOverflow || code == kTavErrNoMemory || code == 0) {
    // Code 0: the level could not even be opened (no TRY stack).
    TavThrow(code ? code : kTavErrInternal, 0, nullptr);
    return false;
  }
  if (code != kTavParseAbandon) mLastAlternativeCode = code;
  // An abandoned attempt is recorded too, so StepBack skips it at this token as well. The codes
  // raised again above do not get here: they depend on depth or memory, not on the form, and must
  // not rule it out.
  mMemo.Add(alternative, start, code);
  return false;
}

// --- CTavParseDepth ---------------------------------------------------------------

CTavParser::CTavParseDepth::CTavParseDepth(CTavParser& parser) : mParser(parser), mCounted(false) {
  // Tested before counting: at depth 1199 the production is still taken and makes 1200, and the
  // next one raises.
  if (mParser.mDepth >= kTavParseDepthLimit) {
    TavThrow(kTavErrNestedTooDeeply, 0, nullptr);
    return;
  }
  ++mParser.mDepth;
  mCounted = true;
}

// Shares the depth counter with CTavParseDepth, so operators and nested productions use up one
// common limit. A refused step is not added to mSteps, so the destructor gives back exactly what
// was counted.
bool CTavParser::CTavParseChain::Step() {
  if (mParser.mDepth >= kTavParseDepthLimit) {
    TavThrow(kTavErrNestedTooDeeply, 0, nullptr);
    return false;
  }
  ++mParser.mDepth;
  ++mSteps;
  return true;
}

CTavParser::CTavParseDepth::~CTavParseDepth() {
  // A production refused at the limit was not counted, so it must not lower the depth of those
  // still open.
  if (mCounted) --mParser.mDepth;
}
