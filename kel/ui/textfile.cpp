// KEL commands: the text file of statement files and text exports. Every
// library call runs inside a client frame, so a condition becomes error
// records of the system object and the operation answers 0.
#include "kel/ui/textfile.h"

#include <cstring>

#include "kel/core/dbframe.h"
#include "kel/core/dbrow.h"
#include "kel/core/host.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/try.h"

namespace {

// Messages of this file's error records (group 36).
constexpr int kGroup = 36;

// The next line of `file`: 1 with a line, 0 at the end of the file, -1
// when the read answered failure without raising. The end is no failure
// of the read: it leaves no trace in the run when it was the run's first
// condition.
int ReadLineOrEnd(CTavFile& file, CTavUcStr* line) {
  const bool clean = TavInTry() && TavTryCode() == 0;
  return TavTry([&] { return file.ReadLine(line) == 1 ? 1 : -1; },
                [&](TavConditionCode code) {
                  if (code != kTavErrEof) return TavRethrow(code);
                  if (clean) TavTryForgetHandled();
                  return 0;
                });
}

// The text without its leading and trailing blanks, in place.
void TrimBlanks(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
  size_t lead = 0;
  while (lead < n && text[lead] == ' ') ++lead;
  if (lead > 0) std::memmove(text, text + lead, n - lead + 1);
}

// Cuts narrow text of the active set to at most `width` bytes of whole
// characters (a double-byte character or an escape is never split).
// Answers the bytes kept.
int32_t CutToWidth(char* text, int32_t width) {
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  if (n <= width) return n;
  CTavUcStr units;
  units.Assign(text, TavActiveCharSet());
  // ToMb writes whole characters while they fit into `width` bytes.
  const int32_t kept = units.ToMb(text, width, TavActiveCharSet());
  text[kept] = 0;
  return kept;
}

}  // namespace

CKelTextFile::~CKelTextFile() { Reset(); }

int CKelTextFile::Reset() {
  mMode = kClosed;
  if (mFile.IsOpen()) KelInClientFrame(this, nullptr, [&] { mFile.Close(); });
  return 1;
}

int CKelTextFile::Exists(const char* name, int search) {
  if (!name) return PostError(1, 1, nullptr), 0;
  int found = 0;
  const bool finished = KelInClientFrame(this, nullptr, [&] {
    CTavUcStr given;
    KelHostToUc(name, &given);
    if (search == 1) {
      found = TavFindFile(given, &mText);
    } else {
      mText = given;
      found = TavFileExists(mText);
    }
  });
  return finished && found == 1 ? 1 : 0;
}

int CKelTextFile::Open(const char* name, int32_t mode) {
  Reset();
  if (!name) return PostError(1, 1, nullptr), 0;
  if (mode != kStatements && mode != kCdf && mode != kSdf) return 0;
  bool missing = false;
  int opened = 0;
  const bool finished = KelInClientFrame(this, nullptr, [&] {
    CTavUcStr given;
    KelHostToUc(name, &given);
    if (mode == kStatements) {
      if (TavFindFile(given, &mText) != 1) {
        missing = true;
        return;
      }
      opened = mFile.Open(mText, kTavFileRead);
    } else {
      mText = given;
      opened = mFile.Open(mText, kTavFileReadWrite | kTavFileCreate);
    }
  });
  if (missing) return PostError(3, 401, Message(kGroup, 1)), 0;
  if (!finished || opened != 1) {
    PostError(3, 402, Message(kGroup, 2));
    Reset();
    return 0;
  }
  mMode = mode;
  return 1;
}

int CKelTextFile::ReadStatement(int32_t* kind, char** text) {
  if (text) *text = nullptr;
  if (mMode != kStatements || !kind || !text) return 0;
  bool reading = false;
  int got = 1;
  const bool finished = KelInClientFrame(this, nullptr, [&] {
    mText.Empty();
    CTavUcStr line;
    for (;;) {
      reading = true;
      got = ReadLineOrEnd(mFile, &line);
      if (got != 1) return;
      reading = false;
      const int32_t n = line.Length();
      if (n == 0) continue;
      // The last character that is not a blank, searching down to
      // position 0: a line of blanks only stops there.
      const char16_t* units = line.Text();
      int32_t last = n - 1;
      while (last > 0 && units[last] == u' ') --last;
      const bool continued = units[last] == u'&';
      if (continued) line.SetAt(last, u' ');
      mText.Append(line);
      if (!continued) return;
    }
  });
  if (!finished || got < 0) {
    if (reading) PostError(3, 403, Message(kGroup, 3));
    mText.Empty();
    return 0;
  }
  if (got == 0) {
    // The item begun before the end, if any, is dropped.
    mText.Empty();
    return 1;
  }
  const char16_t first = mText.Text()[0];
  *kind = first == u';' ? 0 : first == u'$' ? 1 : 2;
  if (*kind != 2) mText.SetAt(0, u' ');

  int32_t bytes = 0;
  if (!KelInClientFrame(this, nullptr, [&] { bytes = mText.MbLength(TavActiveCharSet()); }) || bytes < 0) return 0;
  char* block = KelTextAlloc(static_cast<size_t>(bytes) + 1);
  if (!block) return PostError(2, 2, nullptr), 0;
  int32_t written = -1;
  if (!KelInClientFrame(this, nullptr, [&] { written = mText.ToMb(block, bytes + 1, TavActiveCharSet()); }) ||
      written != bytes) {
    KelTextFree(block);
    return PostError(2, 1, nullptr), 0;
  }
  *text = block;
  return 1;
}

bool CKelTextFile::BuildLine(CKelDbRow* row) {
  mText.Empty();
  const bool sdf = mMode == kSdf;
  for (int32_t i = 0; i < row->ColumnCount(); ++i) {
    // A column that exists but cannot be read fails the line: a shorter
    // line would shift every field after it.
    if (row->GetText(i, mValue, kValueBufferSize, 0) != 1) return false;
    const bool character = row->IsCharacter(i) == 1;
    if (!character) TrimBlanks(mValue);
    int32_t pad = 0;
    if (sdf) {
      int32_t width = row->DisplayWidth(i);
      if (width <= 0) width = 20;
      int32_t kept = 0;
      if (!KelInClientFrame(this, nullptr, [&] { kept = CutToWidth(mValue, width); })) return false;
      pad = width - kept + (i > 0 ? 1 : 0);
    }
    const bool appended = KelInClientFrame(this, nullptr, [&] {
      if (!sdf && i > 0) mText.Append(u',');
      for (int32_t b = 0; b < pad; ++b) mText.Append(u' ');
      if (character) mText.Append(u'"');
      mText.Append(mValue, TavActiveCharSet());
      if (character) mText.Append(u'"');
    });
    if (!appended) return false;
  }
  return true;
}

int CKelTextFile::WriteRow(CKelDbRow* row) {
  if ((mMode != kCdf && mMode != kSdf) || !row) return 0;
  if (!BuildLine(row)) return 0;
  int written = 0;
  if (!KelInClientFrame(this, nullptr, [&] { written = mFile.WriteLine(mText); }) || written != 1)
    return PostError(3, 404, Message(kGroup, 4)), 0;
  return 1;
}
