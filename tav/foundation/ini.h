// Runtime foundation: initialization files. CTavProfile reads a file of
// [sections] and key = value lines, looks keys up without regard to case and
// rewrites single keys keeping every other line; CTavIniFile is TAV.INI.
//
// File syntax, line by line (lines as CTavFile::ReadLine delivers them):
//   ";" in the first column     a comment, kept as it is
//   blanks only                 ignored, not kept
//   "[" name "]" ...            a section header; blanks around the name are
//                               dropped, text after "]" is ignored
//   key "=" value               an entry; blanks around key and value are
//                               dropped; a value wrapped in one kind of quote
//                               loses the two quotes (blanks inside kept)
//   anything else               a syntax error: 0xA005
// A ";" after leading blanks, a header without "]", a line without "=" and an
// empty key are syntax errors. A key line before the first section header is
// kept as a line of the file but belongs to no section. Blanks are the units
// TavIsWSpace accepts.
//
// Locks: every parse holds 1 byte and every rewrite 2 bytes at offset
// 1000000 of the file (kTavIniLockOffset), waiting up to the lock time-out
// (0xA015). Other programs speak this protocol, so a rewrite happens in place
// under the lock. A writer re-checks the file under its lock (modification
// time in nanoseconds, size, inode) and parses it again when another writer
// changed it in between, so two writers never lose each other's keys.
//
// A profile belongs to one thread at a time; it holds no lock of its own.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/object.h"
#include "tav/foundation/ucstr.h"

class CTavFile;

inline constexpr TavConditionCode kTavErrIniCorrupt = 0xA005;  // initialization file has errors or is corrupted
inline constexpr TavConditionCode kTavErrNoTavIni = 0xB013;    // Cannot open TAV.INI file
inline constexpr int32_t kTavIniLockOffset = 1000000;
inline constexpr int32_t kTavIniReadLockBytes = 1;
inline constexpr int32_t kTavIniWriteLockBytes = 2;

// The platform whose sections apply: "Win32s" when the environment variable
// TAV_PLATFORM is exactly "Win32s", else "Linux". Read on every call. Never
// raises; the text is static.
const char* TavPlatformName();

// One stored line of the file.
class CTavIniLine : public CTavObject {
 public:
  CTavIniLine() = default;
  explicit CTavIniLine(const CTavUcStr& text) : mText(text) {}
  ~CTavIniLine() override;
  // A copy, owned by the caller.
  CTavIniLine* Clone() const override;

  CTavUcStr mText;
};

// One key = value entry; mLine is the number (from 1) of its stored line.
class CTavIniEntry : public CTavObject {
 public:
  CTavIniEntry() = default;
  CTavIniEntry(int32_t line, const CTavUcStr& key, const CTavUcStr& value)
      : mLine(line), mKey(key), mValue(value) {}
  ~CTavIniEntry() override;
  CTavIniEntry* Clone() const override;

  // Line numbers are 32-bit: a file is not limited to 32767 lines.
  int32_t mLine = 0;
  CTavUcStr mKey;
  CTavUcStr mValue;
};

// One section: the number of its header line, its entries in file order (only
// CTavIniEntry objects, owned) and its name.
class CTavIniSection : public CTavObject {
 public:
  CTavIniSection() = default;
  CTavIniSection(int32_t line, const CTavUcStr& name) : mLine(line), mName(name) {}
  ~CTavIniSection() override;
  // A copy with clones of every entry, owned by the caller.
  CTavIniSection* Clone() const override;

  CTavIniEntry* EntryAt(int32_t i) { return static_cast<CTavIniEntry*>(mEntries.At(i)); }

  int32_t mLine = 0;
  CTavList mEntries;
  CTavUcStr mName;
};

// What a writer knows of the file it last parsed or wrote: enough to tell,
// under its lock, that another program rewrote it since.
struct TavIniFileIdentity {
  bool mValid = false;
  // The identity was taken less than a second after the file's last write:
  // timestamps are coarse (a clock tick of milliseconds), so a rewrite of
  // the same size within that tick would look the same. Not trusted.
  bool mRecent = false;
  uint64_t mDevice = 0;
  uint64_t mInode = 0;
  int64_t mSize = 0;
  int64_t mWriteNs = 0;
};

class CTavProfile : public CTavObject {
 public:
  // The profile of the file `name`: ".INI" is appended unless the name's last
  // path component holds a "." followed by a character that is not a blank.
  // Nothing is read yet. A null name gives the name ".INI".
  explicit CTavProfile(const char* name);
  explicit CTavProfile(const CTavUcStr& name);
  // Deletes the sections and lines.
  ~CTavProfile() override;
  CTavProfile(const CTavProfile&) = delete;
  CTavProfile& operator=(const CTavProfile&) = delete;

  // Finds the file (TAV.INI through the trusted search, other files through
  // the library's file search), parses it when its last-write time changed
  // since the last parse or write, and makes the first section whose name
  // matches `section` (any case) current. Answers the section's entry count,
  // or -1 when there is no such section (or, for a file other than TAV.INI,
  // no such file). TAV.INI missing: 0xB013. Syntax error: 0xA005, and the
  // profile holds no sections until the file changes. Lock time-out: 0xA015;
  // OS errors: 0xB022. Raising answers -1 to a caller without a TRY level.
  // The narrow form converts through the active character set (null: 0xA00B)
  // and calls the CTavUcStr form through the virtual table.
  virtual int32_t SelectSection(const char* section);
  virtual int32_t SelectSection(const CTavUcStr& section);

  // SelectSection(section), then the value of the first entry of that section
  // whose key matches (any case) into *value (may be null). 1 found, 0 not.
  virtual int GetValue(const char* section, const char* key, CTavUcStr* value);
  virtual int GetValue(const CTavUcStr& section, const CTavUcStr& key, CTavUcStr* value);

  // Entry i (from 0, file order) of the current section into *key and
  // *value (either may be null), without looking at the file. 0 when i is
  // negative or past the end, or no section is current.
  virtual int GetEntry(int32_t i, CTavUcStr* key, CTavUcStr* value);

  // Sets `key` of `section` to `value`, adds it (and the section), or with an
  // empty value removes it (and the section with its only key), then
  // rewrites the file in place from the stored lines under the 2-byte lock.
  // A missing file is created, except TAV.INI (0xB013): one made in the
  // current directory would never be found, since TAV.INI is not searched
  // there. Answers 1 when the file was rewritten, 0 when nothing changed.
  // Refused with 0xA00B, before anything is touched: any CR or LF in the
  // three texts; a "]" in the section name; a "=" in the key, a key that is
  // empty or blank, or whose first non-blank character is ";" or "[".
  // A failure after the change began is raised with the model kept; the
  // next call parses the file again.
  virtual int SetValue(const char* section, const char* key, const char* value);
  virtual int SetValue(const CTavUcStr& section, const CTavUcStr& key, const CTavUcStr& value);

  // The file name as stored (with ".INI" appended when it was).
  const CTavUcStr& FileName() const { return mFileName; }

 protected:
  // The section a lookup or a change uses for the name `section`: its index,
  // or -1 when there is none; *createName (may be null) gets the name a
  // section created for it receives. The plain profile: the first section of
  // that name.
  virtual int32_t ChooseSection(const CTavUcStr& section, CTavUcStr* createName);
  // Index of the first section named `name` (any case), or -1.
  int32_t FindSection(const CTavUcStr& name);
  CTavIniSection* SectionAt(int32_t i) { return static_cast<CTavIniSection*>(mSections.At(i)); }
  // 1 for TAV.INI (the name "tav.ini" in any case).
  bool IsTavIni() const;
  // Runs the file search; 1 with *path set, or 0 when not found. For
  // TAV.INI a missing file raises 0xB013 when `mustExist`.
  int FindFile(CTavUcStr* path, bool mustExist);
  // Parses the file found at `path` when it changed (step 1-5 of a lookup);
  // answers 1 when the file was found, 0 when it was not (not TAV.INI).
  int Refresh();
  // Under the caller's write lock: parses again through `file` unless its
  // identity is known and unchanged.
  void RecheckLocked(CTavFile& file);
  // Replaces the file's contents by the stored lines (in place: truncate,
  // then each line and CR LF) and records the file's time and identity.
  void WriteLines(CTavFile& file);
  // Removes stored lines [from, to] and moves later line numbers down.
  void RemoveLines(int32_t from, int32_t to);
  // Forgets what is known of the file, so that the next call parses it again.
  void Invalidate();

 private:
  // Reads every line of `file` into a fresh model.
  void Parse(CTavFile& file);
  void Record(CTavFile& file);
  // Inserts `text` as line `number` and moves later line numbers up.
  void InsertLine(int32_t number, const CTavUcStr& text);
  int32_t AppendLine(const CTavUcStr& text);
  void ShiftLines(int32_t after, int32_t delta);
  // The change of SetValue on the model; true when something changed.
  bool Apply(const CTavUcStr& section, const CTavUcStr& key, const CTavUcStr& value);

 protected:
  CTavUcStr mFileName;
  int64_t mWriteTime = 0;  // file time (100 ns units) at the last parse or write; 0 before
  CTavList mSections;      // CTavIniSection, in file order
  CTavList mLines;         // CTavIniLine, numbered from 1
  int32_t mCurrent = -1;   // index of the current section, -1 none
  TavIniFileIdentity mIdentity;
};

// TAV.INI. A section named after the plain name, "." and TavPlatformName()
// replaces the plain section wherever it exists: SelectSection and GetValue
// use it (a key missing there is not looked for in the plain section), and
// SetValue changes it; a section SetValue creates gets the platform name.
class CTavIniFile : public CTavProfile {
 public:
  // The profile of "tav.ini".
  CTavIniFile();
  ~CTavIniFile() override;

  int32_t SelectSection(const char* section) override;
  int32_t SelectSection(const CTavUcStr& section) override;
  int GetValue(const char* section, const char* key, CTavUcStr* value) override;
  int GetValue(const CTavUcStr& section, const CTavUcStr& key, CTavUcStr* value) override;
  int GetEntry(int32_t i, CTavUcStr* key, CTavUcStr* value) override;
  int SetValue(const char* section, const char* key, const char* value) override;
  int SetValue(const CTavUcStr& section, const CTavUcStr& key, const CTavUcStr& value) override;

  // Lists `environment` in [ENVIRONMENTS] (value " ") unless it is listed,
  // and sets Driver = `driver` in its own section. 0 when the driver has no
  // section with keys, or when a write changed nothing; else 1. TAV.INI
  // missing: 0xB013. The environment's name may not be that of a section the
  // library owns (TAV, ENVIRONMENTS, Character Sets, Collations) nor the
  // driver's own: 0xA00B, since its section would be written into and
  // RemoveEnvironment would delete it. Other refusals as SetValue.
  int DefineEnvironment(const char* environment, const char* driver);
  int DefineEnvironment(const CTavUcStr& environment, const CTavUcStr& driver);

  // Removes the listing of `environment` from [ENVIRONMENTS] and then its
  // section with every line from its header through its last entry, under
  // the 2-byte lock. 0 when it was not listed, when its section has no
  // entries, or when the lock was not obtained; else 1. TAV.INI missing:
  // 0xB013.
  int RemoveEnvironment(const char* environment);
  int RemoveEnvironment(const CTavUcStr& environment);

 protected:
  // The platform section when it exists, else the plain one; a new section
  // gets the platform section's name.
  int32_t ChooseSection(const CTavUcStr& section, CTavUcStr* createName) override;
};
