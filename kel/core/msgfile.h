// KEL core: the message file kelloc.xmx. Every user-visible text of the
// module is a (group, number) of it; texts come out converted to the
// active character set through one shared buffer, which each lookup
// overwrites.
#pragma once

#include "kel/core/object.h"

class CTavMsgFile;
class CTavUcStr;

// The longest text a lookup hands out, in bytes (without the zero).
inline constexpr int kKelMessageMax = 1023;

class CKelMsgFile : public CKelObject {
 public:
  // Creates the reader and the text string (left null when that fails;
  // Init tries again).
  explicit CKelMsgFile(CKelCSys* sys);
  // Destroys the string, closes and destroys the reader.
  ~CKelMsgFile() override;

  // Finds kelloc.xmx by the library's file search and opens it: 1; else
  // prints "\nCan't find kelloc.xmx\n" through the host and answers 0.
  int Init() override;
  int isA() const override { return kKelMsgFile; }
  int IsKindOf(int id) const override { return id == kKelMsgFile || CKelObject::IsKindOf(id); }
  // Prints nothing.
  void Dump() override {}

  // Closes the reader (the object stays).
  int Close();
  // The text of (group, number) in the shared buffer, cut at a character
  // boundary to at most kKelMessageMax bytes; empty when the file or the
  // message is missing.
  const char* GetText(int group, int number);
  // The full name the last Init searched for (until the next lookup).
  const char* FileName() const { return mText; }

 private:
  CTavMsgFile* mFile = nullptr;
  char mText[kKelMessageMax + 1] = {};
  CTavUcStr* mUcText = nullptr;
};
