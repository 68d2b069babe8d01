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

// One row ties a keyword answer to its follow-up: the row number is the justification code kept in
// mJust, prompt is a message of group 31, and h and v go to CreateDAText unchanged. Reordering the
// rows would change the meaning of the codes stored in CKelUi.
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

// The search starts at 1 because row 0 carries action 0, the value PlaceText receives for a picked
// point. Action 126 gives code 3; an action outside the table gives -1, on which PlaceText prompts
// again.
int32_t JustOfAction(int32_t action) {
  for (int32_t j = 1; j < 15; ++j)
    if (kJust[j].action == action) return j;
  return -1;
}

// Null when there are no host functions, no current drawing, or the table id does not open as a
// dictionary. The callers test for it before they use the table.
QdDbDictionary* StyleTable() {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbDatabase* db = h && h->currentDrawing ? h->currentDrawing() : nullptr;
  return db ? dynamic_cast<QdDbDictionary*>(QdObjectById(db->textStyleTable())) : nullptr;
}

}  // namespace

// A code outside 0-14 yields the pair 0, 0 instead of reading past the table. Code 7, for example,
// gives h = 1 and v = 3.
void CKelCmdMakeDA::Alignment(int32_t just, int* h, int* v) {
  *h = *v = 0;
  if (just >= 0 && just < 15) *h = kJust[just].h, *v = kJust[just].v;
}

// The list of chosen columns belongs to this object. The table, its column list and the row are
// borrowed from the caller of Prepare and have to stay alive while the command works.
CKelCmdMakeDA::~CKelCmdMakeDA() { delete mChosen; }

// Writes back the four settings that ResetDa loads at the next start. Both callers do this after
// MakeText has succeeded, so a cancelled or failed run leaves the remembered values as they were.
void CKelCmdMakeDA::StoreDefaults() {
  if (CKelUi* ui = GetUi()) {
    ui->mTextStyle = mStyle;
    ui->mJustification = mJust;
    ui->mHeight = mHeight;
    ui->mRotation = mRotation;
  }
}

// A vertical style gives flag 0x10, which switches PlaceText to prompt records 22 and 24 and cuts
// the dialog's justification list to six entries. An id that does not open as a text style counts
// as not vertical.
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
  // This has to follow the loading of mStyle, since the flag describes the style now in force.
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

// Has to return 1 before PlaceText or the dialog can work. The null tests come before ResetDa, so
// a missing table or row leaves the earlier state untouched. Without names the choice starts
// empty.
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
  // Names the table does not know are skipped and the rest keep their order. Clones are stored, so
  // taking a column out of the choice leaves the table's own descriptor alone.
  for (int i = 0; names && i < names->Count(); ++i) {
    const int32_t at = names->At(i) ? table->FindColumn(names->At(i)) : -1;
    CKelObject* copy = at >= 0 && table->ColumnAt(at) ? table->ColumnAt(at)->Clone() : nullptr;
    if (copy) mChosen->Append(copy);
  }
  return 1;
}

// An empty answer ends the choice with kKelActExit and keeps what was entered, possibly nothing; a
// cancel empties the list first. There is no test for duplicates, so a column named twice appears
// twice in the text.
int32_t CKelCmdMakeDA::ChooseColumns() {
  for (;;) {
    char prompt[kBufferSize];
    // The number shown is that of the column being asked for: with two chosen the prompt says 3.
    // An unknown name adds nothing, so the same number is asked again.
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

// Null for id 0, for a missing style table and for an id without a name. Callers that print the
// result put an empty text in its place.
const char* CKelCmdMakeDA::StyleName(uint32_t id) {
  QdDbDictionary* styles = StyleTable();
  const char* name = styles && id ? styles->nameOf(id) : nullptr;
  return name ? TempString(name) : nullptr;
}

// Zero means no such style. An error is posted here just for a missing style table; an unknown
// name is reported by the callers with message 31/9.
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
    // When the host offers no matcher the pattern is ignored and the style is listed.
    if (h->matchPattern && h->matchPattern(name.c_str(), pattern) != kQdNormal) continue;
    auto* style = dynamic_cast<QdDbTextStyleRecord*>(QdObjectById(id));
    if (!style) continue;
    ++listed;
    const std::string font = style->fontFile;
    PrintMsg(31, 12, KelArgs().Text(name.c_str()).Text(font.c_str()));
    char reals[128];
    std::string h3, w3, o3;
    char text[64];
    // One buffer serves the three conversions, so its text is copied into a string before the next
    // call overwrites it.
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

// kKelActNone covers both a new style and an empty answer that keeps the current one;
// kKelActCancel is the other result. A question mark lists styles and an unknown name gives a
// message, and both lead back to the prompt.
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
      // An empty pattern stands for every style name.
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

// Turns the chosen columns into one text line apiece, in the order of choice, and creates the text
// object from them. The points, height, rotation and style must be settled before the call.
// Returns 1 with the new id in mObjectId, else 0.
int CKelCmdMakeDA::MakeText() {
  CKelDSys* dsys = GetDSys();
  if (!dsys || !mChosen || !mRow) return 0;
  CKelStrList texts(GetSys());
  char value[kBufferSize];
  for (int32_t k = 0; k < mChosen->Count(); ++k) {
    auto* column = static_cast<CKelColDsc*>(mChosen->At(k));
    // Columns are found again by name because mChosen holds clones, whose position in that list
    // says nothing about their position in the row. A name that is not found ends the work before
    // anything is created.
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

// The command-line path, run after Prepare: columns first, then insertion point with style and
// justification, then height and rotation, then the text. kKelActOk means mObjectId is set,
// kKelActExit that no text was made, and kKelActCancel that a prompt was cancelled.
int32_t CKelCmdMakeDA::PlaceText() {
  if (!mColumns) return kKelActExit;
  int32_t result = ChooseColumns();
  if (result == kKelActCancel) return kKelActCancel;
  if (mChosen->Count() == 0) {
    PrintMsg(31, 1);
    return kKelActExit;
  }
  result = kKelActNone;
  // The result does not change inside the loop, so it is left through a break or a return. A style
  // change comes back to the top, where the prompt record is picked again for the new style.
  while (result == kKelActNone) {
    const int32_t record = mStyleFlags & 0x10 ? 22 : 23;
    const KelPromptRecord* r = KelPromptRecordOf(record);
    const std::string prompt = PromptText(record), keywords = KeywordList(record);
    int32_t answer = GetPointOrKeyword(prompt.c_str(), keywords.c_str(), r->actions, mInsertPoint, nullptr);
    // Answer 0 is a picked point, already stored in mInsertPoint. It selects justification 0 even
    // when another code was remembered from the last run.
    if (answer == 0) {
      mJust = 0;
      break;
    }
    if (answer == kKelActCancel) return kKelActCancel;
    if (answer == kKelActStyle) {
      if (ChooseStyle() == kKelActCancel) return kKelActCancel;
      continue;
    }
    // The submenu's answer replaces the first one, so a justification keyword is handled the same
    // way at either prompt.
    if (answer == kKelActJustify) {
      answer = AskRecord(mStyleFlags & 0x10 ? 24 : 25, 1);
      if (answer == kKelActCancel) return kKelActCancel;
    }
    const int32_t just = JustOfAction(answer);
    if (just < 0) continue;
    for (double& c : mSecondPoint) c = 0;
    mJust = just;
    if (GetPoint(Msg(31, kJust[just].prompt), mInsertPoint, nullptr) != 1) return kKelActCancel;
    // Codes 3 and 5 are set by two points, the second asked relative to the first. The other codes
    // leave mSecondPoint at the zeros just written.
    if ((just == 3 || just == 5) && GetPoint(Msg(31, 27), mSecondPoint, mInsertPoint) != 1) return kKelActCancel;
    break;
  }
  // Code 3 asks neither height nor rotation and code 5 asks the height alone. The remembered value
  // of a skipped setting still goes to CreateDAText.
  if (mJust != 3) {
    const std::string format = Message(31, 4);
    if (GetDistance(format.c_str(), &mHeight, mInsertPoint) != 1) return kKelActCancel;
  }
  if (mJust != 3 && mJust != 5) {
    const std::string format = Message(31, 5);
    if (GetAngle(format.c_str(), &mRotation, mInsertPoint) != 1) return kKelActCancel;
  }
  if (MakeText() != 1) {
    // With the list gone, TakeColumnNames would afterwards return an empty list.
    delete mChosen;
    mChosen = nullptr;
    return kKelActExit;
  }
  StoreDefaults();
  return kKelActOk;
}

// The caller owns the returned list. A column without a name becomes an empty text, so positions
// still match those of the chosen columns. Null means that the list could not be built.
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

// ---- the dialog --------------------------------------------------------------

CKelDlgMakeDA::~CKelDlgMakeDA() { delete mStyleNames; }

// Used once the dialog has ended with status 1. It follows the two-point rule of PlaceText, but
// mSecondPoint keeps the ones set by ResetDa when a single point is enough.
int CKelDlgMakeDA::AskPoints() {
  if (GetPoint(Msg(31, kJust[mJust >= 0 && mJust < 15 ? mJust : 0].prompt), mInsertPoint, nullptr) != 1) return 0;
  if ((mJust == 3 || mJust == 5) && GetPoint(Msg(31, 27), mSecondPoint, mInsertPoint) != 1) return 0;
  return 1;
}

// Rebuilds the list tile from mChosen, then sets the selection; -1 leaves no line selected.
void CKelDlgMakeDA::FillChosen(int32_t selected) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !Dialog() || h->beginTileList(Dialog(), "ID_LBOX_DACOL", 3, 0) != kQdNormal) return;
  for (int32_t k = 0; mChosen && k < mChosen->Count(); ++k) {
    auto* column = static_cast<CKelColDsc*>(mChosen->At(k));
    char line[64];
    KelFormat(line, sizeof line, "%-15s", KelText(column && column->GetName() ? column->GetName() : ""));
    KelAddListItem(line);
  }
  h->endTileList();
  SetTile("ID_LBOX_DACOL", std::to_string(selected).c_str(), 127);
}

// Tile state 0 enables and 1 disables. The fields follow the questions PlaceText would ask: code 3
// disables height and rotation, code 5 just rotation.
void CKelDlgMakeDA::Enabling() {
  SetTileState("ID_BUTT_REMALL", mChosen && mChosen->Count() > 0 ? 0 : 1);
  const bool height = mJust != 3, rotation = mJust != 3 && mJust != 5;
  SetTileState("ID_EBOX_HEIGHT", height ? 0 : 1);
  SetTileState("ID_BUTT_HEIGHT", height ? 0 : 1);
  SetTileState("ID_EBOX_ROTATE", rotation ? 0 : 1);
  SetTileState("ID_BUTT_ROTATE", rotation ? 0 : 1);
}

// The loop closes and rebuilds the dialog whenever a value has to be picked in the drawing.
// Choices survive because they live in members, from which the tiles are filled anew. Status 1
// ends the loop with the text, 0 or less cancels, and 5 and 6 ask for rotation and height.
int32_t CKelDlgMakeDA::RunDialog(CKelCTable* table, CKelDbRow* row, CKelStrList* names, int32_t fileId) {
  if (Prepare(table, row, names) != 1) return kKelActCancel;
  QdDbDictionary* styles = StyleTable();
  delete mStyleNames;
  mStyleNames = new CKelStrList(GetSys());
  if (!mStyleNames) return PostError(2, 2, nullptr), kKelActCancel;
  if (!styles) return PostError(7, 804, Message(31, 29)), kKelActCancel;
  int i = 0;
  // The names are copied once in dictionary order. The style popup is filled from this list and
  // OnAction uses the popup's index in it, so the two orders have to agree.
  for (const auto& entry : styles->entries()) mStyleNames->SetAt(i++, entry.first.c_str());
  const QdHostFuncs* h = KelHostFuncs();
  for (;;) {
    if (!NewDialog(fileId, kKelDlgBitMakeDa) || !h) return kKelActCancel;
    Print("");
    SetTile("ID_TEXT_CURRSET", PathText(mTable, 4), 127);
    if (h->beginTileList(Dialog(), "ID_LBOX_TBCOL", 3, 0) == kQdNormal) {
      for (int32_t k = 0; k < mColumns->Count(); ++k) {
        auto* column = static_cast<CKelColDsc*>(mColumns->At(k));
        KelAddListItem(column && column->GetName() ? column->GetName() : "");
      }
      h->endTileList();
    }
    SetTile("ID_LBOX_TBCOL", "0", 127);
    SetTileState("ID_LBOX_TBCOL", 2);
    FillChosen(-1);
    SetTileState("ID_BUTT_INSONE", 0);
    SetTileState("ID_BUTT_INSALL", 0);
    SetTileState("ID_BUTT_REMONE", 1);
    const int shown = mStyleFlags & 0x10 ? 6 : 15;
    if (h->beginTileList(Dialog(), "ID_PLIST_JUST", 3, 0) == kQdNormal) {
      for (int j = 0; j < shown; ++j) KelAddListItem(kKelJustNames[j].Name());
      h->endTileList();
    }
    SetTile("ID_PLIST_JUST", std::to_string(mJust < shown ? mJust : 0).c_str(), 127);
    char text[64] = {0};
    h->angleText(mRotation, -1, -1, text, sizeof text);
    SetTile("ID_EBOX_ROTATE", text, 127);
    h->distanceText(mHeight, -1, -1, text, sizeof text);
    SetTile("ID_EBOX_HEIGHT", text, 127);
    if (h->beginTileList(Dialog(), "ID_PLIST_STYLE", 3, 0) == kQdNormal) {
      const char* current = StyleName(mStyle);
      // The first entry is shown when the current style is not among the names.
      int32_t selected = 0;
      for (int k = 0; k < mStyleNames->Count(); ++k) {
        KelAddListItem(mStyleNames->At(k));
        if (current && std::strcmp(current, mStyleNames->At(k)) == 0) selected = k;
      }
      h->endTileList();
      SetTile("ID_PLIST_STYLE", std::to_string(selected).c_str(), 127);
    }
    Enabling();
    BindTiles(Dialog(), kKelDlgBitMakeDa);
    const int32_t status = StartDialog();
    if (status == 1) {
      // The points are asked after the dialog has ended. A failure in any of these steps counts as
      // a cancel and skips StoreDefaults.
      if (!mChosen || mChosen->Count() == 0 || AskPoints() != 1 || MakeText() != 1) return kKelActCancel;
      StoreDefaults();
      return kKelActOk;
    }
    if (status == 6) {
      const std::string format = Message(31, 4);
      if (GetDistance(format.c_str(), &mHeight, nullptr) != 1) return kKelActCancel;
    } else if (status == 5) {
      const std::string format = Message(31, 5);
      if (GetAngle(format.c_str(), &mRotation, nullptr) != 1) return kKelActCancel;
    } else if (status == 0 || status < 0) {
      return kKelActCancel;
    }
  }
}

// Keeps members and tiles in step with the user's action and returns the action's code. OK with no
// chosen column becomes kKelActNone after message 31/1, so it does not pass as an acceptance.
int32_t CKelDlgMakeDA::OnAction(QdTilePacket* packet) {
  auto* action = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  int32_t code = action ? action->mCode : kKelActNone;
  // A value that is missing or does not parse as an index stays -1, which the popup cases below
  // refuse.
  int32_t v = -1;
  if (!packet || !packet->value || !KelParseIndex(packet->value, &v)) v = -1;
  const QdHostFuncs* h = KelHostFuncs();
  Print("");
  auto insertOne = [&] {
    const int32_t at = ListTileIndex("ID_LBOX_TBCOL");
    CKelObject* column = mColumns->At(at);
    CKelObject* copy = column ? column->Clone() : nullptr;
    if (copy && mChosen->Append(copy) == 1) FillChosen(-1);
    else delete copy;
    SetTileState("ID_LBOX_DACOL", 0);
  };
  auto removeOne = [&] {
    const char* item = GetTile("ID_LBOX_DACOL");
    int32_t at = -1;
    if (!item || !KelParseIndex(item, &at) || at < 0 || at >= mChosen->Count()) return;
    mChosen->Remove(at);
    // The selection stays at the same index, or moves to the new last line. Removing index 2 of
    // three selects 1; removing the sole entry gives -1, no selection.
    FillChosen(at < mChosen->Count() ? at : mChosen->Count() - 1);
    SetTileState("ID_LBOX_TBCOL", 0);
  };
  switch (code) {
    case kKelActTableColumns:
      SetTileState("ID_BUTT_INSONE", 0);
      SetTileState("ID_BUTT_INSALL", 0);
      SetTileState("ID_BUTT_REMONE", 1);
      SetTileState("ID_BUTT_REMALL", 1);
      SetTile("ID_LBOX_DACOL", "-1", 127);
      // Reason 4 inserts at once, as the insert button does.
      if (packet && packet->reason == 4) insertOne();
      break;
    case kKelActInsertOne:
      insertOne();
      break;
    case kKelActInsertAll:
      SetTileState("ID_LBOX_TBCOL", 0);
      SetTileState("ID_LBOX_DACOL", 0);
      // The earlier choice is dropped first, so the result is the table's columns once, in table
      // order.
      mChosen->Init();
      for (int32_t k = 0; k < mColumns->Count(); ++k) {
        CKelObject* copy = mColumns->At(k) ? mColumns->At(k)->Clone() : nullptr;
        if (copy && mChosen->Append(copy) != 1) delete copy;
      }
      FillChosen(-1);
      SetTile("ID_LBOX_TBCOL", "0", 127);
      break;
    case kKelActDaColumns:
      SetTileState("ID_BUTT_INSONE", 1);
      SetTileState("ID_BUTT_INSALL", 1);
      SetTileState("ID_BUTT_REMONE", mChosen->Count() > 0 ? 0 : 1);
      SetTile("ID_LBOX_TBCOL", "-1", 127);
      if (packet && packet->reason == 4) removeOne();
      break;
    case kKelActRemoveOne:
      removeOne();
      break;
    case kKelActRemoveAll:
      mChosen->Init();
      FillChosen(-1);
      break;
    case kKelActJustify:
      // The popup position is translated through the name table instead of being taken as the
      // code.
      if (v >= 0 && v < 15) mJust = kKelJustNames[v].Code();
      break;
    case kKelActStyle: {
      const char* name = v >= 0 && mStyleNames ? mStyleNames->At(v) : nullptr;
      const uint32_t id = name ? FindStyle(name) : 0;
      if (!id) {
        PrintMsg(31, 9, KelText(name ? name : ""));
      } else {
        mStyle = id;
        mStyleFlags = static_cast<uint8_t>(Restricted(id));
      }
      break;
    }
    case kKelActHeight: {
      double d = 0;
      // Text the host cannot convert leaves the earlier height in force.
      if (h && packet && packet->value && h->distanceFromText(packet->value, -1, &d) == kQdNormal) mHeight = d;
      break;
    }
    case kKelActRotation: {
      double d = 0;
      if (h && packet && packet->value && h->angleFromText(packet->value, -1, &d) == kQdNormal) mRotation = d;
      break;
    }
    case kKelActOk:
      if (!mChosen || mChosen->Count() == 0) {
        PrintMsg(31, 1);
        code = kKelActNone;
      }
      break;
    case kKelActHelp:
      ShowHelp();
      break;
    default:
      break;
  }
  // Runs after each action because the justification or the number of chosen columns may just have
  // changed.
  Enabling();
  ShowPendingErrors();
  return code;
}
