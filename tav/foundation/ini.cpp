// Runtime foundation: initialization files (CTavProfile) and TAV.INI
// (CTavIniFile): parsing into stored lines, sections and entries, lookups,
// and rewrites in place under the byte-range lock protocol.
#include "tav/foundation/ini.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/file.h"
#include "tav/foundation/try.h"
#include "tav/foundation/wchar.h"

namespace {

// Parses initialization files into a line-by-line model, answers lookups from it and rewrites the
// file from the same model. Lookups go through SelectSection, whose Refresh finds the file and,
// when its write time changed or cannot be relied on, reads it again under the read lock. Writes
// lock first, compare the open file with the recorded identity, edit sections and lines in step,
// and write out each stored line. Line numbers, 1-based positions in mLines, tie sections and
// entries to their text, so each insertion or removal must shift them. CTavIniFile adds
// platform-specific section names and the two-part bookkeeping of environments.
constexpr int32_t kPathMax = 4096;

bool IsBlank(char16_t unit) { return TavIsWSpace(unit) != 0; }

// text[begin, end) without the blanks around it.
CTavUcStr Trimmed(const char16_t* text, int32_t begin, int32_t end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  CTavUcStr out;
  if (end > begin) out.Assign(text + begin, end - begin);
  return out;
}

// Narrow text of the active character set; null is a bad argument.
CTavUcStr FromNarrow(const char* text) {
  if (!text) TavRaise(kTavErrBadArguments);
  CTavUcStr out;
  // The null test is repeated for the case that TavRaise comes back; the answer is then empty
  // text.
  if (text && *text) out.Assign(text);
  return out;
}

bool SameName(const CTavUcStr& a, const CTavUcStr& b) { return a.CompareNoCase(b) == 0; }

// --- File identity. file.h gives the descriptor but no status query, so this
// is the one direct system call of the module. -----------------------------
TavIniFileIdentity IdentityOf(const CTavFile& file) {
  // Built from the open descriptor rather than the path, so it describes the very file being read
  // or written even if the name points elsewhere meanwhile. A closed file or a failed fstat leaves
  // mValid unset.
  TavIniFileIdentity id;
  struct stat st;
  int fd = file.Descriptor();
  if (fd < 0 || fstat(fd, &st) != 0) return id;
  id.mValid = true;
  id.mDevice = uint64_t(st.st_dev);
  id.mInode = uint64_t(st.st_ino);
  id.mSize = int64_t(st.st_size);
  id.mWriteNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
  int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // A write time less than one second old marks the record as doubtful: written at 10.0 s and
  // recorded at 10.4 s is recent, recorded at 11.5 s is not. A write time in the future gives a
  // negative difference and counts as recent too.
  id.mRecent = nowNs - id.mWriteNs < 1000000000;
  return id;
}

bool SameIdentity(const TavIniFileIdentity& a, const TavIniFileIdentity& b) {
  // Two invalid identities do not match, so a reset identity makes RecheckLocked read the file.
  // mRecent is left out because it describes the moment of recording, not the file.
  return a.mValid && b.mValid && a.mDevice == b.mDevice && a.mInode == b.mInode &&
         a.mSize == b.mSize && a.mWriteNs == b.mWriteNs;
}

// --- One line of the file. ---------------------------------------------------
enum class LineKind { kIgnored, kComment, kSection, kEntry, kError };

// What ParseLine makes of one line. mName is filled for sections and entries, mValue for entries;
// the stored text itself stays with the caller.
struct ParsedLine {
  LineKind mKind = LineKind::kIgnored;
  CTavUcStr mName;   // section name or key
  CTavUcStr mValue;  // entry value
};

// Classifies one line without touching the model. An empty or blank line is ignored, and a line
// that is neither comment, header nor key with "=" is an error, which Parse turns into a corrupt
// file. For example, "Name = 'a b '" gives the key "Name" and the value "a b " with its last blank
// kept by the quotes.
ParsedLine ParseLine(const CTavUcStr& line) {
  ParsedLine out;
  const char16_t* text = line.Text();
  int32_t n = line.Length();
  if (n == 0) return out;
  if (text[0] == u';') {
    out.mKind = LineKind::kComment;
    return out;
  }
  int32_t first = 0;
  while (first < n && IsBlank(text[first])) ++first;
  if (first == n) return out;
  if (text[first] == u';') {  // a comment must start in the first column
    out.mKind = LineKind::kError;
    return out;
  }
  if (text[first] == u'[') {
    int32_t close = first + 1;
    while (close < n && text[close] != u']') ++close;
    if (close == n) {
      out.mKind = LineKind::kError;
      return out;
    }
    // Only the text up to the first "]" counts and whatever follows it is dropped: "[ A ] x" names
    // the section "A".
    out.mKind = LineKind::kSection;
    out.mName = Trimmed(text, first + 1, close);
    return out;
  }
  int32_t equals = first;
  while (equals < n && text[equals] != u'=') ++equals;
  if (equals == n) {
    out.mKind = LineKind::kError;
    return out;
  }
  // The first "=" divides the line, so further ones belong to the value: "a=b=c" is key "a" with
  // value "b=c".
  out.mName = Trimmed(text, first, equals);
  if (out.mName.Length() == 0) {
    out.mKind = LineKind::kError;
    return out;
  }
  out.mKind = LineKind::kEntry;
  int32_t begin = equals + 1, end = n;
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  // A value opening with a quote character and ending with the same one
  // (blanks after it were dropped above) is the text between the two.
  if (end - begin >= 2 && (text[begin] == u'\'' || text[begin] == u'"') &&
      text[end - 1] == text[begin]) {
    // The length test above keeps a lone quote character as the value, while a pair of quotes with
    // nothing between them gives an empty value.
    ++begin;
    --end;
  }
  if (end > begin) out.mValue.Assign(text + begin, end - begin);
  return out;
}

CTavUcStr HeaderLine(const CTavUcStr& name) {
  CTavUcStr line(u"[");
  line.Append(name).Append(u"]");
  return line;
}

// The form in which new and changed entries are stored. Untouched entries keep the text they were
// read with, including their own spacing and quotes.
CTavUcStr EntryLine(const CTavUcStr& key, const CTavUcStr& value) {
  CTavUcStr line(key);
  line.Append(u" = ").Append(value);
  return line;
}

bool HasLineBreak(const CTavUcStr& s) { return s.Find(u'\r') >= 0 || s.Find(u'\n') >= 0; }

// Texts that would change the file's structure when written.
void CheckWritable(const CTavUcStr& section, const CTavUcStr& key, const CTavUcStr& value) {
  // Each of these would be read back as something else: key "a=b" with value "v" would be written
  // "a=b = v" and parsed as key "a", value "b = v"; section "x]y" would come back as "x".
  bool bad = HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
             section.Find(u']') >= 0 || key.Find(u'=') >= 0;
  const char16_t* k = key.Text();
  int32_t first = 0;
  while (first < key.Length() && IsBlank(k[first])) ++first;
  // An empty or blank key would parse as an error, and one starting with ";" or "[" as a comment,
  // an error or a header instead of an entry.
  if (first == key.Length() || k[first] == u';' || k[first] == u'[') bad = true;
  if (bad) TavRaise(kTavErrBadArguments);
}

// One line of `file`, 0 at its end.
int ReadLineOrEnd(CTavFile& file, CTavUcStr* line) {
  // The end of the file ends every parse; it leaves no trace in the run
  // when it was the run's first condition, so a later condition keeps its
  // own text.
  const bool clean = TavInTry() && TavTryCode() == 0;
  return TavTry([&] { return file.ReadLine(line); },
                [&](TavConditionCode code) {
                  if (code != kTavErrEof) TavRethrow(code);
                  if (clean) TavTryForgetHandled();
                  return 0;
                });
}

// Takes a range lock and gives it back on every path; closing the file would
// release it as well, but a lock held past the rewrite would stall readers.
class LockedRange {
 public:
  // Tag that selects the constructor for a range already locked. Locking it again through the same
  // file would wait for itself until the time-out, since a range the handle holds counts as held
  // by another.
  enum Adopt { kAdopt };
  LockedRange(CTavFile& file, int32_t length) : mFile(file), mLength(length) {
    mHeld = file.Lock(kTavIniLockOffset, length) == 1;
  }
  // Takes over a range the caller has locked already.
  LockedRange(CTavFile& file, int32_t length, Adopt) : mFile(file), mLength(length), mHeld(true) {}
  ~LockedRange() { Release(); }
  LockedRange(const LockedRange&) = delete;
  LockedRange& operator=(const LockedRange&) = delete;
  bool Held() const { return mHeld; }
  // Clears mHeld before unlocking, so an early Release followed by the destructor unlocks once.
  // Conditions from Unlock are swallowed because this also runs in the destructor, possibly while
  // another condition is on its way out.
  void Release() {
    if (!mHeld) return;
    mHeld = false;
    TavTry([&] { return mFile.Unlock(kTavIniLockOffset, mLength); }, [](TavConditionCode) { return 0; });
  }

 private:
  // Held by reference: the file must outlive the lock, so callers declare it first.
  CTavFile& mFile;
  int32_t mLength;
  bool mHeld;
};

}  // namespace

const char* TavPlatformName() {
  // Only the exact, case-sensitive value "Win32s" is accepted from the environment; unset or
  // anything else answers "Linux". The result becomes the suffix of section names in CTavIniFile.
  const char* value = std::getenv("TAV_PLATFORM");
  return value && std::strcmp(value, "Win32s") == 0 ? "Win32s" : "Linux";
}

// --- Element classes. ----------------------------------------------------------

CTavIniLine::~CTavIniLine() = default;
CTavIniLine* CTavIniLine::Clone() const { return new CTavIniLine(mText); }

CTavIniEntry::~CTavIniEntry() = default;
CTavIniEntry* CTavIniEntry::Clone() const { return new CTavIniEntry(mLine, mKey, mValue); }

CTavIniSection::~CTavIniSection() = default;

// Copies the section with clones of its entries. Line numbers are copied unchanged, so they refer
// to the lines of the profile the section came from. Each clone stays owned by the unique_ptr
// until the list has taken it, so a refused Append frees it.
CTavIniSection* CTavIniSection::Clone() const {
  std::unique_ptr<CTavIniSection> copy(new CTavIniSection(mLine, mName));
  CTavList& entries = const_cast<CTavList&>(mEntries);  // walking moves only the cursor
  for (int32_t i = 0, n = entries.Count(); i < n; ++i) {
    std::unique_ptr<CTavObject> entry(entries.At(i) ? entries.At(i)->Clone() : nullptr);
    if (copy->mEntries.Append(entry.get())) entry.release();
  }
  return copy.release();
}

// --- CTavProfile. ------------------------------------------------------------------

namespace {

// ".INI" unless the last path component has an extension.
CTavUcStr ProfileName(const CTavUcStr& name) {
  // Looks only behind the last "/", so a dot in a directory name does not count: "conf.d/db"
  // becomes "conf.d/db.INI". A dot that ends the name or is followed by a blank is no extension
  // either.
  CTavUcStr out(name);
  const char16_t* text = name.Text();
  int32_t n = name.Length();
  int32_t start = name.FindLast(u'/') + 1;
  bool extension = false;
  for (int32_t i = start; i + 1 < n; ++i)
    if (text[i] == u'.' && !IsBlank(text[i + 1])) extension = true;
  if (!extension) out.Append(u".INI");
  return out;
}

}  // namespace

CTavProfile::CTavProfile(const char* name) {
  CTavUcStr given;
  if (name && *name) given.Assign(name);
  mFileName = ProfileName(given);
}

CTavProfile::CTavProfile(const CTavUcStr& name) : mFileName(ProfileName(name)) {}

CTavProfile::~CTavProfile() = default;

// Compares the whole name, so a name with a directory in front, such as "x/tav.ini", is an
// ordinary profile and takes the ordinary search.
bool CTavProfile::IsTavIni() const { return mFileName.CompareNoCase(u"tav.ini") == 0; }

// Forgets when and as what the file was last seen, without dropping the sections. The zero time
// makes the next Refresh read the file, and the invalid identity makes the next RecheckLocked do
// so.
void CTavProfile::Invalidate() {
  mWriteTime = 0;
  mIdentity = TavIniFileIdentity();
}

// Answers 1 with the full path, or 0 when nothing is found. mustExist changes the outcome for
// TAV.INI alone, where a missing file then raises kTavErrNoTavIni; other profiles still answer 0
// and leave the choice to the caller.
int CTavProfile::FindFile(CTavUcStr* path, bool mustExist) {
  int found = TavTry(
      [&] {
        if (!IsTavIni()) return TavFindFile(mFileName, path);
        // TAV.INI is never taken from the current directory.
        int32_t need = mFileName.MbLength();
        // A name that cannot fit a path buffer together with its terminator counts as not found.
        if (need >= kPathMax) return 0;
        std::vector<char> name(size_t(need) + 1), out(kPathMax);
        mFileName.ToMb(name.data(), need + 1);
        if (!TavSearchFileTrusted(name.data(), out.data(), kPathMax)) return 0;
        path->Assign(out.data());
        return 1;
      },
      [&](TavConditionCode code) {
        if (code != kTavErrPathNotFound) TavRethrow(code);
        return 0;
      });
  if (!found && mustExist && IsTavIni()) TavRaise(kTavErrNoTavIni);
  return found;
}

// Notes the file's state as the one the model matches. It must run after the last read or write,
// while the file is still open, or the profile would take its own rewrite for somebody else's.
void CTavProfile::Record(CTavFile& file) {
  int64_t time = 0;
  if (file.LastWriteTime(&time)) mWriteTime = time;
  mIdentity = IdentityOf(file);
}

// Rebuilds the whole model from the file, which the caller must have open and locked. Blank lines
// are not stored; comments, headers and entries are, word for word, so WriteLines can reproduce
// them. Afterwards mCurrent is the last section read, not a caller's selection.
void CTavProfile::Parse(CTavFile& file) {
  mSections.Clear();
  mLines.Clear();
  mCurrent = -1;
  // Reset before reading, so that a parse that stops halfway leaves no identity that could match
  // the file. Record sets it at the end.
  mIdentity = TavIniFileIdentity();
  CTavUcStr text;
  while (ReadLineOrEnd(file, &text)) {
    ParsedLine line = ParseLine(text);
    switch (line.mKind) {
      case LineKind::kIgnored:
        break;
      case LineKind::kComment:
        AppendLine(text);
        break;
      case LineKind::kSection: {
        AppendLine(CTavUcStr(u" "));
        int32_t number = AppendLine(text);
        std::unique_ptr<CTavIniSection> section(new CTavIniSection(number, line.mName));
        if (mSections.Append(section.get())) section.release();
        // While parsing, mCurrent is the index of the section that receives the entries; it starts
        // at -1 for the lines before the first header.
        ++mCurrent;
        break;
      }
      case LineKind::kEntry: {
        int32_t number = AppendLine(text);
        // A key before the first header has no section; its line is kept.
        if (mCurrent < 0) break;
        std::unique_ptr<CTavIniEntry> entry(new CTavIniEntry(number, line.mName, line.mValue));
        if (SectionAt(mCurrent)->mEntries.Append(entry.get())) entry.release();
        break;
      }
      case LineKind::kError:
        mSections.Clear();
        mLines.Clear();
        mCurrent = -1;
        TavRaise(kTavErrIniCorrupt);
        return;
    }
  }
  Record(file);
}

// Brings the model up to date for a lookup. Answers 0 when the file is not found and 1 when the
// model can be used, which includes the case that the write time could not be read and the loaded
// model is kept.
int CTavProfile::Refresh() {
  CTavUcStr path;
  if (!FindFile(&path, true)) return 0;
  int64_t time = 0;
  bool known = TavTry([&] { return TavFileWriteTime(path, &time); },
                      [](TavConditionCode code) {
                        if (code == kTavErrNoMemory) TavRethrow(code);
                        return 0;
                      }) == 1;
  // A time recorded within a second of the file's last write may hide a
  // rewrite in the same timestamp tick: such a model is read again.
  if (!known || (time == mWriteTime && !(mIdentity.mValid && mIdentity.mRecent))) return 1;
  // Set ahead of the parse because a syntax error leaves Parse before it reaches Record. Without
  // it, a corrupt file would be parsed, and raise, again on every lookup.
  mWriteTime = time;
  CTavFile file;
  file.Open(path, kTavFileRead);
  // Kept on a syntax error: the profile then holds no sections until the
  // file changes. Any other failure forgets the time, so the next call
  // parses again instead of keeping half a model.
  TavTry(
      [&] {
        // Read and write locks start at the same offset and therefore overlap, so a lookup cannot
        // read a file between its truncation and the end of its rewrite. The lock goes when this
        // scope ends, on a raise as well.
        LockedRange lock(file, kTavIniReadLockBytes);
        Parse(file);
        return 1;
      },
      [&](TavConditionCode code) {
        if (code != kTavErrIniCorrupt) Invalidate();
        return TavRethrow(code);
      });
  return 1;
}

// Ignores case and answers the first match, so of two sections with the same name only the earlier
// one is seen. -1 when there is none.
int32_t CTavProfile::FindSection(const CTavUcStr& name) {
  for (int32_t i = 0, n = mSections.Count(); i < n; ++i)
    if (SameName(SectionAt(i)->mName, name)) return i;
  return -1;
}

// Decides which stored section a requested name means and, through createName, what a new one
// would be called. Here both are the name itself; CTavIniFile decides differently.
int32_t CTavProfile::ChooseSection(const CTavUcStr& section, CTavUcStr* createName) {
  if (createName) *createName = section;
  return FindSection(section);
}

int32_t CTavProfile::SelectSection(const char* section) {
  // The comma expression supplies the answer for the case that TavRethrow returns: -1 here, as 0
  // would mean a section without entries. The other wrappers of this kind use it with 0.
  return TavTry([&] { return SelectSection(FromNarrow(section)); },
                [](TavConditionCode code) { return TavRethrow(code), int32_t(-1); });
}

int32_t CTavProfile::SelectSection(const CTavUcStr& section) {
  return TavTry(
      [&] {
        if (!Refresh()) {
          mCurrent = -1;
          return int32_t(-1);
        }
        int32_t index = ChooseSection(section, nullptr);
        // An unknown section selects the index just past the last one, which GetEntry refuses, so
        // entries of an earlier selection cannot be taken for those of this one.
        mCurrent = index >= 0 ? index : mSections.Count();
        return index >= 0 ? SectionAt(index)->mEntries.Count() : int32_t(-1);
      },
      [](TavConditionCode code) { return TavRethrow(code), int32_t(-1); });
}

int CTavProfile::GetValue(const char* section, const char* key, CTavUcStr* value) {
  return TavTry([&] { return GetValue(FromNarrow(section), FromNarrow(key), value); },
                [](TavConditionCode code) { return TavRethrow(code), 0; });
}

int CTavProfile::GetValue(const CTavUcStr& section, const CTavUcStr& key, CTavUcStr* value) {
  return TavTry(
      [&] {
        // Covers both -1 for an unknown section and 0 for one without entries. The call also
        // refreshes the model and sets mCurrent, which the next line relies on.
        if (SelectSection(section) < 1) return 0;
        CTavIniSection* s = SectionAt(mCurrent);
        for (int32_t i = 0, n = s->mEntries.Count(); i < n; ++i) {
          CTavIniEntry* entry = s->EntryAt(i);
          if (SameName(entry->mKey, key)) {
            // The first entry with the key wins. A null value merely asks whether the key exists,
            // and without a match *value is left as it was.
            if (value) *value = entry->mValue;
            return 1;
          }
        }
        return 0;
      },
      [](TavConditionCode code) { return TavRethrow(code), 0; });
}

// Reads entry i, counted from 0, of the section selected last. It does not refresh, so a loop up
// to the count from SelectSection walks one unchanged model, as long as no other lookup or write
// on this profile comes in between.
int CTavProfile::GetEntry(int32_t i, CTavUcStr* key, CTavUcStr* value) {
  if (i < 0 || mCurrent < 0 || mCurrent >= mSections.Count()) return 0;
  CTavIniSection* section = SectionAt(mCurrent);
  if (i >= section->mEntries.Count()) return 0;
  CTavIniEntry* entry = section->EntryAt(i);
  if (key) *key = entry->mKey;
  if (value) *value = entry->mValue;
  return 1;
}

// Answers the number of the line just added: as numbers start at 1, that is the new count. The
// text of line k is therefore at index k - 1 in mLines.
int32_t CTavProfile::AppendLine(const CTavUcStr& text) {
  std::unique_ptr<CTavIniLine> line(new CTavIniLine(text));
  if (!mLines.Append(line.get())) return mLines.Count();
  line.release();
  return mLines.Count();
}

// Moves the line numbers of sections and entries lying behind `after`, following a change already
// made to mLines. Both kinds must move together, or later edits would hit the wrong lines.
void CTavProfile::ShiftLines(int32_t after, int32_t delta) {
  for (int32_t i = 0, n = mSections.Count(); i < n; ++i) {
    CTavIniSection* section = SectionAt(i);
    if (section->mLine > after) section->mLine += delta;
    for (int32_t j = 0, m = section->mEntries.Count(); j < m; ++j) {
      CTavIniEntry* entry = section->EntryAt(j);
      if (entry->mLine > after) entry->mLine += delta;
    }
  }
}

void CTavProfile::InsertLine(int32_t number, const CTavUcStr& text) {
  // CTavList inserts only at its ends: move the lines from `number` on to a
  // side list, append the new line, and move them back.
  CTavList tail;
  while (mLines.Count() >= number) {
    std::unique_ptr<CTavObject> moved(mLines.At(number - 1));
    mLines.DetachAt(number - 1);
    if (tail.Append(moved.get())) moved.release();
  }
  AppendLine(text);
  while (CTavObject* moved = tail.First()) {
    tail.DetachFirst();
    std::unique_ptr<CTavObject> hold(moved);
    if (mLines.Append(hold.get())) hold.release();
  }
  // Everything from `number` on moves down by one. The entry for the new line must join the model
  // only after this call, or it would be shifted as well.
  ShiftLines(number - 1, 1);
}

void CTavProfile::RemoveLines(int32_t from, int32_t to) {
  for (int32_t k = to; k >= from; --k) mLines.RemoveAt(k - 1);
  ShiftLines(to, -(to - from + 1));
}

// Changes the model only; the caller writes the file when the answer is true. An empty value means
// removal, and false means there was nothing to remove. A key occurring several times has every
// occurrence changed or removed.
bool CTavProfile::Apply(const CTavUcStr& sectionName, const CTavUcStr& key, const CTavUcStr& value) {
  CTavUcStr createName;
  int32_t index = ChooseSection(sectionName, &createName);
  bool empty = value.Length() == 0;
  if (index < 0) {
    if (empty) return false;
    AppendLine(CTavUcStr(u" "));
    int32_t header = AppendLine(HeaderLine(createName));
    int32_t line = AppendLine(EntryLine(key, value));
    std::unique_ptr<CTavIniSection> section(new CTavIniSection(header, createName));
    std::unique_ptr<CTavIniEntry> entry(new CTavIniEntry(line, key, value));
    if (section->mEntries.Append(entry.get())) entry.release();
    if (mSections.Append(section.get())) section.release();
    mCurrent = mSections.Count() - 1;
    return true;
  }
  mCurrent = index;
  CTavIniSection* section = SectionAt(index);
  bool found = false;
  for (int32_t i = 0; i < section->mEntries.Count();) {
    CTavIniEntry* entry = section->EntryAt(i);
    if (!SameName(entry->mKey, key)) {
      ++i;
      continue;
    }
    found = true;
    if (!empty) {
      entry->mValue = value;
      // Replaces the line in place, so no numbers shift, and keeps the key as the file spells it
      // rather than as the caller does.
      std::unique_ptr<CTavIniLine> line(new CTavIniLine(EntryLine(entry->mKey, value)));
      if (mLines.ReplaceAt(entry->mLine - 1, line.get())) line.release();
      ++i;
    } else if (section->mEntries.Count() > 1) {
      // Copied first because RemoveAt takes the entry out of the model. i is not advanced, as the
      // next entry now stands at the same index. Of two equal keys, the second may thus become the
      // only entry and take the branch below.
      int32_t line = entry->mLine;
      section->mEntries.RemoveAt(i);
      RemoveLines(line, line);
    } else {
      // The section's only key: the header goes too (the blank line in front
      // of it stays), with every line between header and entry.
      int32_t from = section->mLine, to = entry->mLine;
      // The section leaves the model before the line shift; both line numbers were copied while
      // section and entry still existed. The loop must end here, because its section is gone.
      mSections.RemoveAt(index);
      RemoveLines(from, to);
      mCurrent = 0;
      break;
    }
  }
  if (found) return true;
  if (empty) return false;
  // A new key goes directly behind the section's last entry, or behind the header if it has none,
  // so comments following the last entry stay below it. This keeps entries in ascending line
  // order, which the removal of a whole section relies on.
  int32_t last = section->mLine;
  int32_t count = section->mEntries.Count();
  if (count > 0) last = section->EntryAt(count - 1)->mLine;
  InsertLine(last + 1, EntryLine(key, value));
  std::unique_ptr<CTavIniEntry> entry(new CTavIniEntry(last + 1, key, value));
  if (section->mEntries.Append(entry.get())) entry.release();
  return true;
}

void CTavProfile::RecheckLocked(CTavFile& file) {
  TavIniFileIdentity now = IdentityOf(file);
  // Only a model known to match this very file may be edited as it stands; otherwise WriteLines
  // would put old contents over another writer's changes.
  if (SameIdentity(now, mIdentity) && !mIdentity.mRecent) return;
  // Another writer may have changed the file since this profile read it, or
  // a same-size rewrite may hide in one timestamp tick: read it again. The
  // caller's 2-byte lock already keeps every other reader and writer out.
  if (file.Size() == 0) {
    // An empty file, such as one SetValue has just created, means an empty model: whatever was
    // loaded before must not be written into it.
    mSections.Clear();
    mLines.Clear();
    mCurrent = -1;
    Record(file);
    return;
  }
  Parse(file);
}

void CTavProfile::WriteLines(CTavFile& file) {
  // The file is emptied and written anew from mLines, so the caller must hold the write lock and
  // have the complete model loaded.
  file.Truncate(0);
  for (int32_t i = 0, n = mLines.Count(); i < n; ++i) {
    CTavIniLine* line = static_cast<CTavIniLine*>(mLines.At(i));
    file.WriteLine(line->mText);
  }
  // A rewrite normally counts as recent at this point, so the next lookup still reads the file
  // once more; after a second without changes the model is kept.
  Record(file);
}

int CTavProfile::SetValue(const char* section, const char* key, const char* value) {
  return TavTry([&] { return SetValue(FromNarrow(section), FromNarrow(key), FromNarrow(value)); },
                [](TavConditionCode code) { return TavRethrow(code), 0; });
}

int CTavProfile::SetValue(const CTavUcStr& section, const CTavUcStr& key, const CTavUcStr& value) {
  return TavTry(
      [&] {
        // Checked before the file is searched or created, so bad arguments leave nothing behind on
        // disk.
        CheckWritable(section, key, value);
        CTavUcStr path;
        CTavFile file;
        if (FindFile(&path, false)) {
          file.Open(path, kTavFileReadWrite);
        } else {
          // A TAV.INI made here would stay invisible: the trusted search
          // never looks in the current directory.
          if (IsTavIni()) TavRaise(kTavErrNoTavIni);
          file.Open(mFileName, kTavFileReadWrite | kTavFileCreate);
          // The model may come from a file that no longer exists; forgetting its identity makes
          // RecheckLocked start from the new one.
          Invalidate();
        }
        int changed = TavTry(
            [&] {
              LockedRange lock(file, kTavIniWriteLockBytes);
              // The order matters: lock, compare, edit, write. Comparing before the lock would
              // leave a gap in which another writer could change the file unnoticed.
              RecheckLocked(file);
              if (!Apply(section, key, value)) return 0;
              WriteLines(file);
              return 1;
            },
            [&](TavConditionCode code) {
              // The model may already hold an edit that did not reach the file, so it must be read
              // again before anyone uses it.
              Invalidate();
              return TavRethrow(code);
            });
        file.Close();
        return changed;
      },
      [](TavConditionCode code) { return TavRethrow(code), 0; });
}

// --- CTavIniFile. --------------------------------------------------------------------

CTavIniFile::CTavIniFile() : CTavProfile("tav.ini") {}
CTavIniFile::~CTavIniFile() = default;

// Prefers the section for the running platform: "db" looks for "db.Linux" first and then for "db".
// createName is the platform form in either case, so a section created from it applies to this
// platform alone.
int32_t CTavIniFile::ChooseSection(const CTavUcStr& section, CTavUcStr* createName) {
  CTavUcStr platform(section);
  platform.Append(u".").Append(TavPlatformName());
  if (createName) *createName = platform;
  int32_t index = FindSection(platform);
  return index >= 0 ? index : FindSection(section);
}

int32_t CTavIniFile::SelectSection(const char* section) { return CTavProfile::SelectSection(section); }
int32_t CTavIniFile::SelectSection(const CTavUcStr& section) { return CTavProfile::SelectSection(section); }
int CTavIniFile::GetValue(const char* section, const char* key, CTavUcStr* value) {
  return CTavProfile::GetValue(section, key, value);
}
int CTavIniFile::GetValue(const CTavUcStr& section, const CTavUcStr& key, CTavUcStr* value) {
  return CTavProfile::GetValue(section, key, value);
}
int CTavIniFile::GetEntry(int32_t i, CTavUcStr* key, CTavUcStr* value) {
  return CTavProfile::GetEntry(i, key, value);
}
int CTavIniFile::SetValue(const char* section, const char* key, const char* value) {
  return CTavProfile::SetValue(section, key, value);
}
int CTavIniFile::SetValue(const CTavUcStr& section, const CTavUcStr& key, const CTavUcStr& value) {
  return CTavProfile::SetValue(section, key, value);
}

int CTavIniFile::DefineEnvironment(const char* environment, const char* driver) {
  return TavTry([&] { return DefineEnvironment(FromNarrow(environment), FromNarrow(driver)); },
                [](TavConditionCode code) { return TavRethrow(code), 0; });
}

int CTavIniFile::DefineEnvironment(const CTavUcStr& environment, const CTavUcStr& driver) {
  return TavTry(
      [&] {
        CTavUcStr path;
        // Called for its raise: a missing TAV.INI is reported before the arguments are looked at.
        FindFile(&path, true);
        static const char16_t* const kOwned[] = {u"TAV", u"ENVIRONMENTS", u"Character Sets", u"Collations"};
        // These names are refused whatever their case, since an environment section of that name
        // would mix its Driver key into a section that serves another purpose.
        for (const char16_t* owned : kOwned)
          if (environment.CompareNoCase(owned) == 0) TavRaise(kTavErrBadArguments);
        if (SameName(environment, driver)) TavRaise(kTavErrBadArguments);
        // Both writes below are checked in advance, with the environment once as section name and
        // once as key. A name valid as one but not the other, such as "a=b", would otherwise raise
        // after the first write had been made.
        CheckWritable(environment, u"Driver", driver);
        CheckWritable(u"ENVIRONMENTS", environment, u" ");
        // The driver must have a section of its own with at least one entry; otherwise nothing is
        // written and the answer is 0.
        if (SelectSection(driver) < 1) return 0;
        // The value is one blank because an empty one would mean removal. When read back it is
        // trimmed to nothing, but the key exists and GetValue answers 1, which keeps a second
        // definition from writing the list again.
        if (!GetValue(u"ENVIRONMENTS", environment, nullptr) &&
            SetValue(u"ENVIRONMENTS", environment, u" ") != 1)
          return 0;
        return SetValue(environment, u"Driver", driver) == 1 ? 1 : 0;
      },
      [](TavConditionCode code) { return TavRethrow(code), 0; });
}

int CTavIniFile::RemoveEnvironment(const char* environment) {
  return TavTry([&] { return RemoveEnvironment(FromNarrow(environment)); },
                [](TavConditionCode code) { return TavRethrow(code), 0; });
}

int CTavIniFile::RemoveEnvironment(const CTavUcStr& environment) {
  return TavTry(
      [&] {
        CTavUcStr path;
        FindFile(&path, true);
        // Takes the environment off the list first; a name that is not listed answers 0 and its
        // section is left alone. If it was the last one listed, the list's header goes with it.
        if (SetValue(u"ENVIRONMENTS", environment, u"") != 1) return 0;
        if (SelectSection(environment) < 1) return 0;
        if (!FindFile(&path, true)) return 0;
        CTavFile file;
        file.Open(path, kTavFileReadWrite);
        // Locked in a TRY of its own so that a lock that cannot be had, for instance after the
        // time-out, answers 0 instead of raising; only lack of memory is passed on.
        int held = TavTry([&] { return file.Lock(kTavIniLockOffset, kTavIniWriteLockBytes); },
                          [](TavConditionCode code) {
                            if (code == kTavErrNoMemory) TavRethrow(code);
                            return 0;
                          });
        if (held != 1) return 0;
        int removed = TavTry(
            [&] {
              LockedRange lock(file, kTavIniWriteLockBytes, LockedRange::kAdopt);
              RecheckLocked(file);
              // Looked up again because RecheckLocked may have rebuilt the sections, which makes
              // an index found before the lock worthless.
              int32_t index = ChooseSection(environment, nullptr);
              if (index < 0) return 0;
              CTavIniSection* section = SectionAt(index);
              int32_t count = section->mEntries.Count();
              if (count < 1) return 0;
              // Header to last entry, comments between them included; comments after the last
              // entry stay in the file. The numbers are copied before RemoveAt, which takes the
              // section and its entries away.
              int32_t from = section->mLine, to = section->EntryAt(count - 1)->mLine;
              mSections.RemoveAt(index);
              RemoveLines(from, to);
              mCurrent = 0;
              WriteLines(file);
              return 1;
            },
            [&](TavConditionCode code) {
              Invalidate();
              return TavRethrow(code);
            });
        // The next lookup reads the file again.
        mWriteTime = 0;
        file.Close();
        return removed;
      },
      [](TavConditionCode code) { return TavRethrow(code), 0; });
}
