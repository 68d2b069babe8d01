// Paradox driver: the connection object CTavPdxDbms. It reads the
// environment's TAV.INI section into the session block of request 0 and
// into catalogs and schemas (directories), builds the paths of tables and
// indexes, sends CREATE and DROP of tables and indexes and the native
// statements to the companion, and keeps the connection's open tables.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/foundation/object.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"

struct CTavCharSet;
struct CTavCollation;
class CTavIdent;
class CTavPdxExchange;
class CTavPdxInfoTable;
class CTavPdxLink;
class CTavPdxModule;
class CTavPdxTable;

// The session block of request 0.
inline constexpr int32_t kTavPdxSessionBlockSize = 438;
inline constexpr int32_t kTavPdxOffBufSize = 0;
inline constexpr int32_t kTavPdxOffMaxTables = 2;
inline constexpr int32_t kTavPdxOffMaxRecBufs = 4;
inline constexpr int32_t kTavPdxOffMaxLocks = 6;
inline constexpr int32_t kTavPdxOffMaxFiles = 8;
inline constexpr int32_t kTavPdxOffTimeout = 10;
inline constexpr int32_t kTavPdxOffMode = 12;  // WINMODE and CREATEMODE share it
inline constexpr int32_t kTavPdxOffSortOrder = 13;
inline constexpr int32_t kTavPdxOffClientName = 15;  // 64 bytes and a NUL
inline constexpr int32_t kTavPdxOffShare = 80;
inline constexpr int32_t kTavPdxOffLocking = 81;
inline constexpr int32_t kTavPdxOffNetName = 82;   // 64
inline constexpr int32_t kTavPdxOffNetPath = 147;  // 128
inline constexpr int32_t kTavPdxOffTempDir = 276;  // 128
inline constexpr int32_t kTavPdxOffNames = 405;    // 32

inline constexpr int32_t kTavPdxDefaultTimeout = 30;
// Passwords are kept and sent as at most this many single-byte characters.
inline constexpr int32_t kTavPdxMaxPassword = 15;
// The length in bytes of `password` in `charSet` (a character it has not:
// its condition); more than kTavPdxMaxPassword raises (2, 1) "Password is
// too long" (-1 when the raise had nowhere to go). A connect and ENCRYPT ... WITH hold passwords to the same limit,
// so that no table is encrypted with a password no session can give.
int32_t TavPdxPasswordBytes(const CTavUcStr& password, CTavCharSet* charSet);
// Keys of 128 characters or more name no catalog or schema.
inline constexpr int32_t kTavPdxMaxNameLength = 128;
// Buffers of the parts of a request path, each with its NUL: the directory
// (at most 119 characters), a table name (8), an index name (12).
inline constexpr int32_t kTavPdxDirectorySize = 120;
inline constexpr int32_t kTavPdxTableNameSize = 9;
inline constexpr int32_t kTavPdxIndexNameSize = 13;

// Capability word and accepted column and parameter types.
inline constexpr uint32_t kTavPdxCapabilities = 0xFF00148C;
inline constexpr uint32_t kTavPdxTypes = 0x3FF;

// A schema: a directory of tables.
class CTavPdxSchema : public CTavObject {
 public:
  CTavPdxSchema() = default;
  ~CTavPdxSchema() override = default;

  CTavUcStr mName;
  CTavUcStr mPath;       // full path ending in '/'
  CTavUcStr mTablePath;  // the directory requests name: the full path itself here
  CTavPdxSchema* mNext = nullptr;
};

// A catalog: a directory, and its schemas (owned, newest first).
class CTavPdxCatalog : public CTavObject {
 public:
  CTavPdxCatalog() = default;
  ~CTavPdxCatalog() override;  // deletes the schemas

  CTavUcStr mName;  // upper case when read from TAV.INI
  CTavUcStr mPath;  // full path ending in '/'
  CTavPdxSchema* mSchemas = nullptr;
  CTavPdxCatalog* mNext = nullptr;
};

class CTavPdxDbms : public CTavDbms {
 public:
  CTavPdxDbms();
  // Ends a session still attached, releases the open tables, then the
  // descriptors; the password's bytes are cleared.
  ~CTavPdxDbms() override;

  // Reads the section of `environment` into `block` (kTavPdxSessionBlockSize
  // bytes, zero-filled by the caller) and the catalog list: TIMEOUT 30 first,
  // then every entry with a value, in file order. Option keys (any case):
  // NETPATH and TEMP_DIR (a full path that must exist, 0xB002) longer than
  // 128 bytes (3, 10); NETNAME and CLIENTNAME cut to 64 bytes, NAMES to 32;
  // SHARE (3, 1), LOCKING (3, 2), SORTORDER (3, 3), CREATEMODE (3, 4) and
  // WINMODE (3, 5) must be one of their words (any case); BUFSIZE,
  // MAXTABLES, MAXRECBUFS, MAXLOCKS, MAXFILES and TIMEOUT take the leading
  // decimal digits (none give 0), saturating at 65535; BUFSIZE 0 becomes 8,
  // TIMEOUT 0 becomes 30. CATALOG, SCHEMA, USER, TIMEZONE and DRIVER are
  // skipped. Any other key of 128 characters or more: (3, 6). A key without
  // "." names a catalog when its value is an absolute path ("/...") of an
  // existing directory; a key with "." a schema "CATALOG.SCHEMA" whose
  // directory is the catalog's path followed by the value. Entries whose
  // catalog or directory is missing are skipped without a message; two
  // schemas on one directory: (3, 7). Raises; what was read stays in the
  // object for its destructor.
  int ReadOptions(const CTavUcStr& environment, uint8_t* block);

  // The connection's set-up after ReadOptions (Connect's steps 4-8 on the
  // DBMS side): the character set named by the block's NAMES (else the
  // active one), the collation "PDX_" + sort order + "_" + set name, the
  // lock retries = TIMEOUT, and the password (at most 15 bytes in the
  // connection's character set).
  void TakeSession(const uint8_t* block, const CTavUcStr& password);

  // The companion keeps one session (its flags, character set and
  // passwords) for the whole driver; each request that names a table runs
  // in the session of the connection that sends it. When the companion's
  // session is another connection's, that one's password goes (17), and
  // this block (0) and password (16) come. REQUIRES: `x` holds the link,
  // before its payload is begun.
  void Enter(CTavPdxExchange* x);
  // At the end of the connection: its password goes from the companion
  // (17, status not checked) when the session there is this connection's.
  void Leave(CTavPdxExchange* x);

  // Code 0 the capability word, 8 and 9 the types, other codes 0.
  int GetInfo(int32_t code, int32_t* value) override;
  int32_t Kind() override { return kTavObjConnection; }

  // No transactions: each answers 1 without work.
  int BeginTransaction(int32_t isolation, int32_t access) override;
  int Commit() override;
  int BeginStatement() override;

  // Requests 2, 3, 6 and 7 (ddl.cpp). 1, or raise; nothing is sent when a
  // name or the payload is refused.
  int CreateTable(CTavNode* node) override;
  int DropTable(CTavNode* node) override;
  int CreateIndex(CTavNode* node) override;
  int DropIndex(CTavNode* node) override;

  // A Paradox table of `schema` in `catalog` (request 4), appended to the
  // table list. INFORMATION_SCHEMA.SCHEMATA and .TABLES of an existing
  // catalog: the connection's table of that catalog and kind, its reference
  // count raised (a new one at first). Raises with *table null.
  int OpenTable(CTavDbmsTable** table, const CTavIdent* name, const CTavIdent* catalog,
                const CTavIdent* schema) override;
  // A table of the list is taken out and deleted (request 5); an
  // INFORMATION_SCHEMA table at its last reference; other tables go to the
  // base. The reference is cleared.
  int ReleaseTable(CTavDbmsTable** table) override;

  // ENCRYPT, DECRYPT, UPGRADE, CREATE SCHEMA and CREATE CATALOG (native.cpp).
  int ExecuteNative(const CTavUcStr* text) override;

  // The catalog named `name` (compared unit by unit); none: (3, 8) "Catalog
  // %s not found", raised (null when the raise returned).
  CTavPdxCatalog* FindCatalog(const CTavUcStr& name);
  // The same without a diagnostic: null when there is none.
  CTavPdxCatalog* LookUpCatalog(const CTavUcStr& name) const;
  // The schema `name` of `catalog`; none: (3, 9) "Schema %s not found".
  CTavPdxSchema* FindSchema(const CTavUcStr& name, CTavPdxCatalog* catalog);
  static CTavPdxSchema* LookUpSchema(const CTavUcStr& name, const CTavPdxCatalog* catalog);
  // True when any schema of any catalog but `except` has the directory `path`.
  bool DirectoryInUse(const CTavUcStr& path, const CTavPdxSchema* except) const;

  // The schema's table path as single-byte text into `buffer` of `size`
  // bytes; its length. A path of `size` characters or more: (3, 10).
  int32_t BuildDirectory(const CTavUcStr& catalog, const CTavUcStr& schema, char* buffer, int32_t size);
  // A table, index or statement name into `buffer` of `size` bytes; its
  // length. A name that upper-casing changes (3, 11); one that would not
  // stay a plain file name ('/', '\', "..", ':', NUL, control characters,
  // empty) (3, 17); one of `size` characters or more (3, 12).
  int32_t AppendName(const CTavUcStr& name, char* buffer, int32_t size);
  // A request path into the exchange: the 16-bit length word (the text's
  // length + 1), the directory of catalog.schema and `name` (a name buffer of
  // `nameSize`), and a NUL. Answers the offset of the length word.
  int32_t PutPath(CTavPdxExchange* exchange, const CTavUcStr& catalog, const CTavUcStr& schema,
                  const CTavUcStr& name, int32_t nameSize);

  // The connection's character set (null: the active one) for every text
  // sent.
  CTavCharSet* CharSet() const { return mCharSet; }
  const CTavUcStr& CharSetName() const { return mCharSetName; }
  CTavCollation* Collation() const { return mCollation; }
  const CTavUcStr& CollationName() const { return mCollationName; }
  int32_t LockRetries() const { return mLockRetries; }
  // The password as sent (at most 15 bytes); "" when none.
  const char* Password() const { return mPassword; }
  int32_t PasswordLength() const { return mPasswordLength; }
  CTavPdxLink* Link() const { return mLink; }
  void SetLink(CTavPdxLink* link) { mLink = link; }
  int32_t OpenTableCount() const { return mOpenTables; }
  CTavPdxTable* FirstTable() const { return mTableHead; }
  CTavPdxCatalog* Catalogs() const { return mCatalogs; }
  const CTavUcStr& Environment() const { return mEnvironment; }

  // The INFORMATION_SCHEMA tables open, one per catalog and kind.
  CTavPdxInfoTable* mInfoTables = nullptr;

  // The module's chain.
  CTavPdxDbms* mNext = nullptr;
  CTavPdxDbms* mPrevious = nullptr;

 private:
  void AddCatalog(const CTavUcStr& key, const CTavUcStr& value);
  void AddSchema(const CTavUcStr& key, const CTavUcStr& value);
  // Adds a schema descriptor of directory `path` (a full path) at the head
  // of `catalog`'s list; (3, 7) when another schema has the directory.
  CTavPdxSchema* PutSchema(CTavPdxCatalog* catalog, const CTavUcStr& name, const CTavUcStr& path);
  void ClearPassword();
  // Requests 16 and 17: the length word, the password and its NUL.
  void PutPassword(CTavPdxExchange* x) const;

  CTavPdxLink* mLink = nullptr;
  uint8_t mSession[kTavPdxSessionBlockSize] = {};  // the block of request 0
  int32_t mOpenTables = 0;
  char mPassword[kTavPdxMaxPassword + 1] = {};
  int32_t mPasswordLength = 0;
  CTavCharSet* mCharSet = nullptr;
  CTavCollation* mCollation = nullptr;
  CTavUcStr mCharSetName;
  CTavUcStr mCollationName;
  int32_t mLockRetries = kTavPdxDefaultTimeout;
  CTavPdxTable* mTableHead = nullptr;
  CTavPdxTable* mTableTail = nullptr;
  CTavPdxCatalog* mCatalogs = nullptr;
  CTavUcStr mEnvironment;

  friend class CTavPdxTable;
};
