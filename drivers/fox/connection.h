// FoxPro driver: the connection object CTavFoxDbms. It turns one environment
// section of TAV.INI into catalogs and schemas (directories), reads the
// driver options, answers the library's capability questions and keeps the
// connection's open tables, shared by open count.
#pragma once

#include <cstdint>
#include <memory>

#include "tav/foundation/codes.h"
#include "tav/foundation/object.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"

struct CTavCharSet;
class CTavFoxCursor;
class CTavFoxDbms;
class CTavFoxTable;
class CTavIdent;
class CTavProfile;

// mFlags bits: the date format in bits 0-2, then SET_CENTURY and LOCK.
inline constexpr uint32_t kTavFoxDateMask = 0x7;
inline constexpr uint32_t kTavFoxDateAmerican = 0;
inline constexpr uint32_t kTavFoxDateAnsi = 1;
inline constexpr uint32_t kTavFoxDateBritish = 2;
inline constexpr uint32_t kTavFoxDateGerman = 3;
inline constexpr uint32_t kTavFoxDateItalian = 4;
inline constexpr uint32_t kTavFoxDateJapan = 5;
inline constexpr uint32_t kTavFoxDateUsa = 6;
inline constexpr uint32_t kTavFoxCentury = 8;
inline constexpr uint32_t kTavFoxLock = 16;

// The options before anything is read: LOCK ON, SET_CENTURY OFF, AMERICAN;
// 30 seconds of lock time-out.
inline constexpr uint32_t kTavFoxDefaultFlags = kTavFoxLock;
inline constexpr int32_t kTavFoxDefaultTimeout = 30;

// Capability word and accepted parameter types (GetInfo 0, and 8 and 9).
inline constexpr uint32_t kTavFoxCapabilities = 0xFF00148C;
inline constexpr uint32_t kTavFoxParamTypes = 0x103FE;

// Catalog and schema keys must be shorter than this.
inline constexpr int32_t kTavFoxMaxNameLength = 128;

// Raised when a table name would not stay a plain file name in its schema's
// directory ('/', '\', "..", NUL or control characters): an access rule
// violation.
inline constexpr TavConditionCode kTavFoxBadTableName = 0x2A00;

// A schema: a directory inside its catalog.
class CTavFoxSchema : public CTavObject {
 public:
  CTavFoxSchema() = default;
  ~CTavFoxSchema() override = default;

  CTavUcStr mName;         // upper case
  CTavUcStr mDirectory;    // full path ending in '/'
  CTavFoxSchema* mNext = nullptr;  // next schema of the same catalog
};

// A catalog: a directory, and its schemas (owned, newest first).
class CTavFoxCatalog : public CTavObject {
 public:
  CTavFoxCatalog() = default;
  // Deletes its schemas.
  ~CTavFoxCatalog() override;

  CTavUcStr mName;         // upper case
  CTavUcStr mDirectory;    // full path ending in '/', or empty (current directory)
  CTavFoxSchema* mSchemas = nullptr;
  CTavFoxCatalog* mNext = nullptr;
};

// Base of every table a FoxPro connection opens (.dbf tables and the
// INFORMATION_SCHEMA tables). The connection links it into its table list,
// copies its options into it and counts its opens; the derived class opens
// its files and holds its cursors.
class CTavFoxTableBase : public CTavDbmsTable {
 public:
  CTavFoxTableBase() = default;
  // Destroys the open cursors and unlinks the table from its connection's
  // list.
  ~CTavFoxTableBase() override;
  CTavFoxTableBase(const CTavFoxTableBase&) = delete;
  CTavFoxTableBase& operator=(const CTavFoxTableBase&) = delete;

  // Opens the table named mName in mOwner (a CTavFoxSchema for a .dbf
  // table, the CTavFoxCatalog for an INFORMATION_SCHEMA table) with shared
  // access, using the options copied into it (which its own profile may
  // override). Raises on failure; the connection then destroys the object.
  virtual int Open() = 0;

  // Destroys the cursor (one of this table's) and clears the reference.
  // Null reference or cursor: 40971; a cursor of another table: 0xA00B.
  int CloseCursor(CTavDbmsCursor** cursor) override;

  // Links the table at the head of `*head` (REQUIRES: not linked).
  void LinkInto(CTavFoxTableBase** head);
  void Unlink();
  // Destroys every cursor of mCursors. A derived table whose cursors call
  // back into it runs this first in its own destructor.
  void DestroyCursors();

  CTavFoxTableBase* mNext = nullptr;
  CTavFoxTableBase** mPrevLink = nullptr;  // the link that points at this table
  CTavFoxCursor* mCursors = nullptr;       // open cursors; each unlinks itself
  CTavFoxDbms* mDbms = nullptr;            // the connection that opened it
  const CTavObject* mOwner = nullptr;      // schema or catalog descriptor
  CTavUcStr mName;                         // table name as opened
  int32_t mOpenCount = 0;
  CTavCharSet* mNamesCharSet = nullptr;    // null: the active character set
  CTavUcStr mCollation;
  uint32_t mFlags = kTavFoxDefaultFlags;
  int32_t mTimeout = kTavFoxDefaultTimeout;
};

// Reads the options NAMES, COLLATION, TIMEOUT, LOCK, SET_CENTURY and SET_DATE
// (in this order) of `section` in `profile` into the four fields. A missing
// key or an empty value leaves its field as it was. NAMES loads the named
// character set (its first 127 bytes; the loader's conditions pass);
// COLLATION is stored upper-cased; TIMEOUT takes the decimal number at the
// start of the value's first 32 characters (leading blanks and a sign
// allowed, 0 when there is none, saturating); LOCK "ON" (any case) sets
// kTavFoxLock and any other value clears it; SET_CENTURY ON or OFF, else 5/19
// and 0xCF00; SET_DATE one of AMERICAN, ANSI, BRITISH, GERMAN, ITALIAN,
// JAPAN, USA (any case) sets bits 0-2 to 0..6, else 5/20 and 0xCF00.
// Answers 1.
int TavFoxReadOptions(CTavProfile* profile, const CTavUcStr& section, CTavCharSet** namesCharSet,
                      CTavUcStr* collation, uint32_t* flags, int32_t* timeout);

// True when `key` (any case) is one of the option keys of an environment's
// section (TIMEOUT, COLLATION, LOCK, DRIVER, SET_DATE, SET_CENTURY, CATALOG,
// SCHEMA, USER, NAMES, TIMEZONE), which never name a catalog or schema.
bool TavFoxIsOptionKey(const CTavUcStr& key);

// True when `name` can only name a file inside its directory: not empty,
// not ".", no '/', '\', "..", NUL or other control character (CR and LF
// among them).
bool TavFoxIsPlainFileName(const CTavUcStr& name);

class CTavFoxDbms : public CTavDbms {
 public:
  CTavFoxDbms();
  // Unlinks from the module's list, ends a session still attached (its
  // cached tables come back through ReleaseTable), destroys the open tables,
  // then the schema and catalog descriptors.
  ~CTavFoxDbms() override;

  // Set-up from the environment's section of TAV.INI (run once, by the
  // module's Connect): options first (COLLATION defaults to "MACHINE"),
  // then every key that is not one of TIMEOUT, COLLATION, LOCK, DRIVER,
  // SET_DATE, SET_CENTURY, CATALOG, SCHEMA, USER, NAMES, TIMEZONE names a
  // catalog ("NAME = directory") or a schema ("CATALOG.NAME = directory
  // relative to the catalog's"). Keys of 128 characters or more: 5/2.
  // Catalogs and schemas whose directory does not exist are left out
  // silently; a schema of an unknown catalog is left out with 5/4 posted.
  // Two schemas on one directory: 5/3. Failures raise (0xCF00, or the
  // conditions of TAV.INI and of the character-set loader) with the
  // descriptors made so far released.
  int TavFoxDbmsSetUp(const CTavUcStr& environment);

  // Code 0 the capability word, 8 and 9 the accepted parameter types, all
  // other codes 0. Null out: 40971.
  int GetInfo(int32_t code, int32_t* value) override;

  // No transactions: each answers 1 without work.
  int BeginTransaction(int32_t isolation, int32_t access) override;
  int Commit() override;
  int Rollback() override;
  int BeginStatement() override;
  int DriverCall() override;

  // The table `name` of `schema` in `catalog`: an open one of the same
  // owner and exactly the same name is shared (its open count + 1);
  // otherwise a new table is made (NewSchemaTable / NewInformationTable),
  // linked, given the connection's options and opened with count 1. For
  // schema "INFORMATION_SCHEMA" only the catalog is looked up. Unknown
  // catalog 5/4, schema 5/5; a failed open destroys the new table and
  // raises again. Null arguments: 40971.
  int OpenTable(CTavDbmsTable** table, const CTavIdent* name, const CTavIdent* catalog,
                const CTavIdent* schema) override;
  // For a table of this connection's list: decreases its open count, or
  // destroys it at the last release. Other tables go to the base. The
  // reference becomes null either way. Null reference: 40971.
  int ReleaseTable(CTavDbmsTable** table) override;

  // The first catalog whose name equals `name` unit by unit; none: 5/4 with
  // the name (narrow, at most 128 bytes) and 0xCF00 (null when the raise
  // returned).
  CTavFoxCatalog* TavFoxFindCatalog(const CTavUcStr& name);
  // The same over the schemas of `catalog`; none: 5/5.
  CTavFoxSchema* TavFoxFindSchema(const CTavUcStr& name, CTavFoxCatalog* catalog);
  // *path = schema directory + table name in lower case + extension (may be
  // null). A name that upper-casing changes: 5/6 and 0xCF00; a name that is
  // empty or holds '/', '\', "..", NUL or a control character:
  // kTavFoxBadTableName.
  int TavFoxTablePath(const CTavFoxSchema* schema, const CTavUcStr& table, const char* extension,
                CTavUcStr* path);
  // Finds catalog and schema by their identifiers, then as above.
  int TavFoxTablePath(const CTavIdent& catalog, const CTavIdent& schema, const CTavIdent& table,
                const char* extension, CTavUcStr* path);

  // CREATE TABLE: a new .dbf (and .fpt with memo or general columns) from
  // the statement's column definitions. 1; refusals create no file.
  int CreateTable(CTavNode* node) override;
  // DROP TABLE: deletes the table's .dbf, .fpt, .cdx, the index files its
  // profile names and the profile, each only when it resolves inside the
  // schema directory. 1.
  int DropTable(CTavNode* node) override;
  // CREATE INDEX: a tag in the table's structural .cdx, built from every
  // record, through a work table opened exclusively. 1.
  int CreateIndex(CTavNode* node) override;
  // The native statements PACK, CREATE CATALOG and CREATE SCHEMA. 1; a
  // syntax error 0x2A00. Null text: 40971.
  int ExecuteNative(const CTavUcStr* text) override;

  // The work table of CREATE INDEX and PACK: catalog and schema looked up
  // (5/4, 5/5); a table this connection has open: 5/7; then a new
  // CTavFoxTable linked into mTables with the connection's options and
  // opened exclusively (5/11 or the file layer's sharing error while
  // anyone else has it open). The caller owns it; destroying it closes its
  // files and unlinks it.
  std::unique_ptr<CTavFoxTable> TavFoxOpenWorkTable(const CTavUcStr& catalog, const CTavUcStr& schema,
                                                    const CTavUcStr& table);

  // Links the connection at the head of `*head` (REQUIRES: not linked).
  void LinkInto(CTavFoxDbms** head);
  void Unlink();

  CTavFoxDbms* mNext = nullptr;
  CTavFoxDbms** mPrevLink = nullptr;
  CTavFoxTableBase* mTables = nullptr;
  CTavFoxCatalog* mCatalogs = nullptr;
  CTavUcStr mEnvironment;
  CTavUcStr mCollation;
  CTavCharSet* mNamesCharSet = nullptr;
  uint32_t mFlags = kTavFoxDefaultFlags;
  int32_t mTimeout = kTavFoxDefaultTimeout;

 protected:
  // Makes (does not open) the table object of a .dbf table of `schema`.
  virtual CTavFoxTableBase* NewSchemaTable(const CTavFoxSchema* schema, const CTavUcStr& name);
  // Makes (does not open) the INFORMATION_SCHEMA table `name` of
  // `catalog`: "SCHEMATA" a CTavFoxSchemataTable, "TABLES" a
  // CTavFoxTablesTable (infoschema.h); any other name 5/8 and 0xCF00.
  virtual CTavFoxTableBase* NewInformationTable(const CTavFoxCatalog* catalog,
                                                const CTavUcStr& name);

 private:
  // Links `table` into mTables as a fresh open (count 1) of `name` in
  // `owner`, with the connection's options.
  void Adopt(CTavFoxTableBase* table, const CTavObject* owner, const CTavUcStr& name);
  void AddCatalog(const CTavUcStr& key, const CTavUcStr& value);
  void AddSchema(const CTavUcStr& key, const CTavUcStr& value);
  void FreeDescriptors();
};
