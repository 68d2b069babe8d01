// KEL commands: CKelTextFile, the module's one reader and writer of plain
// text files. It reads statement files item by item (the SQL editor's file
// run) and writes the rows of a text export, one line per row, in the CDF
// (comma-delimited) or SDF (fixed-width) layout. Used as a local of the
// operation that needs it, never shared.
//
// Statement file: lines read through the active character set; an item is
// one logical line. A line whose last non-blank character is "&" goes on
// in the next line (the "&" becomes a blank; no other separator); an empty
// line is skipped; an item beginning with ";" is a comment (kind 0), with
// "$" a text to show (kind 1), that character becoming a blank; anything
// else is a statement (kind 2), kept as it is. An item still continued at
// the end of the file is dropped.
//
// Export line: one field per column of the row, each value's text as
// CKelDbRow::GetText gives it (at most 1023 bytes, whole characters); a
// value of a type other than character also loses its leading blanks.
// CDF: fields separated by ","; SDF: each field right-aligned in the
// column's display width (20 when it is 0; a longer text is cut to the
// width at a character boundary of the active set) and separated by one
// blank. Character values stand between double quotes (outside the SDF
// width), a double quote inside them as it is: CDF does not double it.
// Lines end in CR LF.
//
// Every operation answers 1 or 0 and never raises: conditions of the
// library become error records of the system object.
#pragma once

#include <cstdint>

#include "kel/core/object.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ucstr.h"

class CKelDbRow;

class CKelTextFile : public CKelObject {
 public:
  // The modes of an open file.
  static constexpr int32_t kClosed = 0;
  static constexpr int32_t kStatements = 2;
  static constexpr int32_t kCdf = 3;
  static constexpr int32_t kSdf = 4;
  // Bytes of the value buffer: a value text and its NUL.
  static constexpr int kValueBufferSize = 1024;

  explicit CKelTextFile(CKelCSys* sys) : CKelObject(sys) {}
  // Closes the file.
  ~CKelTextFile() override;

  // Slot 1: Reset.
  int Init() override { return Reset(); }
  int isA() const override { return kKelTextFile; }
  int IsKindOf(int id) const override { return id == kKelTextFile ? 1 : 0; }
  void Dump() override {}

  // Closes the file (when open); mode 0. 1.
  int Reset();
  int Close() { return Reset(); }

  // 1 when the file is there, else 0. With `search` 1 the name is looked
  // up along the library's file search and the full name found is kept;
  // otherwise the name is kept as given and tested. Host text (the active
  // character set).
  int Exists(const char* name, int search);
  // Closes what was open, then opens `name` in `mode`: 2 a statement file
  // found by the library's file search (read only, shared; 3/401 when it
  // is not found), 3 or 4 an export file created anew under the name as
  // given (an existing one is overwritten). 3/402 when it cannot be
  // opened; 0 for another mode (nothing opened). 1 when open.
  int Open(const char* name, int32_t mode);
  // Mode 2 only. The next item: 1 with its kind and text (a new block of
  // host text memory, the active character set, that the caller frees
  // with KelTextFree); 1 with a null text at the end of the file (the end
  // leaves no record); 0 with a null text on failure (3/403 when a line
  // cannot be read, 2/2, 2/1).
  int ReadStatement(int32_t* kind, char** text);
  // Modes 3 and 4 only. The row's line written: 1; 0 for another mode, a
  // null row, a value that cannot be read, or 3/404 when the line cannot
  // be written.
  int WriteRow(CKelDbRow* row);

  int32_t Mode() const { return mMode; }
  // The name after Open or Exists, the item being read, the line written.
  const CTavUcStr& Text() const { return mText; }

 private:
  // The line of one row into mText; false when a value cannot be read.
  bool BuildLine(CKelDbRow* row);

  CTavUcStr mText;
  CTavFile mFile;
  int32_t mMode = kClosed;
  char mValue[kValueBufferSize] = {};
};
