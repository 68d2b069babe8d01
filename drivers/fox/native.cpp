// FoxPro driver: the native statements PACK, CREATE CATALOG and CREATE
// SCHEMA, their tokenizer, and the table's Pack (the copy of the live
// records and the rebuild of the tags into work files).
#include "drivers/fox/native.h"

#include <cstring>
#include <memory>
#include <vector>

#include "drivers/fox/cdx.h"
#include "drivers/fox/cdxset.h"
#include "drivers/fox/connection.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/keyplan.h"
#include "drivers/fox/table.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "platform/fault.h"

namespace {

// Keys of an environment section that are options, not catalogs (the same
// list as the connection's set-up reads past): a catalog of such a name
// would turn into an option at the next connect.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// A letter beyond ASCII: a unit that has a case partner.
bool IsCasedUnit(char16_t c) {
  if (c < 0x80) return false;
  CTavUcStr upper(u"");
  upper.Append(c);
  CTavUcStr lower(upper);
  upper.MakeUpper();
  lower.MakeLower();
  return upper.Compare(lower) != 0;
}

bool IsIdentUnit(char16_t c) {
  return IsAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_' || IsCasedUnit(c);
}

// The name as narrow text for a diagnostic argument (at most 128 bytes).
struct NarrowText {
  explicit NarrowText(const CTavUcStr& name) {
    const int32_t n = name.ToMb(mText, kTavFoxMaxNameLength);
    mText[n >= 0 && n <= kTavFoxMaxNameLength ? n : 0] = '\0';
  }
  char mText[kTavFoxMaxNameLength + 1] = {};
};

int RaiseSyntax() { return TavRaise(kTavFoxNativeSyntax); }

// Refuses a catalog or schema name that TAV.INI could not hold as a key
// reading back as the same name: `keyLength` (the whole key: catalog, or
// catalog "." schema) of 128 or more 5/2; an empty name, an option key, a
// control character (CR and LF among them), '=', '[', ']', ';', a blank at
// either end, or (catalog) a '.': 5/30.
void CheckCatalogName(const CTavUcStr& name, bool catalog, int32_t keyLength) {
  if (keyLength >= kTavFoxMaxNameLength) {
    TavFoxRaiseDiag(kTavFoxDiagConn, 2, "Schema name or catalog name is too long");
    return;
  }
  bool bad = name.Length() == 0 || TavFoxIsOptionKey(name);
  const int32_t n = name.Length();
  for (int32_t i = 0; i < n && !bad; ++i) {
    const char16_t c = *name.At(i);
    if (c < 0x20 || c == 0x7F || c == u'=' || c == u'[' || c == u']' || c == u';' || (catalog && c == u'.'))
      bad = true;
    if ((i == 0 || i == n - 1) && IsSpace(c)) bad = true;
  }
  if (!bad) return;
  NarrowText narrow(name);
  TavFoxRaiseDiag(kTavFoxDiagConn, kTavFoxDiagBadCatalogName, "Name %s can not be used for a catalog or schema",
                  narrow.mText);
}

// The directory text of a statement: a line break in it is a syntax error
// (TAV.INI holds one line per key).
void CheckDirectoryText(const CTavUcStr& text) {
  for (int32_t i = 0; i < text.Length(); ++i)
    if (*text.At(i) == u'\r' || *text.At(i) == u'\n') RaiseSyntax();
}

// The full path of the existing directory `name` (0xB002 when it does not
// exist or is not a directory).
CTavUcStr FullDirectory(const CTavUcStr& name) {
  CTavUcStr full;
  TavFullPath(name, &full);
  if (full.Length() == 0 || *full.At(full.Length() - 1) != u'/') TavRaise(kTavErrPathNotFound);
  return full;
}

// Copies the file `from` into the new file `to` (created, replacing one
// that is there).
void CopyWholeFile(const CTavUcStr& from, const CTavUcStr& to) {
  CTavFile in;
  CTavFile out;
  in.Open(from, kTavFileRead);
  out.Open(to, kTavFileReadWrite | kTavFileCreate | kTavFileExclusive);
  constexpr int32_t kChunk = 65536;
  std::unique_ptr<uint8_t, void (*)(uint8_t*)> buffer(static_cast<uint8_t*>(TavAlloc(kChunk)),
                                                      [](uint8_t* p) { TavFree(p); });
  for (;;) {
    int32_t got = 0;
    in.ReadSome(buffer.get(), kChunk, &got);
    if (got <= 0) break;
    out.Write(buffer.get(), got);
  }
}

// One index file of a table being packed: its path and the path of its
// work copy, which takes the rebuilt tags.
struct PackIndexFile {
  CTavUcStr mPath;
  CTavUcStr mWorkPath;
  bool mCreated = false;
};

}  // namespace

// --- Tokenizer -----------------------------------------------------------------

int TavFoxSkipSpace(const CTavUcStr& text, int32_t* position) {
  if (!position) return TavRaise(kTavErrNullArgument);
  const int32_t start = *position;
  int32_t p = start < 0 ? 0 : start;
  while (p < text.Length() && IsSpace(*text.At(p))) ++p;
  *position = p;
  return p > start ? 1 : 0;
}

int TavFoxReadWord(CTavUcStr* word, const CTavUcStr& text, int32_t* position) {
  if (!word || !position) return TavRaise(kTavErrNullArgument);
  int32_t p = *position < 0 ? 0 : *position;
  const int32_t start = p;
  while (p < text.Length() && IsAsciiLetter(*text.At(p))) ++p;
  word->Empty();
  if (p > start) word->Assign(text.At(start), p - start);
  *position = p;
  return 1;
}

int TavFoxReadIdent(CTavUcStr* identifier, const CTavUcStr& text, int32_t* position) {
  if (!identifier || !position) return TavRaise(kTavErrNullArgument);
  const int32_t n = text.Length();
  const int32_t p = *position < 0 ? 0 : *position;
  identifier->Empty();
  if (p >= n) return RaiseSyntax();
  if (*text.At(p) == u'"') {
    int32_t close = p + 1;
    while (close < n && *text.At(close) != u'"') ++close;
    if (close >= n || close == p + 1) return RaiseSyntax();
    identifier->Assign(text.At(p + 1), close - p - 1);
    CTavUcStr upper(*identifier);
    upper.MakeUpper();
    if (upper.Compare(*identifier) != 0)
      return TavFoxRaiseDiag(kTavFoxDiagConn, 6, "Delimited identifier must be in upper case");
    *position = close + 1;
    return 1;
  }
  int32_t end = p;
  while (end < n && IsIdentUnit(*text.At(end))) ++end;
  if (end > p) identifier->Assign(text.At(p), end - p);
  identifier->MakeUpper();
  *position = end;
  return 1;
}

// --- The statements --------------------------------------------------------------

namespace {

// The parse state of one statement: the text without its trailing white
// space, and the position.
struct NativeText {
  explicit NativeText(const CTavUcStr& text) {
    int32_t n = text.Length();
    while (n > 0 && IsSpace(*text.At(n - 1))) --n;
    if (n > 0) mText.Assign(text, n);
  }
  bool AtEnd() const { return mPos >= mText.Length(); }
  // At least one white-space character, else a syntax error.
  void Space() {
    if (!TavFoxSkipSpace(mText, &mPos)) RaiseSyntax();
  }
  CTavUcStr Word() {
    CTavUcStr word;
    TavFoxReadWord(&word, mText, &mPos);
    return word;
  }
  void Keyword(const char* keyword) {
    if (Word().CompareNoCase(keyword) != 0) RaiseSyntax();
  }
  CTavUcStr Ident() {
    CTavUcStr ident;
    TavFoxReadIdent(&ident, mText, &mPos);
    return ident;
  }
  void Point() {
    if (AtEnd() || *mText.At(mPos) != u'.') RaiseSyntax();
    ++mPos;
  }
  CTavUcStr Rest() const {
    CTavUcStr rest;
    if (!AtEnd()) rest.Assign(mText.At(mPos), mText.Length() - mPos);
    return rest;
  }

  CTavUcStr mText;
  int32_t mPos = 0;
};

}  // namespace

int CTavFoxDbms::ExecuteNative(const CTavUcStr* text) {
  if (!text) return TavRaise(kTavErrNullArgument);
  return TavGuarded([&] {
    NativeText s(*text);
    TavFoxSkipSpace(s.mText, &s.mPos);
    CTavUcStr first = s.Word();

    if (first.CompareNoCase("PACK") == 0) {
      s.Space();
      CTavUcStr catalog = s.Ident();
      s.Point();
      CTavUcStr schema = s.Ident();
      s.Point();
      CTavUcStr table = s.Ident();
      if (!s.AtEnd()) RaiseSyntax();

      std::unique_ptr<CTavFoxTable> work = TavFoxOpenWorkTable(catalog, schema, table);
      if (!work) return 0;
      const auto* owner = static_cast<const CTavFoxSchema*>(work->mOwner);
      const CTavUcStr dbfPath(work->mDbfFile.Name());
      CTavUcStr pakPath;
      TavFoxTablePath(owner, table, ".pak", &pakPath);

      // The index files, in the order the table opened them (each file's
      // tags stand in front of those of the files opened before it).
      std::vector<PackIndexFile> indexes;
      for (int32_t i = work->mTagCount - 1; i >= 0; --i) {
        const CTavCdxTag* fileTag = work->mTags[i]->mOwner;
        if (!fileTag || !fileTag->mFile) return TavRaise(kTavErrBadArguments);
        const CTavUcStr& path = fileTag->mFile->Name();
        bool known = false;
        for (const PackIndexFile& f : indexes) known = known || f.mPath.Compare(path) == 0;
        if (known) continue;
        PackIndexFile f;
        f.mPath = path;
        f.mWorkPath = path;
        f.mWorkPath.Append(".pak");
        indexes.push_back(std::move(f));
      }

      bool pakCreated = false;
      bool replaced = false;
      TavConditionCode rebuildFailure = 0;
      CTavFile pak;
      return TavTry(
          [&] {
            pak.Open(pakPath, kTavFileReadWrite | kTavFileCreate | kTavFileExclusive);
            pakCreated = true;
            {
              std::unique_ptr<CTavCdxIndexSet> workIndexes;
              if (!indexes.empty()) {
                std::vector<const CTavUcStr*> paths;
                for (PackIndexFile& f : indexes) {
                  f.mCreated = true;
                  CopyWholeFile(f.mPath, f.mWorkPath);
                  paths.push_back(&f.mWorkPath);
                }
                paths.push_back(nullptr);
                CTavUcStr collation;
                if (work->mCollation.CompareNoCase("MACHINE") != 0) collation = work->mCollation;
                workIndexes = std::make_unique<CTavCdxIndexSet>();
                // Nobody else knows the work files: no shared mode.
                workIndexes->OpenAll(paths.data(), &work->mLayout, int32_t(work->mFlags) & ~kTavCdxOpenShared,
                                     work->mCharSet, collation);
              }
              work->Pack(&pak, workIndexes.get(), &rebuildFailure);
            }
            // The work indexes are whole on the device before the table's
            // rename makes them part of the state.
            for (const PackIndexFile& f : indexes) TavSyncFile(f.mWorkPath);
            PlatFaultPoint("fox-pack-work-synced");
            // One rename (which syncs the work file first) replaces the
            // table; the indexes follow. The old table and the work file
            // stay open exclusively meanwhile, so no open sees the table
            // between the renames; a PACK killed there leaves its work
            // indexes beside the packed table, and the next open finishes
            // them (TavFoxSettlePack).
            TavRenameFile(pakPath, dbfPath);
            replaced = true;
            PlatFaultPoint("fox-pack-table-renamed");
            for (PackIndexFile& f : indexes) {
              TavRenameFile(f.mWorkPath, f.mPath);
              f.mCreated = false;
            }
            pak.Close();
            work.reset();
            if (rebuildFailure != 0) return TavRethrow(rebuildFailure);
            return 1;
          },
          [&](TavConditionCode code) {
            TavQuietly([&] { pak.Close(); });
            work.reset();
            // Before the table's rename the work files go, the indexes'
            // first (a table work file still there tells the next open that
            // no rename happened); after it they are the table's indexes.
            if (!replaced) {
              for (const PackIndexFile& f : indexes)
                if (f.mCreated && TavFileExists(f.mWorkPath)) TavQuietly([&] { TavDeleteFile(f.mWorkPath); });
              if (pakCreated) TavQuietly([&] { TavDeleteFile(pakPath); });
            }
            return TavRethrow(code);
          });
    }

    if (first.CompareNoCase("CREATE") != 0) return CTavDbms::ExecuteNative(text);
    s.Space();
    CTavUcStr kind = s.Word();
    CTavIniFile ini;

    if (kind.CompareNoCase("CATALOG") == 0) {
      s.Space();
      CTavUcStr name = s.Ident();
      s.Space();
      s.Keyword("IN");
      s.Space();
      CTavUcStr directory = s.Rest();
      if (directory.Length() == 0) RaiseSyntax();
      CheckDirectoryText(directory);
      for (CTavFoxCatalog* c = mCatalogs; c; c = c->mNext)
        if (c->mName.Compare(name) == 0)
          return TavFoxRaiseDiag(kTavFoxDiagConn, 21, "Catalog already exists");
      CheckCatalogName(name, true, name.Length());
      auto catalog = std::make_unique<CTavFoxCatalog>();
      catalog->mName = name;
      catalog->mDirectory = FullDirectory(directory);
      ini.SetValue(mEnvironment, name, directory);
      catalog->mNext = mCatalogs;
      mCatalogs = catalog.release();
      return 1;
    }

    if (kind.CompareNoCase("SCHEMA") == 0) {
      s.Space();
      CTavUcStr catalogName = s.Ident();
      s.Point();
      CTavUcStr name = s.Ident();
      s.Space();
      s.Keyword("IN");
      CTavUcStr relative;
      if (!s.AtEnd()) {
        s.Space();
        relative = s.Rest();
      }
      CheckDirectoryText(relative);
      CTavFoxCatalog* catalog = TavFoxFindCatalog(catalogName);
      if (!catalog) return 0;
      for (CTavFoxSchema* x = catalog->mSchemas; x; x = x->mNext)
        if (x->mName.Compare(name) == 0) return TavFoxRaiseDiag(kTavFoxDiagConn, 22, "Schema already exists");
      CheckCatalogName(name, false, catalogName.Length() + 1 + name.Length());
      // An empty value would remove the key from TAV.INI: the catalog's own
      // directory is written as ".".
      if (relative.Length() == 0) relative.Assign(".");
      CTavUcStr path(catalog->mDirectory);
      path.Append(relative);
      auto schema = std::make_unique<CTavFoxSchema>();
      schema->mName = name;
      schema->mDirectory = FullDirectory(path);
      for (CTavFoxCatalog* c = mCatalogs; c; c = c->mNext)
        for (CTavFoxSchema* x = c->mSchemas; x; x = x->mNext)
          if (x->mDirectory.Compare(schema->mDirectory) == 0)
            return TavFoxRaiseDiag(kTavFoxDiagConn, 3, "The directory is used by two different schemas");
      CTavUcStr key(catalogName);
      key.Append(u".");
      key.Append(name);
      ini.SetValue(mEnvironment, key, relative);
      schema->mNext = catalog->mSchemas;
      catalog->mSchemas = schema.release();
      return 1;
    }

    if (kind.Length() == 0) RaiseSyntax();
    return CTavDbms::ExecuteNative(text);
  });
}

// --- An interrupted PACK ----------------------------------------------------------

void TavFoxSettlePack(const CTavUcStr& base, const CTavUcStr* const* indexPaths) {
  CTavUcStr pakPath(base);
  pakPath.Append(".pak");
  // The table work file goes only after the index work files, so while it
  // is there the table was not replaced and the work files are no one's.
  const bool replaced = !TavFileExists(pakPath);
  for (const CTavUcStr* const* p = indexPaths; p && *p; ++p) {
    CTavUcStr work(**p);
    work.Append(".pak");
    if (!TavFileExists(work)) continue;
    if (!replaced) {
      TavQuietly([&] { TavDeleteFile(work); });
      continue;
    }
    // The packed table's index: it replaces the old one, which belongs to
    // the records before the PACK. Another open may have finished it first.
    TavTry([&] { return TavRenameFile(work, **p); },
           [&](TavConditionCode code) { return TavFileExists(work) ? TavRethrow(code) : 1; });
  }
  if (!replaced) TavQuietly([&] { TavDeleteFile(pakPath); });
}

// --- The table's Pack --------------------------------------------------------------

int CTavFoxTable::Pack(CTavFile* work, CTavCdxIndexSet* workIndexes, TavConditionCode* rebuildFailure) {
  if (!work || !rebuildFailure) return TavRaise(kTavErrNullArgument);
  *rebuildFailure = 0;
  const int32_t tagCount = mTagCount;
  if (tagCount > 0 && (!workIndexes || workIndexes->GetTagCount() != tagCount))
    return TavRaise(kTavErrBadArguments);
  if (mRecordLength < 1 || mHeaderLength < kTavFoxDbfHeaderSize) return TavRaise(kTavErrBadArguments);
  return TavGuarded([&] {
    // 1. A plan per tag, and the work tags emptied.
    std::vector<std::unique_ptr<CTavFoxKeyPlan>> plans;
    for (int32_t t = 0; t < tagCount; ++t) {
      CTavCdxTag* tag = workIndexes->GetTag(t);
      plans.push_back(std::make_unique<CTavFoxKeyPlan>());
      plans.back()->Prepare(tag->GetKeyExpr());
    }
    for (int32_t t = 0; t < tagCount; ++t) workIndexes->GetTag(t)->Reset();

    // 2-3. The buffers, and the header copied.
    int32_t perChunk = kTavFoxPackChunkBytes / mRecordLength;
    if (perChunk < 1) perChunk = 1;
    const int32_t chunkBytes = perChunk * mRecordLength;
    auto release = [](uint8_t* p) { TavFree(p); };
    std::unique_ptr<uint8_t, decltype(release)> in(static_cast<uint8_t*>(TavAlloc(size_t(chunkBytes))), release);
    std::unique_ptr<uint8_t, decltype(release)> out(static_cast<uint8_t*>(TavAlloc(size_t(chunkBytes) + 1)),
                                                    release);
    std::unique_ptr<uint8_t, decltype(release)> header(static_cast<uint8_t*>(TavAlloc(size_t(mHeaderLength))),
                                                       release);
    mDbfFile.Seek(0);
    mDbfFile.Read(header.get(), mHeaderLength);
    work->Seek(0);
    work->Write(header.get(), mHeaderLength);

    // 4. The live records, renumbered from 0; bytes after the counted
    // records are no records.
    const uint32_t counted = ReadHeaderCount();
    uint32_t next = 0;
    uint32_t live = 0;
    int32_t pending = 0;
    for (bool end = false; !end;) {
      const int32_t wanted = counted - next < uint32_t(perChunk) ? int32_t(counted - next) : perChunk;
      const int32_t got = wanted > 0 ? ReadRecords(next, wanted, in.get()) : 0;
      for (int32_t r = 0; r < got; ++r) {
        const uint8_t* record = in.get() + size_t(r) * size_t(mRecordLength);
        if (record[0] == kTavFoxDbfEndMark) {
          end = true;
          break;
        }
        if (record[0] != kTavFoxLiveMark) continue;
        std::memcpy(out.get() + size_t(pending) * size_t(mRecordLength), record, size_t(mRecordLength));
        if (tagCount > 0) {
          DecodeKeyRow(mNewKeyRow, record);
          for (auto& plan : plans) plan->Add(live, mNewKeyRow);
        }
        ++live;
        if (++pending == perChunk) {
          work->Write(out.get(), chunkBytes);
          pending = 0;
        }
      }
      next += uint32_t(got);
      if (got < perChunk) end = true;
    }

    // 5. The rest, the end mark and the count.
    out.get()[size_t(pending) * size_t(mRecordLength)] = kTavFoxDbfEndMark;
    work->Write(out.get(), pending * mRecordLength + 1);
    const uint8_t count[4] = {uint8_t(live), uint8_t(live >> 8), uint8_t(live >> 16), uint8_t(live >> 24)};
    work->Seek(4);
    work->Write(count, 4);

    // 6. Every tag rebuilt; a failing one does not stop the others, and the
    // first failure goes to the caller.
    for (int32_t t = 0; t < tagCount; ++t) {
      CTavCdxTag* tag = workIndexes->GetTag(t);
      plans[size_t(t)]->Finish();
      const TavConditionCode code = TavTry(
          [&] {
            if (tag->Rebuild(plans[size_t(t)]->Rows()) == 1) return TavConditionCode(0);
            TavDrvPostDiag(kTavFoxDiagCdx, 1, "Index file corrupted : %s", tag->FileName());
            return kTavDriverDiag;
          },
          [](TavConditionCode raised) { return raised != 0 ? raised : kTavDriverDiag; });
      if (code != 0 && *rebuildFailure == 0) *rebuildFailure = code;
    }
    return 1;
  });
}
