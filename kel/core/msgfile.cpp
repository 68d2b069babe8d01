// KEL core: the message file reader of the module.
#include "kel/core/msgfile.h"

#include <cstring>

#include "kel/core/host.h"
#include "tav/foundation/file.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace {
constexpr const char* kFileName = "kelloc.xmx";
}  // namespace

CKelMsgFile::CKelMsgFile(CKelCSys* sys) : CKelObject(sys) {
  TavTry(
      [&] {
        mFile = new CTavMsgFile;
        mUcText = new CTavUcStr;
        return 1;
      },
      [](TavConditionCode) { return 0; });
}

CKelMsgFile::~CKelMsgFile() {
  delete mUcText;
  if (mFile) mFile->Close();
  delete mFile;
}

int CKelMsgFile::Init() {
  const int ok = TavTry(
      [&] {
        if (!mFile) mFile = new CTavMsgFile;
        if (!mUcText) mUcText = new CTavUcStr;
        if (TavSearchFile(kFileName, mText, sizeof mText) != 1) std::strcpy(mText, kFileName);
        return mFile->Open(mText);
      },
      [](TavConditionCode) { return 0; });
  if (ok == 1) return 1;
  KelPrint("\nCan't find kelloc.xmx\n");
  return 0;
}

int CKelMsgFile::Close() { return mFile ? mFile->Close() : 1; }

const char* CKelMsgFile::GetText(int group, int number) {
  mText[0] = 0;
  if (!mFile || !mUcText || !mFile->IsOpen()) return mText;
  TavTry(
      [&] {
        mUcText->Empty();
        if (mFile->GetText(group, number, mUcText) != 1) mUcText->Empty();
        // Whole characters or escapes only: never a part of one. The
        // conversion writes no terminator when the text fills its size.
        const int32_t n = mUcText->ToMb(mText, kKelMessageMax);
        mText[n >= 0 && n <= kKelMessageMax ? n : 0] = 0;
        return 1;
      },
      [](TavConditionCode) { return 0; });
  return mText;
}
