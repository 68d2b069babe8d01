// KEL commands: the command base's dialog operations, the tile callback
// records and the one tile callback.
#include <cstring>
#include <string>
#include <vector>

#include "kel/core/host.h"
#include "kel/ui/cmd.h"

// Owns everything linked behind it: deleting the first record of a command's chain deletes the
// records BindTiles appended after it.
CKelTileAction::~CKelTileAction() {
  // The chain is deleted front to back without recursion.
  CKelTileAction* next = mNext;
  mNext = nullptr;
  while (next) {
    CKelTileAction* after = next->mNext;
    // Cut before the delete. With the link in place, the nested destructor would delete the rest
    // of the chain and this loop would then delete it again.
    next->mNext = nullptr;
    delete next;
    next = after;
  }
}

// Because this is noexcept, a null from KelObjectAlloc makes the new expression yield null without
// running the constructor, which is what BindTiles tests for.
void* CKelTileAction::operator new(size_t size) noexcept { return KelObjectAlloc(size); }
void CKelTileAction::operator delete(void* block) noexcept { KelObjectFree(block); }

// Finds the command through the record BindTiles stored as the tile's client data. A negative
// status leaves the dialog open; zero or more closes it with that status.
void KelTileCallback(QdTilePacket* packet) {
  auto* action = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  if (!action || !action->mCmd) return;
  CKelCmd* cmd = action->mCmd;
  const int32_t status = KelEndStatusOf(cmd->OnAction(packet));
  if (status >= 0) cmd->DoneDialog(status);
}

void KelAddListItem(const char* text) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h) return;
  if (!text) {
    h->addTileListItem("");
    return;
  }
  // text[n] is zero exactly when the whole text fits, and it is then passed on uncopied. With 300
  // single-byte characters n is 255, so the terminator goes into cut[255], the last byte of the
  // array.
  const size_t n = KelHostCut(text, 255);
  if (text[n] == 0) {
    h->addTileListItem(text);
    return;
  }
  char cut[256];
  std::memcpy(cut, text, n);
  cut[n] = 0;
  h->addTileListItem(cut);
}

int CKelCmd::NewDialog(int32_t fileId, uint32_t bit) {
  const QdHostFuncs* h = KelHostFuncs();
  // The record chosen by the first call is kept, so later calls ignore `bit` and open at the
  // position DoneDialog stored in it.
  KelDialogRecord* rec = mDialogRecord ? mDialogRecord : KelDialogOfBit(bit);
  if (!rec) return 0;
  mDialogRecord = rec;
  int32_t dialog = 0;
  if (h && h->dialogOpen(rec->name, fileId, nullptr, rec->x, rec->y, &dialog) == kQdNormal) {
    mDialog = dialog;
    mFileId = fileId;
    return 1;
  }
  mDialog = 0;
  PrintMsg(18, 26);
  return 0;
}

int CKelCmd::BindTiles(int32_t dialog, uint32_t bit) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h) return 1;
  CKelTileAction* tail = mActions;
  while (tail && tail->mNext) tail = tail->mNext;
  for (const KelTileRecord* r = kKelTileTable; r->code != kKelActNone; ++r) {
    if (!r->key || !(r->mask & bit)) continue;
    auto* action = new CKelTileAction(this, r->code);
    if (action) {
      if (!tail) mActions = action;
      else tail->mNext = action;
      tail = action;
    }
    // If the allocation failed, the tile gets null client data, which KelTileCallback ignores.
    h->setTileData(dialog, r->key, action);
    h->bindTile(dialog, r->key, KelTileCallback);
  }
  return 1;
}

int CKelCmd::DoneDialog(int32_t status) {
  const QdHostFuncs* h = KelHostFuncs();
  int answer = 0;
  if (mDialogRecord) {
    // The old position is preset and is replaced only after a successful close. The answer is 1
    // whenever a record exists, even if the close failed.
    int32_t x = mDialogRecord->x, y = mDialogRecord->y;
    if (h && h->dialogClose(mDialog, status, &x, &y) == kQdNormal) {
      mDialogRecord->x = x;
      mDialogRecord->y = y;
    }
    answer = 1;
  } else {
    PrintMsg(18, 3);
  }
  mDialog = 0;
  return answer;
}

int32_t CKelCmd::StartDialog() {
  const QdHostFuncs* h = KelHostFuncs();
  int32_t status = -1;
  // mDialog is cleared once the run ends, so the tile methods refuse further work until NewDialog
  // succeeds again.
  const int32_t dialog = mDialog;
  if (!h || !dialog || h->dialogRun(dialog, &status) != kQdNormal) status = -1;
  mDialog = 0;
  return status;
}

int CKelCmd::ShowHelp() {
  const QdHostFuncs* h = KelHostFuncs();
  const char* topic = KelHelpTopic(isA());
  if (!topic || !h) return 0;
  return h->showHelp(nullptr, topic) == kQdNormal ? 1 : 0;
}

int CKelCmd::SetTile(const char* key, const char* text, int32_t max) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!mDialog || !key || max <= 0 || !h) return 0;
  if (!text) text = "";
  // One leading newline is dropped before the text is measured against `max`.
  if (*text == '\n') ++text;
  const size_t n = KelHostCut(text, static_cast<size_t>(max));
  if (text[n] == 0) return h->setTileValue(mDialog, key, text) == kQdNormal ? 1 : 0;
  std::string cut(text, n);
  return h->setTileValue(mDialog, key, cut.c_str()) == kQdNormal ? 1 : 0;
}

char* CKelCmd::GetTile(const char* key) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!mDialog || !key || !h) return nullptr;
  char* buffer = TempBuffer(255);
  if (!buffer) return nullptr;
  // A failed read gives an empty text, while null means there was no dialog, key, host or buffer.
  if (h->getTileValue(mDialog, key, buffer, 255) != kQdNormal) buffer[0] = 0;
  return buffer;
}

std::string CKelCmd::GetTileText(const char* key) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!mDialog || !key || !h) return "";
  std::vector<char> buffer(kBufferSize, 0);
  if (h->getTileValue(mDialog, key, buffer.data(), kBufferSize) != kQdNormal) return "";
  return buffer.data();
}

int CKelCmd::SetListItem(const char* key, int32_t op, int32_t index, const char* text) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!mDialog || !key || !h) return 0;
  if (h->beginTileList(mDialog, key, op, index) == kQdNormal) {
    if (text) KelAddListItem(text);
    h->endTileList();
  }
  // A negative index leaves the selection alone. The answer is 1 even when the list could not be
  // opened.
  if (index >= 0) h->setTileValue(mDialog, key, std::to_string(index).c_str());
  return 1;
}

int CKelCmd::SetTileState(const char* key, int32_t state) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!mDialog || !key || !h) return 0;
  return h->setTileState(mDialog, key, state) == kQdNormal ? 1 : 0;
}
