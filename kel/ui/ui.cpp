// KEL commands and programming interface: the command context's start and
// its display-attribute defaults.
#include "kel/ui/ui.h"

#include <string>

#include "host/include/qdhost.h"
#include "kel/core/host.h"

int CKelUi::Init() {
  mEchoGuard = 0;
  return 1;
}

int CKelUi::ResetDADefaults() {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbDatabase* db = h && h->currentDrawing ? h->currentDrawing() : nullptr;
  mTextStyle = 0;
  if (db) {
    auto* styles = dynamic_cast<QdDbDictionary*>(QdObjectById(db->textStyleTable()));
    uint32_t id = 0;
    if (styles && styles->get(db->setting("textstyle").c_str(), &id) == kQdOk) mTextStyle = id;
  }
  mHeight = 0;
  QdResBuf* value = nullptr;
  if (h && h->readVariable && h->readVariable("TEXTSIZE", &value) == kQdNormal && value && value->type == kQdRtReal)
    mHeight = value->v.real;
  if (value && h) h->releaseChain(value);
  mRotation = 0;
  mJustification = 0;
  mEchoGuard = 0;
  return 1;
}
