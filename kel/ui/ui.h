// KEL commands and programming interface: the command context (CKelUi) and
// the programming-interface object (CKelApi), one each per system object.
// What stands here is their start and the state the drawing events set:
// the display-attribute defaults and the echo guard.
#pragma once

#include <cstdint>

#include "kel/core/object.h"
#include "kel/ui/api.h"

class CKelUi : public CKelObject {
 public:
  explicit CKelUi(CKelCSys* sys) : CKelObject(sys) {}
  // The echo guard cleared; 1.
  int Init() override;
  int isA() const override { return kKelUi; }
  int IsKindOf(int id) const override { return id == kKelUi; }
  void Dump() override {}

  // The drawing's current text style, TEXTSIZE, rotation 0, justification
  // 0; the echo guard cleared. 1.
  int ResetDADefaults();
  void SetEchoGuard() { mEchoGuard = 1; }
  void ClearEchoGuard() { mEchoGuard = 0; }
  int EchoGuard() const { return mEchoGuard; }

  uint32_t mTextStyle = 0;
  double mRotation = 0;
  double mHeight = 0;
  int32_t mJustification = 0;

 private:
  int mEchoGuard = 0;
};
