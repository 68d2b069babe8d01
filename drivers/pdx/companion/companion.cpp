// tavpdx16: the companion's request handling (see companion.h).
#include "drivers/pdx/companion/companion.h"

#include <cstdio>
#include <cstring>

#include "drivers/pdx/companion/wire.h"

extern "C" {
#include <paradox.h>  // pxlib's header declares no C linkage itself
}
#include "platform/platform.h"

namespace {

// Header word i is the four bytes from offset 4 * i, lowest first, so the host's byte order plays
// no part: word 1 holding 34 12 00 00 reads as 0x1234. Every byte is widened before its shift,
// because p[3] << 24 as a signed int could run into the sign bit. The index is not checked;
// callers pass header positions below 8.
uint32_t Word(const uint8_t* buffer, int i) {
  const uint8_t* p = buffer + 4 * i;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void SetWord(uint8_t* buffer, int i, uint32_t v) {
  uint8_t* p = buffer + 4 * i;
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Message kinds.
constexpr uint32_t kStart = 1, kDestroy = 2, kStartAgain = 3, kClose = 4, kRequest = 5, kLogName = 6;

// Statuses of the engine that the requests here answer.
constexpr int16_t kTooManyPasswords = 16;
constexpr int16_t kNoPasswordRights = 21;
constexpr int16_t kInvalidFieldName = 74;
constexpr int16_t kOlderVersion = 93;
constexpr int16_t kNotIndexed = 95;
constexpr int16_t kSecondaryNotFound = 121;
constexpr int16_t kBlobIndex = 57;
constexpr int16_t kInvalidTableHandle = 76;
constexpr int16_t kNotInitialized = 78;
constexpr int16_t kTableOpen = 83;
constexpr int16_t kTableBusy = 118;
constexpr int16_t kTableNotFound = 120;
constexpr int16_t kInvalidFileName = 108;
constexpr int16_t kInvalidDirectory = 114;

// The block's last text field starts at 405 and is 32 bytes wide with a 0 byte behind it: 405 + 32
// + 1 = 438. A change of the layout has to change this size and the offsets in OpenSession
// together.
constexpr size_t kSessionBlock = 438;
constexpr size_t kMaxPasswords = 16;
constexpr size_t kMaxColumnName = 25;

// A session text field at `at` of `width` bytes followed by its 0 byte: the
// text ends at the first NUL within the field and that byte.
bool SessionText(const uint8_t* block, size_t at, size_t width, std::string* out) {
  // The search covers width + 1 bytes, so a text that fills its field is accepted when the byte
  // after it is 0. With no NUL in that span the block is malformed and `out` stays as it was.
  const void* nul = memchr(block + at, '\0', width + 1);
  if (!nul) return false;
  out->assign(reinterpret_cast<const char*>(block + at),
              static_cast<size_t>(static_cast<const uint8_t*>(nul) - (block + at)));
  return true;
}

// A directory of that name counts as absent, and so does a path that PlatStat cannot examine.
bool Exists(const std::string& path) {
  PlatFileInfo info;
  uint32_t error = 0;
  return PlatStat(path.c_str(), &info, &error) && !info.mIsDirectory;
}

void SecureClear(std::string* s) {
  // The volatile pointer keeps the compiler from dropping these stores as dead writes to a string
  // that is about to be emptied. The zeros must come before clear(), after which size() is 0 and
  // the loop would do nothing.
  volatile char* p = s->data();
  for (size_t i = 0; i < s->size(); ++i) p[i] = 0;
  s->clear();
}

void Hex(std::string* out, const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out->push_back(kDigits[p[i] >> 4]);
    out->push_back(kDigits[p[i] & 15]);
  }
}

// A secondary index as the description file beside a table records it.
struct Secondary {
  int mNumber;
  std::string mColumn;
};

// The description file: one line "<number> <column>" per secondary index.
std::vector<Secondary> ReadSecondaries(const std::string& base) {
  std::vector<Secondary> out;
  PlatFile file;
  uint32_t error = 0, got = 0;
  // A description file that cannot be opened gives an empty list, which callers treat as a table
  // without secondary indexes.
  if (!file.Open((base + ".tav").c_str(), 0, &error)) return out;
  std::string text(4096, '\0'), all;
  while (file.Read(text.data(), static_cast<uint32_t>(text.size()), &got, &error) && got > 0 && all.size() < 65536)
    all.append(text.data(), got);
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    // Text after the last newline is not taken as an entry, so a line that was cut short is
    // dropped and not read with half a column name.
    if (end == std::string::npos) break;
    std::string line = all.substr(at, end - at);
    at = end + 1;
    size_t blank = line.find(' ');
    // One to three characters may stand before the first blank, which also keeps `number` small
    // enough not to overflow. "12 City" gives index 12 on City, "1234 City" is passed over here,
    // and "300 City" falls to the range check below. The split is at the first blank alone, so "7
    // Last Name" keeps the column "Last Name".
    if (blank == std::string::npos || blank == 0 || blank > 3) continue;
    int number = 0;
    bool digits = true;
    for (size_t i = 0; i < blank; ++i) {
      if (line[i] < '0' || line[i] > '9') digits = false;
      number = number * 10 + (line[i] - '0');
    }
    if (digits && number >= 1 && number <= 255) out.push_back({number, line.substr(blank + 1)});
  }
  return out;
}

// Writes the description file through a work file and one rename; none
// left when the list is empty.
bool WriteSecondaries(const std::string& base, const std::vector<Secondary>& list) {
  uint32_t error = 0;
  const std::string path = base + ".tav", work = base + ".tav.tmp";
  // A file that was not there to delete is a success too: the wanted state, no description file,
  // is already reached.
  if (list.empty()) return PlatDeleteFile(path.c_str(), &error) || error == kPlatErrFileNotFound;
  std::string text;
  for (const Secondary& s : list) text += std::to_string(s.mNumber) + " " + s.mColumn + "\n";
  PlatFile file;
  // The text is synced before the rename, so that the final name is not given to contents that
  // have yet to reach the disk. A failure before the rename removes the work file and leaves the
  // previous description file in place.
  if (!file.Open(work.c_str(), kPlatOpenWrite | kPlatOpenCreate, &error) ||
      !file.Write(text.data(), static_cast<uint32_t>(text.size()), &error) || !file.Sync(&error)) {
    file.Close();
    PlatDeleteFile(work.c_str(), &error);
    return false;
  }
  file.Close();
  return PlatRenameFile(work.c_str(), path.c_str(), &error);
}

}  // namespace

PdxCompanion::PdxCompanion() = default;

PdxCompanion::~PdxCompanion() {
  CloseAll();
  for (std::string& p : mPasswords) SecureClear(&p);
}

// Cursors name their table by handle, so they go before the tables, the same order request 5 keeps
// for one table. The files kept from closed tables go as well. The session flag and the passwords
// stay; request 1 is what resets those.
void PdxCompanion::CloseAll() {
  mCursorList.clear();
  mTables.clear();
  mClosed.clear();
}

// Serves one message in place: the header words say what is asked, and the reply overwrites the
// data area. `written` ends as the larger of the request's length and the reply's, so that it also
// covers the request bytes zeroed behind a shorter reply: a 40-byte request answered with 6 bytes
// gives 40. A length above the capacity counts as 0 at first and is answered with an
// invalid-request status.
void PdxCompanion::Answer(uint8_t* buffer, size_t* written) {
  const uint32_t kind = Word(buffer, 5);
  const uint32_t code = Word(buffer, 3);
  uint32_t length = Word(buffer, 1);
  *written = length <= kPdxDataCapacity ? length : 0;
  uint8_t* data = buffer + kPdxHeaderSize;
  switch (kind) {
    case kStart:
    case kStartAgain:
      SetWord(buffer, 2, 0);
      SetWord(buffer, 1, 0);
      Trace(kind, 0, nullptr, 0, nullptr, 0);
      return;
    case kClose:
    case kDestroy:
      CloseAll();
      SetWord(buffer, 2, 0);
      SetWord(buffer, 1, 0);
      Trace(kind, 0, nullptr, 0, nullptr, 0);
      return;
    case kLogName:
      // The library's memory-log name: nothing of ours is logged there.
      SetWord(buffer, 2, 0);
      Trace(kind, 0, data, length <= kPdxDataCapacity ? length : 0, nullptr, 0);
      SetWord(buffer, 1, 0);
      return;
    case kRequest:
      break;
    default:
      // An unknown kind is answered with all ones in the status word and no data, which sets it
      // apart from the 0 of the kinds handled above.
      SetWord(buffer, 2, 0xFFFFFFFFu);
      SetWord(buffer, 1, 0);
      Trace(kind, 0, nullptr, 0, nullptr, 0);
      return;
  }
  // The handlers read from this copy and write into a separate array, so a reply being built
  // cannot overwrite request bytes that are still to be parsed.
  std::vector<uint8_t> payload;
  if (length <= kPdxDataCapacity) payload.assign(data, data + length);
  uint8_t reply[kPdxDataCapacity];
  size_t replySize = 0;
  // TablePath and the two lookups fill this in while the request runs. Without the reset, a damage
  // status could name the table of an earlier request.
  mRequestTable.clear();
  int16_t status = length <= kPdxDataCapacity
                       ? Request(code, payload.data(), payload.size(), reply + 2, &replySize)
                       : kPdxInvalidRequest;
  // Whatever a handler wrote before it failed is dropped; a failed request answers its status
  // alone, apart from the file name added below.
  if (status != 0) replySize = 0;
  // A damaged table or BLOB file is named after the status (16-bit
  // length + 1, the path, NUL), so that the condition says which file.
  if ((status == kPdxCorrupt || status == kPdxBlobCorrupt) && !mRequestTable.empty()) {
    // The table path ends in ".db", so cutting three characters leaves the base: "/data/cust.db"
    // becomes "/data/cust.mb".
    const std::string file =
        status == kPdxBlobCorrupt ? mRequestTable.substr(0, mRequestTable.size() - 3) + ".mb" : mRequestTable;
    PdxWriter w(reply + 2, kPdxDataCapacity - 2);
    w.U16(static_cast<uint16_t>(file.size() + 1));
    w.Bytes(file.c_str(), file.size() + 1);
    if (!w.Overflowed()) replySize = w.Length();
  }
  // The status takes the first two bytes, low byte first, which is why the handlers were given
  // reply + 2 and a capacity smaller by 2. Status 120 without data gives the bytes 78 00 and a
  // length of 2.
  reply[0] = static_cast<uint8_t>(status);
  reply[1] = static_cast<uint8_t>(static_cast<uint16_t>(status) >> 8);
  replySize += 2;
  // The trace has to be written before the payload is zeroed below.
  Trace(kind, code, payload.data(), payload.size(), reply, replySize);
  // The request's bytes are cleared first: a password never stays behind the
  // reply, in the buffer or in the channel's file.
  memset(data, 0, length <= kPdxDataCapacity ? length : kPdxDataCapacity);
  if (!payload.empty()) memset(payload.data(), 0, payload.size());
  memcpy(data, reply, replySize);
  SetWord(buffer, 1, static_cast<uint32_t>(replySize));
  if (replySize > *written) *written = replySize;
}

// Checks the code, then the session, then hands the payload to one handler, whose return value
// becomes the reply's status. A code outside the known set is an invalid request whether or not a
// session is open. Without a session the codes 0, 1, 16 and 17 pass, and code 4, for example,
// answers 78.
int16_t PdxCompanion::Request(uint32_t code, const uint8_t* p, size_t size, uint8_t* reply, size_t* replySize) {
  const bool cursors = (code >= 8 && code <= 13) || (code >= 20 && code <= 26) || code == 30;
  const bool known = code <= 7 || (code >= 14 && code <= 19) || cursors;
  if (!known) return kPdxInvalidRequest;
  // Tables need an open session; passwords may come before it.
  if (!mSession && code >= 2 && code != 16 && code != 17) return kNotInitialized;
  switch (code) {
    case 0:
      return OpenSession(p, size);
    case 1:
      if (size != 0) return kPdxInvalidRequest;
      // Ending the session drops tables and cursors and wipes the passwords. The handle counter is
      // not reset here, so a handle from before is reported as closed and does not reach a table
      // opened later.
      CloseAll();
      for (std::string& pw : mPasswords) SecureClear(&pw);
      mPasswords.clear();
      mSession = false;
      return 0;
    case 2:
      return CreateTable(p, size);
    case 3:
      return DropTable(p, size);
    case 4:
      return OpenTable(p, size, reply, replySize);
    case 5: {
      int16_t status = 0;
      if (size != 4) return kPdxInvalidRequest;
      if (!Lookup(p, size, &status)) return status;
      const uint32_t handle = PdxReader(p, size).U32();
      // Its cursors end with it, and their locks go.
      for (auto it = mCursorList.begin(); it != mCursorList.end();)
        it = it->second->mTable == handle ? mCursorList.erase(it) : std::next(it);
      // KeepClosed moves the record file out of the table, so it must run before the erase
      // destroys the table. The cursors are already gone by then.
      KeepClosed(mTables[handle].get());
      mTables.erase(handle);
      return 0;
    }
    case 6:
      return CreateIndex(p, size);
    case 7:
      return DropIndex(p, size);
    case 14:
    case 15:
    case 18:
      return Describe(p, size, code, reply, replySize);
    case 19:
      return NativeOperation(p, size);
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 30:
      return CursorRequest(code, p, size, reply, replySize);
    case 16:
      return Password(p, size, true);
    case 17:
      return Password(p, size, false);
    default:
      return kPdxInvalidRequest;
  }
}

int16_t PdxCompanion::OpenSession(const uint8_t* p, size_t size) {
  if (size != kSessionBlock) return kPdxInvalidRequest;
  // Offset and width of five text fields. Where one follows another directly, its 0 byte lies
  // between them: 82 + 64 + 1 = 147. The block is refused unless all five are terminated, although
  // the last one alone is kept.
  static const struct {
    size_t at, width;
  } kTexts[] = {{15, 64}, {82, 64}, {147, 128}, {276, 128}, {405, 32}};
  std::string texts[5];
  for (size_t i = 0; i < 5; ++i)
    if (!SessionText(p, kTexts[i].at, kTexts[i].width, &texts[i])) return kPdxInvalidRequest;
  // Byte 12 carries WINMODE or CREATEMODE, whichever came later: "E" and
  // "I" run the engine for this program alone, so no record is locked.
  mSingleUser = p[12] == 'E' || p[12] == 'I';
  mNames = texts[4];
  mSession = true;
  return 0;
}

// Turns the driver's table name, an absolute path without extension, into the resolved ".db" path
// and the base that the side files share. The directory is judged before the name, so a request
// wrong in both answers the directory status. On failure the two outputs are left alone.
int16_t PdxCompanion::TablePath(const std::string& text, std::string* base, std::string* dbPath) const {
  if (text.empty() || text[0] != '/') return kInvalidDirectory;
  size_t slash = text.rfind('/');
  // For a table directly under the root, such as "/cust", the directory is "/" and not an empty
  // string.
  std::string dir = text.substr(0, slash == 0 ? 1 : slash);
  std::string name = text.substr(slash + 1);
  // No "." or ".." component anywhere on the way.
  for (size_t i = 0; i < dir.size();) {
    // `i` stands on a slash and `next` on the following one or on the end. For "/a/../b" the parts
    // are "a" (0 to 2) and then ".." (2 to 5), which ends the check.
    size_t next = dir.find('/', i + 1);
    if (next == std::string::npos) next = dir.size();
    std::string part = dir.substr(i + 1, next - i - 1);
    if (part == "." || part == "..") return kInvalidDirectory;
    i = next;
  }
  PlatFileInfo info;
  uint32_t error = 0;
  if (!PlatStat(dir.c_str(), &info, &error) || !info.mIsDirectory) return kInvalidDirectory;
  if (name.empty() || name.size() > 8) return kInvalidFileName;
  // A dot is refused because the extension is added below; control characters, backslash and colon
  // are refused with it.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == '.' || c == '\\' || c == ':' || c == 0x7F)
      return kInvalidFileName;
  char resolved[kPlatMaxPath + 1];
  std::string db = text + ".db";
  if (!PlatResolveName(db.c_str(), true, resolved, sizeof resolved, &error)) return kInvalidFileName;
  *dbPath = resolved;
  *base = dbPath->substr(0, dbPath->size() - 3);
  // Recorded as soon as the path is known, so that Answer can name the file if a later step finds
  // it damaged.
  mRequestTable = *dbPath;
  return 0;
}

// Saves what was learnt of a table being closed, so that the next open of the same path need not
// load it again. A file whose identity cannot be read is not kept, since nothing could later show
// whether it had changed.
void PdxCompanion::KeepClosed(Table* t) {
  if (!t->mFile) return;
  auto closed = std::make_unique<Closed>();
  if (!t->mFile->Identity(&closed->mSize, &closed->mTime)) return;
  closed->mStamp = t->mFile->Stamp();
  closed->mColumns = t->mColumns;
  closed->mKeyFields = t->mKeyFields;
  closed->mEncryption = t->mEncryption;
  // The identity and the stamp have to be taken before this move, which leaves the table without
  // its file. The table's mHold is not moved, so the kept entry does not carry that lock on.
  closed->mFile = std::move(t->mFile);
  closed->mAge = ++mClosedAge;
  mClosed[t->mPath] = std::move(closed);
  // A few tables' worth: the oldest goes first.
  while (mClosed.size() > kClosedTables) {
    // The age is a rising counter, so the smallest one marks the entry closed longest ago. An
    // insertion adds at most one entry, and a scan of so few costs little.
    auto oldest = mClosed.begin();
    for (auto it = mClosed.begin(); it != mClosed.end(); ++it)
      if (it->second->mAge < oldest->second->mAge) oldest = it;
    mClosed.erase(oldest);
  }
}

// The entry leaves the map in either case: it is handed to the caller or, when the file's size or
// write time differs, destroyed here. Two handles therefore cannot share one kept file.
std::unique_ptr<PdxCompanion::Closed> PdxCompanion::TakeClosed(const std::string& db) {
  auto it = mClosed.find(db);
  if (it == mClosed.end()) return nullptr;
  std::unique_ptr<Closed> closed = std::move(it->second);
  mClosed.erase(it);
  // A file written or replaced since (by anyone) is learnt anew.
  PlatFileInfo info;
  uint32_t error = 0;
  if (!PlatStat(db.c_str(), &info, &error) || info.mSize != closed->mSize || info.mWriteTime != closed->mTime)
    return nullptr;
  return closed;
}

// Decides whether a whole-table change may go ahead. The lock lives in `guard`, which the caller
// must keep until its change is written. When the table does not exist, 0 is returned with the
// guard unopened and nothing locked.
int16_t PdxCompanion::MayChange(const std::string& dbPath, PlatFile* guard) const {
  // A table this companion changes whole is learnt anew.
  mClosed.erase(dbPath);
  for (const auto& [handle, table] : mTables)
    if (table->mPath == dbPath) return kTableOpen;
  if (!Exists(dbPath)) return 0;
  // Another companion's open table or change holds the table's lock byte.
  uint32_t error = 0;
  // The file may disappear between the check above and this open; that counts as a table that is
  // not there, and a change may proceed.
  if (!guard->Open(dbPath.c_str(), 0, &error)) return error == kPlatErrFileNotFound ? 0 : kTableBusy;
  // This exclusive request meets the shared lock that OpenTable keeps on the same byte, so it
  // fails while another companion has the table open.
  if (!guard->TryLock(kPdxTableLock, 1, &error)) return kTableBusy;
  return 0;
}

int16_t PdxCompanion::CreateTable(const uint8_t* p, size_t size) {
  PdxReader r(p, size);
  std::string path;
  r.Counted16(&path);
  uint16_t count = r.U16();
  if (!r.Ok()) return kPdxInvalidRequest;
  PdxTable table;
  int16_t fieldStatus = 0;
  for (uint16_t i = 0; i < count; ++i) {
    PdxColumn c;
    std::string type;
    if (!r.Counted8(&c.mName) || !r.Counted8(&type)) return kPdxInvalidRequest;
    // A bad or repeated name is remembered and not returned at once. The rest of the payload is
    // still parsed, so that a malformed request or a bad path is reported ahead of it.
    if (c.mName.empty() || c.mName.size() > kMaxColumnName) fieldStatus = kInvalidFieldName;
    for (const PdxColumn& other : table.mColumns)
      if (other.mName == c.mName) fieldStatus = kInvalidFieldName;
    if (!PdxColumnFromType(type, &c)) return kPdxInvalidRequest;
    table.mColumns.push_back(std::move(c));
  }
  if (!r.AtEnd() || count == 0 || count > 255) return kPdxInvalidRequest;
  std::string base, db;
  int16_t status = TablePath(path, &base, &db);
  if (status != 0) return status;
  if (fieldStatus != 0) return fieldStatus;
  PlatFile guard;
  if ((status = MayChange(db, &guard)) != 0) return status;
  // A table created anew replaces one of the same name, as the engine does;
  // its index and BLOB files go with it. A journal a dead companion left
  // goes back into the old table first: never onto the new one.
  if (Exists(db)) {
    PdxFile records;
    records.Open(db);
  }
  // The new table is stored before the old side files are deleted. If storing fails, they are
  // still there for the old table.
  status = PdxStore(db, table, nullptr);
  if (status != 0) return status;
  uint32_t error = 0;
  for (const char* ext : {".px", ".mb", ".tav", ".tavj"}) PlatDeleteFile((base + ext).c_str(), &error);
  return 0;
}

int16_t PdxCompanion::DropTable(const uint8_t* p, size_t size) {
  PdxReader r(p, size);
  std::string path;
  r.Counted16(&path);
  if (!r.AtEnd()) return kPdxInvalidRequest;
  std::string base, db;
  int16_t status = TablePath(path, &base, &db);
  if (status != 0) return status;
  if (!Exists(db)) return kTableNotFound;
  PlatFile guard;
  if ((status = MayChange(db, &guard)) != 0) return status;
  uint32_t error = 0;
  // The index, BLOB, description and journal files first: a crash between
  // leaves a table without them, never them without a table. A change
  // that a dead companion left half done goes back before its journal goes.
  {
    PdxFile records;
    records.Open(db);
  }
  for (const char* ext : {".px", ".mb", ".tav", ".tavj"}) PlatDeleteFile((base + ext).c_str(), &error);
  if (!PlatDeleteFile(db.c_str(), &error)) return kTableBusy;
  return 0;
}

// The checksum is computed from the table path and the password together, so the same password has
// to be tried anew for another table. The result points into mPasswords and holds until that list
// changes; null means that no password fits.
const std::string* PdxCompanion::FittingPassword(const std::string& db, uint32_t checksum) const {
  for (const std::string& pw : mPasswords)
    if (PdxPasswordChecksum(db, pw) == checksum) return &pw;
  return nullptr;
}

// The common start of changes to an existing table: resolve, lock, roll back, load, then check the
// password. On success the caller holds the image in memory and the lock in `guard`, and must keep
// the guard until the rewrite is done.
int16_t PdxCompanion::LoadForChange(const std::string& path, std::string* base, std::string* db, PdxTable* image,
                                    PlatFile* guard) const {
  int16_t status = TablePath(path, base, db);
  if (status != 0) return status;
  if (!Exists(*db)) return kTableNotFound;
  if ((status = MayChange(*db, guard)) != 0) return status;
  {
    // A change that a dead companion left half done goes back first.
    PdxFile records;
    if ((status = records.Open(*db)) != 0) return status;
  }
  if ((status = PdxLoad(*db, image)) != 0) return status;
  if (image->mEncryption != 0 && !FittingPassword(*db, image->mEncryption)) return kNoPasswordRights;
  return 0;
}

int16_t PdxCompanion::OpenTable(const uint8_t* p, size_t size, uint8_t* reply, size_t* replySize) {
  PdxReader r(p, size);
  std::string path;
  r.Counted16(&path);
  if (!r.AtEnd()) return kPdxInvalidRequest;
  auto table = std::make_unique<Table>();
  int16_t status = TablePath(path, &table->mBase, &table->mPath);
  if (status != 0) return status;
  if (!Exists(table->mPath)) return kTableNotFound;
  uint32_t error = 0;
  if (!table->mHold.Open(table->mPath.c_str(), 0, &error)) return error == kPlatErrSharing ? kTableBusy : 5;
  // The lock is shared, so several companions can have the table open together, while a
  // whole-table change, which needs the byte exclusively, is refused. It stays with the table
  // through mHold.
  if (!table->mHold.TryLockShared(kPdxTableLock, 1, &error)) return kTableBusy;
  // What an earlier handle learnt of the table (its chain, index and
  // columns) stands while the file is the one it learnt it of.
  std::unique_ptr<Closed> known = TakeClosed(table->mPath);
  if (known) {
    table->mFile = std::move(known->mFile);
  } else {
    // The record layer opens it first: a change that a dead companion left
    // half done is rolled back before anything reads the table.
    table->mFile = std::make_unique<PdxFile>();
    if ((status = table->mFile->Open(table->mPath)) != 0) return status;
    // Work files of companions killed while they rewrote this table or its
    // indexes ("<t>.db.<pid>.tmp", "<t>.px.<pid>.tmp") are nobody's now.
    PlatRemoveDeadWorkFiles(table->mBase.c_str());
  }
  // pxlib reads it under the change byte, so that no change of another
  // companion is half done meanwhile.
  PdxTable image;
  if ((status = table->mFile->BeginRead()) != 0) return status;
  // TakeClosed compared size and write time; the stamp is compared here, inside BeginRead, as a
  // second test. If it differs, the record file is still reused but the columns, key and
  // encryption are loaded again.
  if (known && known->mStamp == table->mFile->Stamp()) {
    image.mColumns = known->mColumns;
    image.mKeyFields = known->mKeyFields;
    image.mEncryption = known->mEncryption;
  } else {
    status = PdxLoad(table->mPath, &image, false);
  }
  if (status == 0 && image.mEncryption != 0 && !FittingPassword(table->mPath, image.mEncryption))
    status = kNoPasswordRights;
  // The read is ended before the status is looked at, so a failed load or a missing password does
  // not leave it open.
  table->mFile->End();
  if (status != 0) return status;
  table->mColumns = image.mColumns;
  table->mKeyFields = image.mKeyFields;
  table->mEncryption = image.mEncryption;
  // The primary key is made of the leading fields, so a key of two fields passes the first two
  // columns to the index.
  if (table->mKeyFields > 0)
    table->mFile->KeepIndex(table->mBase + ".px",
                            std::vector<PdxColumn>(image.mColumns.begin(), image.mColumns.begin() + image.mKeyFields));
  uint32_t handle = mNextHandle++;
  PdxWriter w(reply, kPdxDataCapacity - 2);
  // The reply is seven bytes: the handle in four, a byte that is 0 for a single-user session and 1
  // otherwise, and the column count in two.
  w.U32(handle);
  w.U8(mSingleUser ? 0 : 1);
  w.U16(static_cast<uint16_t>(table->mColumns.size()));
  *replySize = w.Length();
  mTables[handle] = std::move(table);
  return 0;
}

// Tells a handle that was not given out from one that is no longer open. With mNextHandle at 5,
// handle 9 or 0 is an invalid request, while handle 3, if closed, answers 76. Tables and cursors
// are checked against the same counter, so a cursor's handle sent as a table's also answers 76.
template <typename T>
T* PdxCompanion::Issued(const std::map<uint32_t, std::unique_ptr<T>>& objects, const uint8_t* p, size_t size,
                        int16_t* status) const {
  PdxReader r(p, size);
  uint32_t handle = r.U32();
  if (!r.Ok() || handle == 0 || handle >= mNextHandle) {
    *status = kPdxInvalidRequest;
    return nullptr;
  }
  auto it = objects.find(handle);
  if (it == objects.end()) {
    *status = kInvalidTableHandle;
    return nullptr;
  }
  return it->second.get();
}

PdxCompanion::Table* PdxCompanion::Lookup(const uint8_t* p, size_t size, int16_t* status) {
  Table* t = Issued(mTables, p, size, status);
  if (t) mRequestTable = t->mPath;
  return t;
}

PdxCompanion::Cursor* PdxCompanion::LookupCursor(const uint8_t* p, size_t size, int16_t* status) {
  Cursor* c = Issued(mCursorList, p, size, status);
  // The table is looked for first because at() would throw for a handle that is not in the map.
  if (c && mTables.count(c->mTable)) mRequestTable = mTables.at(c->mTable)->mPath;
  return c;
}

namespace {

// Writes the count and then, per column, number, name length with its NUL, name, a 0 byte and the
// type text with its NUL. A first column "Id" starts 01 03 49 64 00 00. `count` may be smaller
// than the list, as for a key, but must not exceed it.
void ColumnBlock(PdxWriter* w, const std::vector<PdxColumn>& columns, size_t count) {
  w->U16(static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const PdxColumn& c = columns[i];
    // The byte before the name, ignored by the driver: the field's number.
    w->U8(static_cast<uint8_t>(i + 1));
    w->U8(static_cast<uint8_t>(c.mName.size() + 1));
    w->Bytes(c.mName.c_str(), c.mName.size() + 1);
    w->U8(0);
    std::string type = PdxTypeText(c);
    w->Bytes(type.c_str(), type.size() + 1);
  }
}

}  // namespace

int16_t PdxCompanion::Describe(const uint8_t* p, size_t size, uint32_t code, uint8_t* reply, size_t* replySize) {
  int16_t status = 0;
  if (size != 4) return kPdxInvalidRequest;
  Table* t = Lookup(p, size, &status);
  if (!t) return status;
  PdxWriter w(reply, kPdxDataCapacity - 2);
  if (code == 14) {
    ColumnBlock(&w, t->mColumns, t->mColumns.size());
  } else if (code == 18) {
    // The count is taken between BeginRead and End, so that it does not come from the middle of
    // another companion's change.
    int16_t read = t->mFile->BeginRead();
    if (read != 0) return read;
    w.U32(t->mFile->RecordCount());
    t->mFile->End();
  } else {
    std::vector<Secondary> secondaries = ReadSecondaries(t->mBase);
    // The primary key counts as one index beside the secondaries. For a keyed table "cust" with
    // secondary 3 the count is 2, and the entries are "cust" marked P and "cust_3" marked S.
    w.U16(static_cast<uint16_t>((t->mKeyFields > 0 ? 1 : 0) + secondaries.size()));
    const std::string name = t->mBase.substr(t->mBase.rfind('/') + 1);
    if (t->mKeyFields > 0) {
      w.U8(static_cast<uint8_t>(name.size()));
      w.Bytes(name.data(), name.size());
      w.U8('P');
      ColumnBlock(&w, t->mColumns, static_cast<size_t>(t->mKeyFields));
    }
    for (const Secondary& sec : secondaries) {
      std::string indexName = name + "_" + std::to_string(sec.mNumber);
      w.U8(static_cast<uint8_t>(indexName.size()));
      w.Bytes(indexName.data(), indexName.size());
      w.U8('S');
      // The description file may name a column the table does not have; its index is then still
      // listed, with a column count of 0.
      std::vector<PdxColumn> one;
      for (const PdxColumn& c : t->mColumns)
        if (c.mName == sec.mColumn) one.push_back(c);
      ColumnBlock(&w, one, one.size());
    }
  }
  if (w.Overflowed()) return 125;
  *replySize = w.Length();
  return 0;
}

int16_t PdxCompanion::Password(const uint8_t* p, size_t size, bool add) {
  PdxReader r(p, size);
  std::string pw;
  r.Counted16(&pw);
  if (!r.AtEnd()) {
    SecureClear(&pw);
    return kPdxInvalidRequest;
  }
  int16_t status = 0;
  if (add) {
    if (mPasswords.size() >= kMaxPasswords) {
      status = kTooManyPasswords;
    } else {
      // Duplicates are stored again and use up a place, and a removal takes out one of them.
      // Removing a password that is not in the list answers 0 as well.
      mPasswords.push_back(pw);
    }
  } else {
    for (size_t i = 0; i < mPasswords.size(); ++i) {
      if (mPasswords[i] == pw) {
        // The text is wiped before the erase, which overwrites or destroys the string without
        // clearing its bytes.
        SecureClear(&mPasswords[i]);
        mPasswords.erase(mPasswords.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
    }
  }
  SecureClear(&pw);
  return status;
}

void PdxCompanion::Trace(uint32_t kind, uint32_t code, const uint8_t* payload, size_t size, const uint8_t* reply,
                         size_t replySize) {
  if (mTrace < 0) return;
  std::string line = "kind=" + std::to_string(kind);
  if (kind == kRequest) line += " code=" + std::to_string(code);
  line += " payload=";
  // A password is masked: requests 16 and 17 carry nothing else, 19 carries
  // one after its operation and path.
  size_t shown = size;
  // The two bytes left visible are the length in front of the password.
  if (kind == kRequest && (code == 16 || code == 17)) shown = size < 2 ? size : 2;
  if (kind == kRequest && code == 19 && size >= 4) {
    PdxReader r(payload, size);
    r.U16();
    std::string path;
    r.Counted16(&path);
    // size - r.Left() is what the operation and the path took up; two more bytes show the
    // password's length. With a path of 10 bytes that is 2 + 2 + 10 + 2 = 16. Operation 3 has
    // nothing after the path, so its payload is shown whole.
    if (r.Ok()) shown = size - r.Left() + (r.Left() >= 2 ? 2 : r.Left());
  }
  Hex(&line, payload, shown);
  if (shown < size) line += "*";
  line += " reply=";
  Hex(&line, reply, replySize);
  line += "\n";
  PlatWriteAll(mTrace, line.data(), line.size());
}

// The callers come through LoadForChange, which refuses an encrypted table when no password fits.
// A null password here therefore means that the table is not encrypted.
int16_t PdxCompanion::Rewrite(const std::string& db, const PdxTable& image, const std::string& indexPath) const {
  // An encrypted table stays encrypted with the password that opened it.
  const std::string* password = image.mEncryption ? FittingPassword(db, image.mEncryption) : nullptr;
  return PdxStore(db, image, password ? password->c_str() : nullptr, indexPath);
}

int16_t PdxCompanion::CreateIndex(const uint8_t* p, size_t size) {
  PdxReader r(p, size);
  std::string path;
  r.Counted16(&path);
  uint8_t kind = r.U8();
  std::vector<std::string> names;
  int number = 0;
  if (kind == 'P') {
    uint16_t count = r.U16();
    // The r.Ok() test ends the loop at the first name the payload cannot supply, so a large count
    // in a short request does not run on. AtEnd below then refuses the request.
    for (uint16_t i = 0; i < count && r.Ok(); ++i) {
      std::string name;
      r.Counted8(&name);
      names.push_back(name);
    }
    if (count == 0) return kPdxInvalidRequest;
  } else if (kind == 'S') {
    number = r.I16();
    std::string name;
    r.Counted8(&name);
    names.push_back(name);
    if (number < 1 || number > 255) return kPdxInvalidRequest;
  } else {
    return kPdxInvalidRequest;
  }
  if (!r.AtEnd()) return kPdxInvalidRequest;
  std::string base, db;
  PdxTable image;
  PlatFile guard;
  int16_t status = LoadForChange(path, &base, &db, &image, &guard);
  if (status != 0) return status;
  if (kind == 'S') {
    const PdxColumn* column = nullptr;
    for (const PdxColumn& c : image.mColumns)
      if (c.mName == names[0]) column = &c;
    if (!column) return kInvalidFieldName;
    if (column->mType >= pxfMemoBLOb && column->mType <= pxfGraphic) return kBlobIndex;
    std::vector<Secondary> list = ReadSecondaries(base);
    bool replaced = false;
    // A number already in use is given the new column in place, so the list does not hold the
    // number twice. A secondary index is recorded in the description file alone; the table is not
    // rewritten for it.
    for (Secondary& sec : list)
      if (sec.mNumber == number) {
        sec.mColumn = names[0];
        replaced = true;
      }
    if (!replaced) list.push_back({number, names[0]});
    return WriteSecondaries(base, list) ? 0 : kPdxGeneralError;
  }
  // The primary key is made of the leading fields, in their order.
  if (names.size() > image.mColumns.size()) return kInvalidFieldName;
  for (size_t i = 0; i < names.size(); ++i) {
    // Names are compared by position. With columns Id, Name and City, the key Id, Name is
    // accepted, while Name alone answers 74.
    if (names[i] != image.mColumns[i].mName) return kInvalidFieldName;
    uint8_t type = image.mColumns[i].mType;
    if (type >= pxfMemoBLOb && type <= pxfGraphic) return kBlobIndex;
  }
  image.mKeyFields = static_cast<int>(names.size());
  // The records are sorted in memory first, so if this step refuses them the table on disk is
  // still untouched.
  if ((status = PdxSortByKey(&image, image.mKeyFields)) != 0) return status;
  return Rewrite(db, image, base + ".px");
}

int16_t PdxCompanion::DropIndex(const uint8_t* p, size_t size) {
  PdxReader r(p, size);
  std::string path;
  r.Counted16(&path);
  int16_t number = r.I16();
  if (!r.AtEnd()) return kPdxInvalidRequest;
  std::string base, db;
  PdxTable image;
  PlatFile guard;
  int16_t status = LoadForChange(path, &base, &db, &image, &guard);
  if (status != 0) return status;
  if (number == -1) {
    if (image.mKeyFields == 0) return kNotIndexed;
    image.mKeyFields = 0;
    // The table is rewritten without a key before its .px file is deleted. If the rewrite fails,
    // the keyed table still has its index.
    if ((status = Rewrite(db, image, std::string())) != 0) return status;
    uint32_t error = 0;
    PlatDeleteFile((base + ".px").c_str(), &error);
    return 0;
  }
  std::vector<Secondary> list = ReadSecondaries(base);
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].mNumber == number) {
      list.erase(list.begin() + static_cast<ptrdiff_t>(i));
      return WriteSecondaries(base, list) ? 0 : kPdxGeneralError;
    }
  }
  return kSecondaryNotFound;
}

// Operation 1 stores the table under the given password, 2 stores it without one, and 3 rewrites a
// table of another version in the version written here. The exits after parsing wipe the local
// password.
int16_t PdxCompanion::NativeOperation(const uint8_t* p, size_t size) {
  PdxReader r(p, size);
  uint16_t op = r.U16();
  std::string path, password;
  r.Counted16(&path);
  if (op == 1 || op == 2) r.Counted16(&password);
  const bool wellFormed = r.AtEnd() && op >= 1 && op <= 3;
  if (!wellFormed || ((op == 1 || op == 2) && password.empty())) {
    SecureClear(&password);
    return kPdxInvalidRequest;
  }
  std::string base, db;
  PdxTable image;
  PlatFile guard;
  // The table itself may be encrypted with the password given.
  if (op == 2) mPasswords.push_back(password);
  int16_t status = LoadForChange(path, &base, &db, &image, &guard);
  // The password was lent to the list for LoadForChange alone and comes off again whatever the
  // status was. It bypasses the limit of 16, so a full list does not block a decryption.
  if (op == 2) {
    SecureClear(&mPasswords.back());
    mPasswords.pop_back();
  }
  // pxlib reads a BLOB file with the table's key but cannot rewrite it: a
  // new key would leave every BLOB there unreadable.
  if (status == 0 && (op == 1 || op == 2) && Exists(base + ".mb")) status = kOlderVersion;
  if (status == 0) {
    const std::string indexPath = image.mKeyFields > 0 ? base + ".px" : std::string();
    if (op == 1) {
      status = PdxStore(db, image, password.c_str(), indexPath);
    } else if (op == 2) {
      // LoadForChange may have succeeded through another password of the session, so the given one
      // is checked by itself. A table that is not encrypted answers 0 and is not rewritten; a
      // password that does not match answers 21.
      if (image.mEncryption == 0 || PdxPasswordChecksum(db, password) != image.mEncryption)
        status = image.mEncryption == 0 ? 0 : kNoPasswordRights;
      else
        status = PdxStore(db, image, nullptr, indexPath);
    } else if (image.mVersion != kPdxWrittenVersion) {
      // The BLOB file of an older version is not rewritten with the table.
      for (const PdxColumn& c : image.mColumns)
        if (c.mType >= pxfMemoBLOb && c.mType <= pxfGraphic) status = kOlderVersion;
      if (status == 0) status = Rewrite(db, image, indexPath);
    }
  }
  SecureClear(&password);
  return status;
}
