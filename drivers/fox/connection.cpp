// FoxPro driver: the connection object — set-up from TAV.INI, the driver
// options, catalog and schema lookups, table paths and the open-table cache.
#include "drivers/fox/connection.h"

#include <memory>

#include "drivers/fox/cursor.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/infoschema.h"
#include "drivers/fox/table.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/try.h"
#include "tav/protocol/server/session.h"
#include "tav/values/ident.h"

namespace {

// Keys of an environment section that are options, not catalogs: the
// driver's six and the library's own.
constexpr const char* kOptionKeys[] = {"TIMEOUT", "COLLATION", "LOCK",   "DRIVER",   "SET_DATE", "SET_CENTURY",
                                       "CATALOG", "SCHEMA",    "USER",   "NAMES",    "TIMEZONE"};

// SET_DATE values in the order of their date-format codes 0 to 6.
constexpr const char* kDateFormats[] = {"AMERICAN", "ANSI", "BRITISH", "GERMAN", "ITALIAN", "JAPAN", "USA"};

// OpenTable compares this exactly, so only the upper-case spelling leads to the catalog-owned
// tables; any other spelling is looked up as an ordinary schema.
constexpr const char16_t* kInformationSchema = u"INFORMATION_SCHEMA";


// The full path of the existing directory `name` into *out; false, without a
// condition, when it does not exist or is not a directory.
bool ExistingDirectory(const CTavUcStr& name, CTavUcStr* out) {
  if (name.Length() == 0 || !TavFileExists(name)) return false;
  // A condition raised while the path is resolved is turned into false here, so a bad entry does
  // not stop the set-up.
  bool ok = TavTry([&] { return TavFullPath(name, out) == 1; }, [](TavConditionCode) { return false; });
  // The closing '/' is what tells a directory from a plain file. Callers also rely on it, because
  // they append names straight onto the stored path.
  return ok && out->Length() > 0 && *out->At(out->Length() - 1) == u'/';
}

// The name as narrow text for a diagnostic argument: at most `bytes` bytes.
struct NarrowName {
  explicit NarrowName(const CTavUcStr& name) {
    name.ToMb(mText, kTavFoxMaxNameLength);
    // The buffer has one byte more than the limit, so a name cut at 128 bytes still ends in NUL.
    mText[kTavFoxMaxNameLength] = '\0';
  }
  char mText[kTavFoxMaxNameLength + 1] = {};
};

}  // namespace

// --- Descriptors and the table base ----------------------------------------------

CTavFoxCatalog::~CTavFoxCatalog() {
  while (mSchemas) {
    // The link is read before the delete, since it lies inside the schema being destroyed.
    CTavFoxSchema* next = mSchemas->mNext;
    delete mSchemas;
    mSchemas = next;
  }
}

CTavFoxTableBase::~CTavFoxTableBase() {
  // Cursors go first, while the table is still whole and still in its connection's list.
  DestroyCursors();
  Unlink();
}

// The loop ends only because each cursor takes itself out of mCursors when destroyed; a cursor
// that stayed linked would be deleted again.
void CTavFoxTableBase::DestroyCursors() {
  while (mCursors) delete mCursors;
}

int CTavFoxTableBase::CloseCursor(CTavDbmsCursor** cursor) {
  if (!cursor || !*cursor) return TavRaise(kTavErrNullArgument);
  // The pointer is looked up in this table's own list before anything is deleted, so a cursor of
  // another table is refused and the caller's reference stays as it was.
  for (CTavFoxCursor* c = mCursors; c; c = c->mNext) {
    if (c == *cursor) {
      delete c;
      *cursor = nullptr;
      return 1;
    }
  }
  return TavRaise(kTavErrBadArguments);
}

// mPrevLink holds the address of whichever pointer leads to this table. With A at the head,
// linking B gives B.mNext = A, A.mPrevLink = &B.mNext, B.mPrevLink = head and *head = B.
void CTavFoxTableBase::LinkInto(CTavFoxTableBase** head) {
  mNext = *head;
  if (mNext) mNext->mPrevLink = &mNext;
  mPrevLink = head;
  *head = this;
}

// Writing through mPrevLink serves the head and the middle of the list alike. Both links are
// cleared at the end, so a second call does nothing.
void CTavFoxTableBase::Unlink() {
  if (!mPrevLink) return;
  *mPrevLink = mNext;
  if (mNext) mNext->mPrevLink = mPrevLink;
  mNext = nullptr;
  mPrevLink = nullptr;
}

// --- Options ------------------------------------------------------------------------

int TavFoxReadOptions(CTavProfile* profile, const CTavUcStr& section, CTavCharSet** namesCharSet,
                      CTavUcStr* collation, uint32_t* flags, int32_t* timeout) {
  if (!profile || !namesCharSet || !collation || !flags || !timeout)
    return TavRaise(kTavErrNullArgument);
  // The fields are written one by one as keys are read, so a refused SET_CENTURY or SET_DATE
  // leaves the options before it already changed.
  return TavGuarded([&] {
    CTavUcStr value;
    // The shared value is emptied before each lookup so that nothing from the previous key is left
    // in it. A key with an empty value counts as missing.
    auto read = [&](const char* key) {
      value.Empty();
      return profile->GetValue(section, CTavUcStr(key), &value) == 1 && value.Length() > 0;
    };
    if (read("NAMES")) {
      char name[128];
      value.ToMb(name, 127);
      name[127] = '\0';
      *namesCharSet = TavFindCharSet(name);
    }
    if (read("COLLATION")) {
      value.MakeUpper();
      *collation = value;
    }
    if (read("TIMEOUT")) {
      CTavUcStr head;
      head.Assign(value, 32);
      *timeout = head.ToInt();
    }
    if (read("LOCK")) {
      if (value.CompareNoCase("ON") == 0)
        *flags |= kTavFoxLock;
      else
        *flags &= ~kTavFoxLock;
    }
    if (read("SET_CENTURY")) {
      if (value.CompareNoCase("ON") == 0)
        *flags |= kTavFoxCentury;
      else if (value.CompareNoCase("OFF") == 0)
        *flags &= ~kTavFoxCentury;
      else
        return TavFoxRaiseDiag(kTavFoxDiagConn, 19, "Invalid SET_CENTURY value");
    }
    if (read("SET_DATE")) {
      // The position in kDateFormats is the code itself. "german" stops at 3, and with flags at 16
      // (LOCK only) the result is (16 & ~7) | 3 = 19, so the bits above the date format survive.
      uint32_t code = 0;
      while (code < 7 && value.CompareNoCase(kDateFormats[code]) != 0) ++code;
      // 7 is the number of entries in kDateFormats and means no match; table, loop bound and this
      // test must change together.
      if (code == 7) return TavFoxRaiseDiag(kTavFoxDiagConn, 20, "Invalid SET_DATE value");
      *flags = (*flags & ~kTavFoxDateMask) | code;
    }
    return 1;
  });
}

// --- CTavFoxDbms ------------------------------------------------------------------

CTavFoxDbms::CTavFoxDbms() = default;

CTavFoxDbms::~CTavFoxDbms() {
  Unlink();
  // The session's statements and table cache hand tables back through
  // ReleaseTable, which must still be this class's while the tables exist;
  // the base destructor would reach only the skeleton's.
  if (CTavSession* session = Session()) {
    // The session is detached before it is deleted; the local pointer keeps it reachable for the
    // delete.
    SetSession(nullptr);
    // A condition raised while the session ends is swallowed, so the tables and descriptors below
    // are still freed and nothing escapes the destructor.
    TavTry([&] { delete session; }, [](TavConditionCode) {});
  }
  while (mTables) delete mTables;  // each table unlinks itself
  // Descriptors go last because the mOwner of each table points at one of them.
  FreeDescriptors();
}

// Deleting a catalog also deletes its schemas, and mCatalogs is null when the loop ends.
void CTavFoxDbms::FreeDescriptors() {
  while (mCatalogs) {
    CTavFoxCatalog* next = mCatalogs->mNext;
    delete mCatalogs;
    mCatalogs = next;
  }
}

// The same back-link scheme as for tables, here for the list of connections.
void CTavFoxDbms::LinkInto(CTavFoxDbms** head) {
  mNext = *head;
  if (mNext) mNext->mPrevLink = &mNext;
  mPrevLink = head;
  *head = this;
}

void CTavFoxDbms::Unlink() {
  if (!mPrevLink) return;
  *mPrevLink = mNext;
  if (mNext) mNext->mPrevLink = mPrevLink;
  mNext = nullptr;
  mPrevLink = nullptr;
}

int CTavFoxDbms::TavFoxDbmsSetUp(const CTavUcStr& environment) {
  return TavGuarded([&] {
    mEnvironment = environment;
    mFlags = kTavFoxDefaultFlags;
    mNamesCharSet = nullptr;
    mTimeout = kTavFoxDefaultTimeout;
    mCollation.Empty();
    CTavIniFile ini;
    TavFoxReadOptions(&ini, environment, &mNamesCharSet, &mCollation, &mFlags, &mTimeout);
    // The default is filled in after reading because a missing key leaves the field as it was,
    // which is empty at this point.
    if (mCollation.Length() == 0) mCollation.Assign("MACHINE");

    int32_t count = ini.SelectSection(environment);
    CTavUcStr key;
    CTavUcStr value;
    // Catalogs first, so that a schema may come before its catalog in the
    // section; schema keys wait for the second pass.
    for (int32_t i = 0; i < count; ++i) {
      key.Empty();
      value.Empty();
      if (!ini.GetEntry(i, &key, &value) || TavFoxIsOptionKey(key)) continue;
      // The limit counts the whole key, so a schema key may have at most 127 characters including
      // catalog name and point. Schema keys are measured in this pass too, which is why the second
      // pass has no check.
      if (key.Length() >= kTavFoxMaxNameLength)
        return TavFoxRaiseDiag(kTavFoxDiagConn, 2, "Schema name or catalog name is too long");
      if (key.Find(u'.') < 0) AddCatalog(key, value);
    }
    for (int32_t i = 0; i < count; ++i) {
      key.Empty();
      value.Empty();
      if (!ini.GetEntry(i, &key, &value) || TavFoxIsOptionKey(key)) continue;
      if (key.Find(u'.') >= 0) AddSchema(key, value);
    }
    return 1;
  });
}

void CTavFoxDbms::AddCatalog(const CTavUcStr& key, const CTavUcStr& value) {
  CTavUcStr directory;
  // An empty value is accepted and leaves the directory empty; only a value that names no existing
  // directory drops the catalog.
  if (value.Length() > 0 && !ExistingDirectory(value, &directory)) return;
  auto* catalog = new CTavFoxCatalog;
  catalog->mName = key;
  catalog->mName.MakeUpper();
  catalog->mDirectory = directory;
  // New catalogs go to the head, so if two keys become equal after upper-casing, the later entry
  // is the one TavFoxFindCatalog returns.
  catalog->mNext = mCatalogs;
  mCatalogs = catalog;
}

void CTavFoxDbms::AddSchema(const CTavUcStr& key, const CTavUcStr& value) {
  CTavUcStr upper(key);
  upper.MakeUpper();
  // "Sales.North" becomes "SALES.NORTH" with the point at 5, which gives catalog "SALES" and
  // schema "NORTH".
  int32_t point = upper.Find(u'.');
  CTavUcStr catalogName;
  catalogName.Assign(upper, point);
  CTavUcStr schemaName(upper.Text() + point + 1);
  // An unknown catalog leaves its 5/4 posted and the schema out.
  CTavFoxCatalog* catalog = TavTry([&] { return TavFoxFindCatalog(catalogName); },
                                   [](TavConditionCode) -> CTavFoxCatalog* { return nullptr; });
  if (!catalog) return;
  // The catalog directory ends in '/' or is empty, so plain appending is enough: "/data/" and
  // "north" give "/data/north". With an empty directory the value stands alone.
  CTavUcStr path(catalog->mDirectory);
  path.Append(value);
  CTavUcStr directory;
  if (!ExistingDirectory(path, &directory)) return;

  auto* schema = new CTavFoxSchema;
  schema->mName = schemaName;
  schema->mDirectory = directory;
  schema->mNext = catalog->mSchemas;
  catalog->mSchemas = schema;
  // The search covers the schemas of every catalog, not just this one, and compares full paths.
  // The new schema is already linked by now, so it has to skip itself.
  for (CTavFoxCatalog* c = mCatalogs; c; c = c->mNext) {
    for (CTavFoxSchema* s = c->mSchemas; s; s = s->mNext) {
      if (s != schema && s->mDirectory.Compare(directory) == 0) {
        TavFoxRaiseDiag(kTavFoxDiagConn, 3, "The directory is used by two different schemas");
        return;
      }
    }
  }
}

int CTavFoxDbms::GetInfo(int32_t code, int32_t* value) {
  return TavDrvAnswerInfo(code, value, kTavFoxCapabilities, kTavFoxParamTypes);
}

int CTavFoxDbms::BeginTransaction(int32_t, int32_t) { return 1; }
int CTavFoxDbms::Commit() { return 1; }
int CTavFoxDbms::Rollback() { return 1; }
int CTavFoxDbms::BeginStatement() { return 1; }
int CTavFoxDbms::DriverCall() { return 1; }

CTavFoxCatalog* CTavFoxDbms::TavFoxFindCatalog(const CTavUcStr& name) {
  // Stored names are upper case and the comparison is exact, so a name in lower or mixed case is
  // not found.
  for (CTavFoxCatalog* c = mCatalogs; c; c = c->mNext) {
    if (c->mName.Compare(name) == 0) return c;
  }
  NarrowName narrow(name);
  TavFoxRaiseDiag(kTavFoxDiagConn, 4, "Catalog %s not found", narrow.mText);
  return nullptr;
}

CTavFoxSchema* CTavFoxDbms::TavFoxFindSchema(const CTavUcStr& name, CTavFoxCatalog* catalog) {
  // A null catalog, left by a lookup whose raise returned, is treated like a catalog without
  // schemas and ends in 5/5.
  if (catalog) {
    for (CTavFoxSchema* s = catalog->mSchemas; s; s = s->mNext) {
      if (s->mName.Compare(name) == 0) return s;
    }
  }
  NarrowName narrow(name);
  TavFoxRaiseDiag(kTavFoxDiagConn, 5, "Schema %s not found", narrow.mText);
  return nullptr;
}

int CTavFoxDbms::TavFoxTablePath(const CTavFoxSchema* schema, const CTavUcStr& table, const char* extension,
                           CTavUcStr* path) {
  if (!schema || !path) return TavRaise(kTavErrNullArgument);
  CTavUcStr upper(table);
  upper.MakeUpper();
  // Files are stored under lower-case names, so "Orders" and "ORDERS" would both mean orders.dbf.
  // Accepting only the upper-case form keeps one name for each file.
  if (upper.Compare(table) != 0)
    return TavFoxRaiseDiag(kTavFoxDiagConn, 6, "Delimited identifier must be in upper case");
  // This check comes before the name is joined to the directory, so that a separator or ".."
  // cannot lead the path out of the schema.
  if (!TavFoxIsPlainFileName(table)) return TavRaise(kTavFoxBadTableName);
  CTavUcStr lower(table);
  lower.MakeLower();
  // The path is built in a local string, so *path stays untouched when the name is refused.
  CTavUcStr result(schema->mDirectory);
  result.Append(lower);
  if (extension) result.Append(extension);
  *path = result;
  return 1;
}

int CTavFoxDbms::TavFoxTablePath(const CTavIdent& catalog, const CTavIdent& schema, const CTavIdent& table,
                           const char* extension, CTavUcStr* path) {
  return TavGuarded([&] {
    CTavFoxCatalog* c = TavFoxFindCatalog(catalog.Name());
    CTavFoxSchema* s = TavFoxFindSchema(schema.Name(), c);
    return TavFoxTablePath(s, table.Name(), extension, path);
  });
}

// Both arguments are unused here because Adopt stores owner and name in the table before it is
// opened.
CTavFoxTableBase* CTavFoxDbms::NewSchemaTable(const CTavFoxSchema*, const CTavUcStr&) {
  return new CTavFoxTable();
}

CTavFoxTableBase* CTavFoxDbms::NewInformationTable(const CTavFoxCatalog* catalog, const CTavUcStr& name) {
  if (name.Compare("SCHEMATA") == 0) return new CTavFoxSchemataTable(catalog);
  if (name.Compare("TABLES") == 0) return new CTavFoxTablesTable(catalog);
  TavFoxRaiseDiag(kTavFoxDiagConn, 8, "INFORMATION_SCHEMA does not contain this table");
  return nullptr;
}

int CTavFoxDbms::OpenTable(CTavDbmsTable** table, const CTavIdent* name, const CTavIdent* catalog,
                           const CTavIdent* schema) {
  if (!table || !name || !catalog || !schema) return TavRaise(kTavErrNullArgument);
  *table = nullptr;
  return TavGuarded([&] {
    CTavFoxCatalog* c = TavFoxFindCatalog(catalog->Name());
    const bool information = schema->Name().Compare(kInformationSchema) == 0;
    CTavFoxSchema* s = information ? nullptr : TavFoxFindSchema(schema->Name(), c);
    // The owner is half of the sharing key. With the catalog as owner, INFORMATION_SCHEMA's
    // "TABLES" is never confused with a table "TABLES" in an ordinary schema.
    const CTavObject* owner = information ? static_cast<const CTavObject*>(c) : s;

    for (CTavFoxTableBase* t = mTables; t; t = t->mNext) {
      if (t->mOwner == owner && t->mName.Compare(name->Name()) == 0) {
        ++t->mOpenCount;
        *table = t;
        return 1;
      }
    }

    std::unique_ptr<CTavFoxTableBase> made(information ? NewInformationTable(c, name->Name())
                                                       : NewSchemaTable(s, name->Name()));
    if (!made) return TavRaise(kTavErrInternal);
    // Adopt must run before Open, which needs the name, the owner and the options copied here.
    Adopt(made.get(), owner, name->Name());
    made->Open();  // a raise destroys the table, which unlinks it
    *table = made.release();
    return 1;
  });
}

// The options are copied, so a table can override its own without changing the connection or other
// tables.
void CTavFoxDbms::Adopt(CTavFoxTableBase* table, const CTavObject* owner, const CTavUcStr& name) {
  table->mDbms = this;
  table->mOwner = owner;
  table->mName = name;
  table->LinkInto(&mTables);
  table->mNamesCharSet = mNamesCharSet;
  table->mCollation = mCollation;
  table->mFlags = mFlags;
  table->mTimeout = mTimeout;
  table->mOpenCount = 1;
}

std::unique_ptr<CTavFoxTable> CTavFoxDbms::TavFoxOpenWorkTable(const CTavUcStr& catalog, const CTavUcStr& schema,
                                                               const CTavUcStr& table) {
  CTavFoxCatalog* c = TavFoxFindCatalog(catalog);
  CTavFoxSchema* s = TavFoxFindSchema(schema, c);
  if (!s) return nullptr;
  // A table already in the list cannot also be opened exclusively, so it is refused. A live work
  // table is in the list too, so a second request for it ends here as well.
  for (CTavFoxTableBase* t = mTables; t; t = t->mNext) {
    if (t->mOwner == s && t->mName.Compare(table) == 0) {
      TavFoxRaiseDiag(kTavFoxDiagConn, 7, "Table is locked by parser");
      return nullptr;
    }
  }
  auto work = std::make_unique<CTavFoxTable>();
  // From here the table is in mTables although the caller owns it. It must be destroyed before the
  // connection, whose destructor deletes whatever is still in that list.
  Adopt(work.get(), s, table);
  work->OpenTable(1);  // a raise destroys the work table, which unlinks it
  return work;
}

int CTavFoxDbms::ReleaseTable(CTavDbmsTable** table) {
  if (!table || !*table) return TavRaise(kTavErrNullArgument);
  for (CTavFoxTableBase* t = mTables; t; t = t->mNext) {
    // The list is searched by address, so the pointer passed in is not followed until it is known
    // to be one of this connection's tables.
    if (static_cast<CTavDbmsTable*>(t) != *table) continue;
    *table = nullptr;
    // After two opens the count is 2: the first release brings it to 1, the second deletes the
    // table, which closes its cursors and unlinks it.
    if (t->mOpenCount > 1)
      --t->mOpenCount;
    else
      delete t;
    return 1;
  }
  return CTavDbms::ReleaseTable(table);
}

bool TavFoxIsOptionKey(const CTavUcStr& key) {
  for (const char* option : kOptionKeys) {
    if (key.CompareNoCase(option) == 0) return true;
  }
  return false;
}

bool TavFoxIsPlainFileName(const CTavUcStr& name) {
  const int32_t n = name.Length();
  if (n == 0) return false;
  const char16_t* text = name.Text();
  // "." alone would make a hidden file that lists as no table.
  if (n == 1 && text[0] == u'.') return false;
  for (int32_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\') return false;
    // Two points in a row are refused anywhere, so "A..B" fails like "..", while "A.B" passes. The
    // test on i + 1 keeps the look-ahead inside the name.
    if (c == u'.' && i + 1 < n && text[i + 1] == u'.') return false;
  }
  return true;
}
