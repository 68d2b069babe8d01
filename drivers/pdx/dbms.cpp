// Paradox driver: the connection object — the environment's options as the
// session block, catalogs and schemas, the paths of requests, the
// capability answers and the open tables.
#include "drivers/pdx/dbms.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/pdx/diag.h"
#include "drivers/pdx/link.h"
#include "drivers/pdx/names.h"
#include "drivers/pdx/infoschema.h"
#include "drivers/pdx/table.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/try.h"
#include "tav/protocol/server/session.h"
#include "tav/values/ident.h"

namespace {

constexpr const char16_t* kInformationSchema = u"INFORMATION_SCHEMA";

// One option that names a word: the accepted words and the letters they
// become, the byte of the block, and the diagnostic of any other value.
struct WordOption {
  const char* mKey;
  // A list shorter than five ends in null pointers, as aggregate initialization zeroes the rest;
  // the search in ReadOptions stops at that null or at index 5.
  const char* mWords[5];
  // Runs parallel to mWords: the word at index k is stored as the letter at index k. For
  // SORTORDER, "NORDAN4" is at index 3 and becomes '4'. A new word needs its letter at the same
  // place.
  const char mLetters[6];
  int32_t mOffset;
  int32_t mSubCode;
  const char* mText;
};

constexpr WordOption kWordOptions[] = {
    {"SHARE", {"ALL", "REMOTE", "NO"}, "LNP", kTavPdxOffShare, 1, "Invalid net share mode"},
    {"LOCKING", {"35", "40"}, "34", kTavPdxOffLocking, 2, "Invalid locking mode"},
    {"SORTORDER",
     {"ASCII", "INTEL", "NORDAN", "NORDAN4", "SWEDFIN"},
     "AI34S",
     kTavPdxOffSortOrder,
     3,
     "Invalid sortorder"},
    {"CREATEMODE", {"35", "40"}, "34", kTavPdxOffMode, 4, "Invalid create mode"},
    {"WINMODE", {"SINGLE", "EXCLUSIVE", "SHARED"}, "IES", kTavPdxOffMode, 5, "Invalid window mode"},
};

// Integer options: 16-bit fields.
struct NumberOption {
  const char* mKey;
  int32_t mOffset;
};

constexpr NumberOption kNumberOptions[] = {
    {"BUFSIZE", kTavPdxOffBufSize},   {"MAXTABLES", kTavPdxOffMaxTables}, {"MAXRECBUFS", kTavPdxOffMaxRecBufs},
    {"MAXLOCKS", kTavPdxOffMaxLocks}, {"MAXFILES", kTavPdxOffMaxFiles},   {"TIMEOUT", kTavPdxOffTimeout},
};

// Text options: the field's bytes (the NUL after them not counted), and
// whether a longer value is refused (paths) or cut.
struct TextOption {
  const char* mKey;
  int32_t mOffset;
  int32_t mWidth;
  bool mPath;
};

constexpr TextOption kTextOptions[] = {
    {"NETPATH", kTavPdxOffNetPath, 128, true},    {"NETNAME", kTavPdxOffNetName, 64, false},
    {"CLIENTNAME", kTavPdxOffClientName, 64, false}, {"TEMP_DIR", kTavPdxOffTempDir, 128, true},
    {"NAMES", kTavPdxOffNames, 32, false},
};

// The library's keys of an environment section.
constexpr const char* kLibraryKeys[] = {"CATALOG", "SCHEMA", "USER", "TIMEZONE", "DRIVER"};

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 0x34, 0x12. GetU16
// reads the same layout back.
void PutU16(uint8_t* block, int32_t offset, uint32_t v) {
  block[offset] = static_cast<uint8_t>(v);
  block[offset + 1] = static_cast<uint8_t>(v >> 8);
}

uint32_t GetU16(const uint8_t* block, int32_t offset) { return block[offset] | (block[offset + 1] << 8); }

// The leading decimal digits of `text` (none give 0), saturating at the
// 16-bit field.
uint32_t LeadingNumber(const CTavUcStr& text) {
  uint32_t n = 0;
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t c = *text.At(i);
    if (c < u'0' || c > u'9') break;
    n = n * 10 + static_cast<uint32_t>(c - u'0');
    // Clamping inside the loop keeps the next multiplication far from the 32-bit limit. "70000"
    // reaches 7000, then 70000, and is cut to 65535; further digits are clamped again.
    if (n > 0xFFFF) n = 0xFFFF;
  }
  return n;
}

// A text option's value into its field; a path longer than the field is
// refused, other texts are cut.
void PutText(uint8_t* block, const TextOption& option, const CTavUcStr& value, CTavCharSet* set) {
  char bytes[256];
  // The length is measured on the whole value, before conversion into the bounded buffer, so a
  // path that is too long is refused instead of being shortened to another directory.
  const int32_t needed = value.MbLength(set);
  if (option.mPath && needed > option.mWidth) {
    TavPdxRaiseDiag(kTavPdxDiagConfig, 10, "Path name is too long");
    return;
  }
  const int32_t n = value.ToMb(bytes, option.mWidth + 1, set);
  // The field has room for mWidth bytes and a NUL after them. For NETNAME at most 64 bytes are
  // kept, and the terminator then lands at offset 64 of the field.
  const int32_t kept = n < option.mWidth ? n : option.mWidth;
  memcpy(block + option.mOffset, bytes, static_cast<size_t>(kept));
  block[option.mOffset + kept] = 0;
}

}  // namespace

// --- Descriptors ------------------------------------------------------------------

CTavPdxCatalog::~CTavPdxCatalog() {
  // The catalog owns its schemas. The next pointer is read before the delete, as it lives in the
  // object being freed.
  while (mSchemas) {
    CTavPdxSchema* next = mSchemas->mNext;
    delete mSchemas;
    mSchemas = next;
  }
}

// --- CTavPdxDbms ----------------------------------------------------------------

CTavPdxDbms::CTavPdxDbms() = default;

CTavPdxDbms::~CTavPdxDbms() {
  // The session's statements and table cache hand tables back through
  // ReleaseTable, which must still be this class's while the tables exist.
  if (CTavSession* session = Session()) {
    SetSession(nullptr);
    TavQuietly([&] { delete session; });
  }
  while (mTableHead) delete mTableHead;  // each table leaves the list
  // A connection ended without Disconnect leaves no session owner that a
  // new connection at the same address could be taken for.
  if (mLink) {
    std::lock_guard<std::mutex> hold(mLink->Mutex());
    if (mLink->SessionOwner() == this) mLink->SetSessionOwner(nullptr);
  }
  while (mInfoTables) delete mInfoTables;
  // Catalogs go after the information tables, which were constructed with a pointer to their
  // catalog.
  while (mCatalogs) {
    CTavPdxCatalog* next = mCatalogs->mNext;
    delete mCatalogs;
    mCatalogs = next;
  }
  ClearPassword();
}

// Wipes with explicit_bzero, which the compiler may not drop as a dead store even when the object
// is about to be destroyed.
void CTavPdxDbms::ClearPassword() {
  explicit_bzero(mPassword, sizeof mPassword);
  mPasswordLength = 0;
}

// Fills the session block from the section named by the environment. A key that is neither a
// driver option nor a library key is taken as a catalog, or as a schema if it holds a point. The
// finished block is what TakeSession later copies.
int CTavPdxDbms::ReadOptions(const CTavUcStr& environment, uint8_t* block) {
  if (!block) return TavRaise(kTavErrBadArguments);
  return TavGuarded([&] {
    mEnvironment = environment;
    // Written before the section is read, so the default stands when there is no TIMEOUT entry.
    PutU16(block, kTavPdxOffTimeout, kTavPdxDefaultTimeout);
    CTavIniFile ini;
    const int32_t count = ini.SelectSection(environment);
    // Schemas are held back until the whole section is read: AddSchema needs its catalog in the
    // list, and the section may name the schema first.
    std::vector<std::pair<CTavUcStr, CTavUcStr>> schemas;
    CTavUcStr key;
    CTavUcStr value;
    for (int32_t i = 0; i < count; ++i) {
      key.Empty();
      value.Empty();
      // Skipping empty values here also lets AddCatalog look at the first character of its value
      // without a length check.
      if (!ini.GetEntry(i, &key, &value) || value.Length() == 0) continue;
      bool option = false;
      for (const WordOption& w : kWordOptions) {
        if (key.CompareNoCase(w.mKey) != 0) continue;
        option = true;
        int32_t k = 0;
        while (k < 5 && w.mWords[k] && value.CompareNoCase(w.mWords[k]) != 0) ++k;
        // Both ways of running out of words end here: five words tried, or the null after a
        // shorter list. The index is tested first, so mWords[5] is not read.
        if (k == 5 || !w.mWords[k]) return TavPdxRaiseDiag(kTavPdxDiagConfig, w.mSubCode, w.mText);
        block[w.mOffset] = static_cast<uint8_t>(w.mLetters[k]);
      }
      for (const NumberOption& n : kNumberOptions) {
        if (key.CompareNoCase(n.mKey) != 0) continue;
        option = true;
        uint32_t v = LeadingNumber(value);
        // A BUFSIZE of 0, or one without leading digits, is replaced by 8; the other numbers
        // except TIMEOUT are stored as 0 in that case.
        if (n.mOffset == kTavPdxOffBufSize && v == 0) v = 8;
        if (n.mOffset == kTavPdxOffTimeout && v < 1) v = kTavPdxDefaultTimeout;
        PutU16(block, n.mOffset, v);
      }
      for (const TextOption& t : kTextOptions) {
        if (key.CompareNoCase(t.mKey) != 0) continue;
        option = true;
        // TEMP_DIR is stored as a full path. The conversions here pass a null character set,
        // because mCharSet is chosen only in TakeSession, from the NAMES field this loop is still
        // filling.
        if (t.mOffset == kTavPdxOffTempDir) {
          CTavUcStr full;
          TavFullPath(value, &full);  // a missing directory raises 0xB002
          PutText(block, t, full, nullptr);
        } else {
          PutText(block, t, value, nullptr);
        }
      }
      // Library keys have no place in the block, but must be recognized so that a key such as USER
      // is not taken for a catalog.
      for (const char* library : kLibraryKeys) option = option || key.CompareNoCase(library) == 0;
      if (option) continue;
      if (key.Length() >= kTavPdxMaxNameLength)
        return TavPdxRaiseDiag(kTavPdxDiagConfig, 6, "Schema name or catalog name is too long");
      if (key.Find(u'.') < 0)
        AddCatalog(key, value);
      else
        schemas.emplace_back(key, value);
    }
    for (const auto& [schemaKey, schemaValue] : schemas) AddSchema(schemaKey, schemaValue);
    return 1;
  });
}

// Adds a catalog under its upper-case name. An entry whose directory does not exist is passed over
// without a diagnostic. New catalogs go to the head of the list, so of two entries with the same
// name LookUpCatalog finds the later one.
void CTavPdxDbms::AddCatalog(const CTavUcStr& key, const CTavUcStr& value) {
  // Only an absolute path names a directory: a relative one would depend
  // on the driver's working directory.
  if (*value.At(0) != u'/') return;
  CTavUcStr full;
  if (!TavPdxExistingDirectory(value, &full)) return;
  auto catalog = std::make_unique<CTavPdxCatalog>();
  catalog->mName = key;
  catalog->mName.MakeUpper();
  catalog->mPath = full;
  catalog->mNext = mCatalogs;
  mCatalogs = catalog.release();
}

// Takes a key of the form catalog.schema, which must hold a point. The split is at the first one:
// "db.sales" gives catalog DB and schema SALES, and "a.b.c" gives A and B.C. An unknown catalog or
// a missing directory leaves the schema out silently.
void CTavPdxDbms::AddSchema(const CTavUcStr& key, const CTavUcStr& value) {
  CTavUcStr upper(key);
  upper.MakeUpper();
  const int32_t point = upper.Find(u'.');
  CTavUcStr catalogName;
  catalogName.Assign(upper, point);
  const CTavUcStr schemaName(upper.Text() + point + 1);
  CTavPdxCatalog* catalog = LookUpCatalog(catalogName);
  if (!catalog) return;
  CTavUcStr path(catalog->mPath);
  // The value is joined to the catalog's path as it stands; no separator is put between them here.
  path.Append(value);
  CTavUcStr full;
  if (!TavPdxExistingDirectory(path, &full)) return;
  PutSchema(catalog, schemaName, full);
}

CTavPdxSchema* CTavPdxDbms::PutSchema(CTavPdxCatalog* catalog, const CTavUcStr& name, const CTavUcStr& path) {
  auto schema = std::make_unique<CTavPdxSchema>();
  schema->mName = name;
  schema->mPath = path;
  schema->mTablePath = path;
  schema->mNext = catalog->mSchemas;
  // The schema is linked before the directory check, so the catalog owns it from here on, also
  // when the check raises the diagnostic.
  catalog->mSchemas = schema.get();
  CTavPdxSchema* made = schema.release();
  // The new schema is already in the list and would match its own path, so it is passed as the
  // exception.
  if (DirectoryInUse(path, made)) {
    TavPdxRaiseDiag(kTavPdxDiagConfig, 7, "The directory is used by two different schemas");
    return nullptr;
  }
  return made;
}

// Searches the schemas of every catalog, not just one, and compares the paths exactly as stored.
bool CTavPdxDbms::DirectoryInUse(const CTavUcStr& path, const CTavPdxSchema* except) const {
  for (const CTavPdxCatalog* c = mCatalogs; c; c = c->mNext)
    for (const CTavPdxSchema* s = c->mSchemas; s; s = s->mNext)
      if (s != except && s->mPath.Compare(path) == 0) return true;
  return false;
}

// Adopts a block filled by ReadOptions and derives the lock retries, character set, collation and
// password bytes from it. The character set must be settled before the password, which is encoded
// in it.
void CTavPdxDbms::TakeSession(const uint8_t* block, const CTavUcStr& password) {
  memcpy(mSession, block, kTavPdxSessionBlockSize);
  // The TIMEOUT field serves as the number of lock retries too.
  mLockRetries = static_cast<int32_t>(GetU16(block, kTavPdxOffTimeout));
  char names[33];
  memcpy(names, block + kTavPdxOffNames, 32);
  // The field is copied with a terminator of its own, so a value filling all 32 bytes still ends.
  names[32] = '\0';
  mCharSet = TavFindCharSet(names[0] ? names : nullptr);
  mCharSetName.Assign(names[0] ? names : TavActiveCharSetName());
  const char* part = "ASCII_";
  // The letters are those of the SORTORDER row in kWordOptions; an unset byte falls to the default
  // and keeps ASCII. With '4' the collation name begins "PDX_NORDAN4_", followed by the character
  // set's name.
  switch (block[kTavPdxOffSortOrder]) {
    case 'I':
      part = "INTEL_";
      break;
    case '3':
      part = "NORDAN_";
      break;
    case '4':
      part = "NORDAN4_";
      break;
    case 'S':
      part = "SWEDFIN_";
      break;
    default:
      break;
  }
  std::string collation = std::string("PDX_") + part + (names[0] ? names : TavActiveCharSetName());
  if (collation.size() > 63) collation.resize(63);
  mCollationName.Assign(collation.c_str());
  mCollation = TavFindCollation(collation.c_str());

  // The old password is wiped first, so an empty or refused new one leaves the connection with
  // none.
  ClearPassword();
  if (password.Length() > 0) {
    char bytes[kTavPdxMaxPassword + 8];
    const int32_t n = TavPdxPasswordBytes(password, mCharSet);
    if (n < 0) return;
    password.ToMbStrict(bytes, sizeof bytes, mCharSet);
    memcpy(mPassword, bytes, static_cast<size_t>(n));
    mPassword[n] = '\0';
    mPasswordLength = n;
    explicit_bzero(bytes, sizeof bytes);
  }
}

// Writes a 16-bit length that counts the closing NUL, then the bytes and the NUL: a password of 5
// bytes is sent with length 6.
void CTavPdxDbms::PutPassword(CTavPdxExchange* x) const {
  x->PutU16(static_cast<uint16_t>(mPasswordLength + 1));
  x->PutBytes(mPassword, mPasswordLength);
  x->PutU8(0);
}

// Makes this connection the owner of the session on the link, which several connections may share.
// When ownership changes, the previous owner's password is removed, this connection's block is
// sent and its own password added. Nothing is sent if it is the owner already.
void CTavPdxDbms::Enter(CTavPdxExchange* x) {
  if (mLink->SessionOwner() == this) return;
  CTavPdxDbms* previous = mLink->SessionOwner();
  // Until the switch is whole the session is no one's: a failure half way
  // makes the next request switch again.
  mLink->SetSessionOwner(nullptr);
  // The previous owner is dereferenced here, so a connection must give up ownership before it is
  // destroyed; the destructor sees to that.
  if (previous && previous->mPasswordLength > 0) {
    x->Begin();
    previous->PutPassword(x);
    x->SendUnchecked(kTavPdxReqRemovePassword, 2);
  }
  x->Begin();
  x->PutBytes(mSession, kTavPdxSessionBlockSize);
  x->Send(kTavPdxReqOpenSession);
  if (mPasswordLength > 0) {
    x->Begin();
    PutPassword(x);
    x->SendSecret(kTavPdxReqAddPassword, 2);
  }
  // Set last, after the block and the password have gone through.
  mLink->SetSessionOwner(this);
}

// Gives the session up. The password has to be removed here, because the next Enter will find no
// previous owner and so will not remove it.
void CTavPdxDbms::Leave(CTavPdxExchange* x) {
  if (mLink->SessionOwner() != this) return;
  mLink->SetSessionOwner(nullptr);
  if (mPasswordLength == 0) return;
  x->Begin();
  PutPassword(x);
  x->SendUnchecked(kTavPdxReqRemovePassword, 2);
}

// Gives the encoded length, or -1 with a diagnostic when it exceeds kTavPdxMaxPassword; a password
// of exactly that length is accepted.
int32_t TavPdxPasswordBytes(const CTavUcStr& password, CTavCharSet* charSet) {
  const int32_t n = password.MbLengthStrict(charSet);
  if (n <= kTavPdxMaxPassword) return n;
  TavPdxRaiseDiag(kTavPdxDiagRequest, 1, "Password is too long");
  return -1;
}

int CTavPdxDbms::GetInfo(int32_t code, int32_t* value) {
  return TavDrvAnswerInfo(code, value, kTavPdxCapabilities, kTavPdxTypes);
}

// Transaction and statement boundaries send no request to the companion; these calls just report
// success.
int CTavPdxDbms::BeginTransaction(int32_t, int32_t) { return 1; }
int CTavPdxDbms::Commit() { return 1; }
int CTavPdxDbms::BeginStatement() { return 1; }

// Compares exactly, so the name must be in upper case as AddCatalog stored it. Returns null
// without a diagnostic; FindCatalog is the variant that raises one.
CTavPdxCatalog* CTavPdxDbms::LookUpCatalog(const CTavUcStr& name) const {
  for (CTavPdxCatalog* c = mCatalogs; c; c = c->mNext)
    if (c->mName.Compare(name) == 0) return c;
  return nullptr;
}

CTavPdxSchema* CTavPdxDbms::LookUpSchema(const CTavUcStr& name, const CTavPdxCatalog* catalog) {
  if (!catalog) return nullptr;
  for (CTavPdxSchema* s = catalog->mSchemas; s; s = s->mNext)
    if (s->mName.Compare(name) == 0) return s;
  return nullptr;
}

CTavPdxCatalog* CTavPdxDbms::FindCatalog(const CTavUcStr& name) {
  if (CTavPdxCatalog* c = LookUpCatalog(name)) return c;
  const TavPdxNarrowName narrow(name);
  TavPdxRaiseDiag(kTavPdxDiagConfig, 8, "Catalog %s not found", narrow.Text());
  return nullptr;
}

// A null catalog is allowed and ends in the same diagnostic as an unknown schema, since
// LookUpSchema answers null for it.
CTavPdxSchema* CTavPdxDbms::FindSchema(const CTavUcStr& name, CTavPdxCatalog* catalog) {
  if (CTavPdxSchema* s = LookUpSchema(name, catalog)) return s;
  const TavPdxNarrowName narrow(name);
  TavPdxRaiseDiag(kTavPdxDiagConfig, 9, "Schema %s not found", narrow.Text());
  return nullptr;
}

int32_t CTavPdxDbms::BuildDirectory(const CTavUcStr& catalog, const CTavUcStr& schema, char* buffer,
                                    int32_t size) {
  if (!buffer || size < 1) return TavRaise(kTavErrBadArguments);
  CTavPdxCatalog* c = FindCatalog(catalog);
  CTavPdxSchema* s = FindSchema(schema, c);
  if (!s) return 0;
  // Equality is refused too, as the terminator needs a byte: a buffer of 4 takes a path of 3
  // bytes.
  if (s->mTablePath.MbLengthStrict(mCharSet) >= size) {
    TavPdxRaiseDiag(kTavPdxDiagConfig, 10, "Path name is too long");
    return 0;
  }
  return s->mTablePath.ToMbStrict(buffer, size, mCharSet);
}

// Writes the name from the start of the buffer; joining it to the directory is left to PutPath.
// Returns the number of bytes without the NUL, or 0 after a diagnostic.
int32_t CTavPdxDbms::AppendName(const CTavUcStr& name, char* buffer, int32_t size) {
  if (!buffer || size < 1) return TavRaise(kTavErrBadArguments);
  CTavUcStr upper(name);
  upper.MakeUpper();
  // A name that changes when put in upper case is refused, not converted: "Orders" fails where
  // "ORDERS" passes.
  if (upper.Compare(name) != 0) {
    TavPdxRaiseDiag(kTavPdxDiagConfig, 11, "Delimited identifier must be in upper case");
    return 0;
  }
  TavPdxCheckFileName(name);
  if (name.MbLengthStrict(mCharSet) >= size) {
    TavPdxRaiseDiag(kTavPdxDiagConfig, 12, "Name is too long");
    return 0;
  }
  return name.ToMbStrict(buffer, size, mCharSet);
}

// Writes directory and name as one string with a 16-bit length before it, and returns the position
// of that length in the request. The length counts the NUL: 10 bytes of directory and 6 of name
// give 17. No separator is added between the two.
int32_t CTavPdxDbms::PutPath(CTavPdxExchange* exchange, const CTavUcStr& catalog, const CTavUcStr& schema,
                             const CTavUcStr& name, int32_t nameSize) {
  char directory[kTavPdxDirectorySize];
  char file[kTavPdxIndexNameSize];
  // The caller's limit may be narrower than the local buffer but must not exceed it, as AppendName
  // takes it for the buffer's size.
  if (nameSize > kTavPdxIndexNameSize) nameSize = kTavPdxIndexNameSize;
  const int32_t d = BuildDirectory(catalog, schema, directory, sizeof directory);
  const int32_t n = AppendName(name, file, nameSize);
  const int32_t at = exchange->Written();
  exchange->PutU16(static_cast<uint16_t>(d + n + 1));
  exchange->PutBytes(directory, d);
  exchange->PutBytes(file, n);
  exchange->PutU8(0);
  return at;
}

// --- Tables ------------------------------------------------------------------------

int CTavPdxDbms::OpenTable(CTavDbmsTable** table, const CTavIdent* name, const CTavIdent* catalog,
                           const CTavIdent* schema) {
  if (!table || !name || !catalog || !schema) return TavRaise(kTavErrNullArgument);
  *table = nullptr;
  return TavGuarded([&] {
    if (schema->Name().Compare(kInformationSchema) == 0) {
      if (name->Name().Compare("SCHEMATA") != 0 && name->Name().Compare("TABLES") != 0)
        return TavPdxRaiseDiag(kTavPdxDiagConfig, 13, "INFORMATION_SCHEMA does not contain this table");
      // The catalog is resolved before the search because information tables are shared per
      // catalog and kind.
      CTavPdxCatalog* found = FindCatalog(catalog->Name());
      const int32_t kind = name->Name().Compare("SCHEMATA") == 0 ? kTavPdxInfoSchemata : kTavPdxInfoTables;
      for (CTavPdxInfoTable* t = mInfoTables; t; t = t->mNext) {
        if (t->Catalog() != found || t->InfoKind() != kind) continue;
        // A shared table gains a reference for each further opening, and ReleaseTable gives one
        // back.
        ++t->mReferences;
        *table = t;
        return 1;
      }
      *table = new CTavPdxInfoTable(this, kind, found);
      return 1;
    }
    // An ordinary table gets a new object at each opening. The unique_ptr frees it if Open throws;
    // after success the caller holds it until ReleaseTable.
    auto made = std::make_unique<CTavPdxTable>(this);
    made->Open(catalog->Name(), schema->Name(), name->Name());
    *table = made.release();
    return 1;
  });
}

// Finds the table by identity in the two lists. An ordinary table is deleted at once, an
// information table when its last reference goes, and a pointer in neither list is passed to the
// base class. The caller's pointer is cleared in both cases handled here.
int CTavPdxDbms::ReleaseTable(CTavDbmsTable** table) {
  if (!table || !*table) return TavRaise(kTavErrNullArgument);
  for (CTavPdxTable* t = mTableHead; t; t = t->mNext) {
    // The cast to the base type comes first so that both sides are compared as the same kind of
    // pointer.
    if (static_cast<CTavDbmsTable*>(t) != *table) continue;
    *table = nullptr;
    delete t;
    return 1;
  }
  for (CTavPdxInfoTable* t = mInfoTables; t; t = t->mNext) {
    if (static_cast<CTavDbmsTable*>(t) != *table) continue;
    *table = nullptr;
    if (--t->mReferences == 0) delete t;
    return 1;
  }
  return CTavDbms::ReleaseTable(table);
}
