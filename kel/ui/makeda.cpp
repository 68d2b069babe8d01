// KEL commands: making a display attribute of a row on the command line.
#include <cstring>
#include <memory>
#include <string>

#include "host/include/qdhost.h"
#include "kel/core/buffer.h"
#include "kel/core/coldsc.h"
#include "kel/core/dbrow.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/tree.h"
#include "kel/links/dsys.h"
#include "kel/ui/rows.h"
#include "kel/ui/ui.h"

namespace {

struct Justification {
  int32_t action;
  int prompt;
  int h, v;
};

// By justification code 0-14: the keyword action choosing it, the message
// asking its insertion point and the alignment pair.
const Justification kJust[15] = {
    {0, 2, 0, 0},     {124, 24, 1, 0}, {125, 25, 2, 0}, {126, 3, 3, 0},  {127, 26, 4, 0},
    {128, 3, 5, 0},   {114, 15, 0, 3}, {115, 16, 1, 3}, {116, 17, 2, 3}, {117, 18, 0, 2},
    {118, 19, 1, 2},  {119, 20, 2, 2}, {120, 21, 0, 1}, {121, 22, 1, 1}, {122, 23, 2, 1},
};

int32_t JustOfAction(int32_t action) {
  for (int32_t j = 1; j < 15; ++j)
    if (kJust[j].action == action) return j;
  return -1;
}

QdDbDictionary* StyleTable() {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbDatabase* db = h && h->currentDrawing ? h->currentDrawing() : nullptr;
  return db ? dynamic_cast<QdDbDictionary*>(QdObjectById(db->textStyleTable())) : nullptr;
}

}  // namespace

void CKelCmdMakeDA::Alignment(int32_t just, int* h, int* v) {
  *h = *v = 0;
  if (just >= 0 && just < 15) *h = kJust[just].h, *v = kJust[just].v;
}

CKelCmdMakeDA::~CKelCmdMakeDA() { delete mChosen; }

int CKelCmdMakeDA::Restricted(uint32_t id) {
  auto* style = dynamic_cast<QdDbTextStyleRecord*>(QdObjectById(id));
  return style && style->vertical ? 0x10 : 0;
}

int CKelCmdMakeDA::ResetDa() {
  Reset();
  if (CKelUi* ui = GetUi()) {
    mStyle = ui->mTextStyle;
    mJust = ui->mJustification;
    mHeight = ui->mHeight;
    mRotation = ui->mRotation;
  }
  mStyleFlags = static_cast<uint8_t>(Restricted(mStyle));
  for (double& c : mInsertPoint) c = 0;
  for (double& c : mSecondPoint) c = 1;
  mObjectId = 0;
  delete mChosen;
  mChosen = new CKelList(GetSys(), 10);
  if (!mChosen) {
    PostError(2, 2, nullptr);
    return 0;
  }
  return 1;
}

int CKelCmdMakeDA::Prepare(CKelCTable* table, CKelDbRow* row, CKelStrList* names) {
  if (!table || !row || ResetDa() != 1) {
    PrintMsg(18, 3);
    return 0;
  }
  mColumns = table->Columns();
  if (!mColumns || mColumns->Count() == 0) {
    mColumns = nullptr;
    PrintMsg(31, 28);
    return 0;
  }
  mTable = table;
  mRow = row;
  for (int i = 0; names && i < names->Count(); ++i) {
    const int32_t at = names->At(i) ? table->FindColumn(names->At(i)) : -1;
    CKelObject* copy = at >= 0 && table->ColumnAt(at) ? table->ColumnAt(at)->Clone() : nullptr;
    if (copy) mChosen->Append(copy);
  }
  return 1;
}

int32_t CKelCmdMakeDA::ChooseColumns() {
  for (;;) {
    char prompt[kBufferSize];
    KelFormat(prompt, sizeof prompt, Message(31, 6), KelNumber(mChosen->Count() + 1));
    const char* answer = GetString(prompt, 1);
    if (!answer) {
      mChosen->Init();
      return kKelActCancel;
    }
    if (!*answer) return kKelActExit;
    const int32_t at = mTable->FindColumn(answer);
    CKelObject* copy = at >= 0 && mTable->ColumnAt(at) ? mTable->ColumnAt(at)->Clone() : nullptr;
    if (copy) mChosen->Append(copy);
    else PrintMsg(31, 7);
  }
}

const char* CKelCmdMakeDA::StyleName(uint32_t id) {
  QdDbDictionary* styles = StyleTable();
  const char* name = styles && id ? styles->nameOf(id) : nullptr;
  return name ? TempString(name) : nullptr;
}

uint32_t CKelCmdMakeDA::FindStyle(const char* name) {
  QdDbDictionary* styles = StyleTable();
  if (!styles) {
    PostError(7, 804, Message(31, 29));
    return 0;
  }
  uint32_t id = 0;
  return name && styles->get(name, &id) == kQdOk ? id : 0;
}

void CKelCmdMakeDA::ListStyles(const char* pattern) {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbDictionary* styles = StyleTable();
  if (!styles || !h) {
    PostError(7, 804, Message(31, 29));
    return;
  }
  PrintMsg(31, 11);
  int listed = 0;
  for (const auto& [name, id] : styles->entries()) {
    if (h->matchPattern && h->matchPattern(name.c_str(), pattern) != 1) continue;
    auto* style = dynamic_cast<QdDbTextStyleRecord*>(QdObjectById(id));
    if (!style) continue;
    ++listed;
    const std::string font = style->fontFile;
    PrintMsg(31, 12, KelArgs().Text(name.c_str()).Text(font.c_str()));
    char reals[128];
    std::string h3, w3, o3;
    char text[64];
    h->distanceText(style->height, -1, -1, text, sizeof text), h3 = text;
    h->distanceText(style->widthFactor, -1, -1, text, sizeof text), w3 = text;
    h->angleText(style->oblique, -1, -1, text, sizeof text), o3 = text;
    KelFormat(reals, sizeof reals, Message(31, 13), KelArgs().Text(h3.c_str()).Text(w3.c_str()).Text(o3.c_str()));
    Print("%s", KelText(reals));
    PrintMsg(31, 14, KelText("normal"));
  }
  if (listed == 0) PrintMsg(31, 31);
  const char* current = StyleName(mStyle);
  PrintMsg(31, 30, KelText(current ? current : ""));
}

int32_t CKelCmdMakeDA::ChooseStyle() {
  for (;;) {
    const char* current = StyleName(mStyle);
    char prompt[kBufferSize];
    KelFormat(prompt, sizeof prompt, Message(31, 8), KelText(current ? current : ""));
    const char* answer = GetString(prompt, 1);
    if (!answer) return kKelActCancel;
    if (!*answer) return kKelActNone;
    if (std::strcmp(answer, "?") == 0) {
      const char* pattern = GetString(Msg(31, 10), 1);
      if (!pattern) return kKelActCancel;
      const std::string p = *pattern ? pattern : "*";
      ListStyles(p.c_str());
      continue;
    }
    const std::string name = answer;
    const uint32_t id = FindStyle(name.c_str());
    if (!id) {
      PrintMsg(31, 9, KelText(name.c_str()));
      continue;
    }
    mStyle = id;
    mStyleFlags = static_cast<uint8_t>(Restricted(id));
    return kKelActNone;
  }
}

int CKelCmdMakeDA::MakeText() {
  CKelDSys* dsys = GetDSys();
  if (!dsys || !mChosen || !mRow) return 0;
  CKelStrList texts(GetSys());
  char value[kBufferSize];
  for (int32_t k = 0; k < mChosen->Count(); ++k) {
    auto* column = static_cast<CKelColDsc*>(mChosen->At(k));
    const int32_t at = column && column->GetName() ? mTable->FindColumn(column->GetName()) : -1;
    if (at < 0) return 0;
    ColumnText(mRow, at, value, sizeof value, 0);
    if (texts.SetAt(k, value) != 1) return 0;
  }
  int h = 0, v = 0;
  Alignment(mJust, &h, &v);
  mObjectId = dsys->CreateDAText(&texts, mInsertPoint, mSecondPoint, h, v, mHeight, mRotation, mStyle);
  return mObjectId ? 1 : 0;
}

int32_t CKelCmdMakeDA::PlaceText() {
  if (!mColumns) return kKelActExit;
  int32_t result = ChooseColumns();
  if (result == kKelActCancel) return kKelActCancel;
  if (mChosen->Count() == 0) {
    PrintMsg(31, 1);
    return kKelActExit;
  }
  result = kKelActNone;
  while (result == kKelActNone) {
    const int32_t record = mStyleFlags & 0x10 ? 22 : 23;
    const KelPromptRecord* r = KelPromptRecordOf(record);
    const std::string prompt = PromptText(record), keywords = KeywordList(record);
    int32_t answer = GetPointOrKeyword(prompt.c_str(), keywords.c_str(), r->actions, mInsertPoint, nullptr);
    if (answer == 0) {
      mJust = 0;
      break;
    }
    if (answer == kKelActCancel) return kKelActCancel;
    if (answer == kKelActStyle) {
      if (ChooseStyle() == kKelActCancel) return kKelActCancel;
      continue;
    }
    if (answer == kKelActJustify) {
      answer = AskRecord(mStyleFlags & 0x10 ? 24 : 25, 1);
      if (answer == kKelActCancel) return kKelActCancel;
    }
    const int32_t just = JustOfAction(answer);
    if (just < 0) continue;
    for (double& c : mSecondPoint) c = 0;
    mJust = just;
    if (GetPoint(Msg(31, kJust[just].prompt), mInsertPoint, nullptr) != 1) return kKelActCancel;
    if ((just == 3 || just == 5) && GetPoint(Msg(31, 27), mSecondPoint, mInsertPoint) != 1) return kKelActCancel;
    break;
  }
  if (mJust != 3) {
    const std::string format = Message(31, 4);
    if (GetDistance(format.c_str(), &mHeight, mInsertPoint) != 1) return kKelActCancel;
  }
  if (mJust != 3 && mJust != 5) {
    const std::string format = Message(31, 5);
    if (GetAngle(format.c_str(), &mRotation, mInsertPoint) != 1) return kKelActCancel;
  }
  if (MakeText() != 1) {
    delete mChosen;
    mChosen = nullptr;
    return kKelActExit;
  }
  if (CKelUi* ui = GetUi()) {
    ui->mTextStyle = mStyle;
    ui->mJustification = mJust;
    ui->mHeight = mHeight;
    ui->mRotation = mRotation;
  }
  return kKelActOk;
}

CKelStrList* CKelCmdMakeDA::TakeColumnNames() {
  auto* names = new CKelStrList(GetSys());
  if (!names) {
    PostError(2, 2, nullptr);
    return nullptr;
  }
  for (int32_t k = 0; mChosen && k < mChosen->Count(); ++k) {
    auto* column = static_cast<CKelColDsc*>(mChosen->At(k));
    if (names->SetAt(static_cast<int>(k), column && column->GetName() ? column->GetName() : "") != 1) {
      delete names;
      return nullptr;
    }
  }
  return names;
}
