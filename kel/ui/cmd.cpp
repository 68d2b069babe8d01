// KEL commands: the command base's texts, messages and command-line input.
#include "kel/ui/cmd.h"

#include <cstring>
#include <string>

#include "kel/core/coldsc.h"
#include "kel/core/host.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/ui/dialogs.h"
#include "kel/ui/ui.h"

namespace {

// The statuses after which a prompt answers Cancel.
bool IsFailure(int32_t st) { return st == kQdCancelled || st == kQdError || st == kQdFailure || st == kQdRejected; }

// A short host variable, or `fallback`.
int ReadShort(const char* name, int fallback) {
  const QdHostFuncs* h = KelHostFuncs();
  QdResBuf* value = nullptr;
  // The fallback stands when there is no host, the read fails, or the value is neither a short nor
  // a long. A chain that came back is released in each of these cases.
  int out = fallback;
  if (h && h->readVariable && h->readVariable(name, &value) == kQdNormal && value) {
    if (value->type == kQdRtShort) out = value->v.sval;
    else if (value->type == kQdRtLong) out = value->v.lval;
  }
  if (value && h) h->releaseChain(value);
  return out;
}

}  // namespace

void KelPickData::Release() {
  const QdHostFuncs* h = KelHostFuncs();
  if (containers && h) h->releaseChain(containers);
  // Clearing the pointer makes a second Release harmless, which matters because the destructor
  // calls it again after an explicit one.
  containers = nullptr;
}

CKelCmd::CKelCmd(CKelCSys* sys) : CKelObject(sys) {
  // Offset 0 of the ring is the lasting empty text that TempString falls back on. For that reason
  // the ring position starts at 1 and wraps to 1.
  mRing[0] = 0;
  mText1[0] = 0;
  mText2[0] = 0;
}

CKelCmd::~CKelCmd() { delete mActions; }

// The ring and its position are left alone, so texts already handed out by TempString survive a
// Reset.
int CKelCmd::Init() {
  mText1[0] = 0;
  mText2[0] = 0;
  return 1;
}

int32_t CKelCmd::Run(int32_t, int32_t, int32_t) { return kKelActNone; }

int32_t CKelCmd::OnAction(QdTilePacket*) { return kKelActNone; }

// ---- texts -----------------------------------------------------------------

char* CKelCmd::TempString(const char* text) {
  if (!text) return mRing;
  const size_t n = std::strlen(text) + 1;
  // The count includes the terminating zero, so the longest text that fits has 2046 bytes and
  // fills offsets 1 to 2047.
  if (n > kRingSize - 1) return mRing;
  char* at = TempBuffer(static_cast<int32_t>(n));
  if (!at) return mRing;
  std::memcpy(at, text, n);
  return at;
}

char* CKelCmd::TempBuffer(int32_t n) {
  if (n < 0 || n >= kRingSize) return nullptr;
  // A request that does not fit in the rest starts over: at position 2000, 100 bytes exceed the 48
  // left, so they are placed at 1 and the next position is 101. A request for 0 bytes may point
  // just past the end, so nothing is written for it.
  if (n > kRingSize - mRingPos) mRingPos = 1;
  char* at = mRing + mRingPos;
  mRingPos += n;
  if (n > 0) at[0] = 0;
  return at;
}

const char* CKelCmd::Msg(int group, int number) { return TempString(Message(group, number)); }

int CKelCmd::PrintMsg(int group, int number, const KelArgs& args) { return Print(Msg(group, number), args); }

const char* CKelCmd::Formatted(const char* format, const KelArgs& args) {
  // Without arguments the format is handed back unread, so a percent sign in a plain message is
  // not interpreted. Formatting goes to buffer 2, which leaves an argument lying in buffer 1
  // intact.
  if (args.Count() == 0) return format;
  KelFormat(mText2, sizeof mText2, format, args);
  return mText2;
}

int CKelCmd::ShowPendingErrors() {
  CKelUi* ui = GetUi();
  if (ErrorCount() > 0 && ui && ui->ErrorDialog()) ui->ErrorDialog()->Show(mFileId);
  return 1;
}

// In a dialog an empty format shows pending errors and clears the message tile, while a single
// blank shows them and leaves the tile as it is. On the command line, echo switched off holds back
// both the message and the errors. A missing UI counts as echo on.
int CKelCmd::Print(const char* format, const KelArgs& args) {
  if (!format) return 1;
  CKelUi* ui = GetUi();
  const bool echo = !ui || ui->IsEchoOn();
  if (!*format) {
    if (IsDialog()) {
      ShowPendingErrors();
      SetTile("ID_TEXT_ERRMSG", "", 127);
    } else if (echo) {
      ShowPendingErrors();
    }
    return 1;
  }
  if (IsDialog()) {
    if (std::strcmp(format, " ") != 0) {
      const char* text = Formatted(format, args);
      // One leading newline serves the command line only and is dropped for the tile.
      if (*text == '\n') ++text;
      SetTile("ID_TEXT_ERRMSG", text, 127);
    }
    ShowPendingErrors();
    return 1;
  }
  if (!echo) return 1;
  PrintLine(format, args);
  ShowPendingErrors();
  return 1;
}

void CKelCmd::InputStarts() {
  // The prompt's own text begins where it must: the answer's echo ends
  // the line.
  if (CKelUi* ui = GetUi()) ui->SetLineOpen(false);
}

int32_t CKelCmd::Answered(int32_t st) {
  if (st == kQdCancelled)
    if (CKelUi* ui = GetUi()) ui->NoteCancel();
  return st;
}

int CKelCmd::PrintLine(const char* format, const KelArgs& args) {
  if (!format) return 0;
  const QdHostFuncs* h = KelHostFuncs();
  const char* text = format;
  if (args.Count() > 0) {
    if (std::strlen(format) < kBufferSize) {
      // The arguments are cut, for this call only, so that format and
      // arguments together stay within the buffer.
      std::string cut[8];
      KelArgs bounded;
      // The arguments share what the format leaves: a format of 47 bytes leaves 2000, and a first
      // text of 1500 then leaves 500 for the next. Numbers are not counted, but KelFormat is still
      // given the buffer's size. The `cut` strings have to live until KelFormat is done, because
      // `bounded` is built from their pointers.
      size_t room = kBufferSize - 1 - std::strlen(format);
      for (int i = 0; i < args.Count(); ++i) {
        if (!args.IsText(i)) {
          bounded.Number(args.NumberAt(i));
          continue;
        }
        const char* a = args.TextAt(i);
        cut[i].assign(a, KelHostCut(a, room));
        room -= cut[i].size();
        bounded.Text(cut[i].c_str());
      }
      KelFormat(mText1, sizeof mText1, format, bounded);
    } else {
      // A format that fills the buffer by itself is cut and printed without its arguments.
      KelCopyCut(mText1, format, kBufferSize - 1);
    }
    text = mText1;
  }
  if (!h || !h->printFormatted) return 0;
  // After the error list a message starts on a line of its own (a blank
  // is spacing, kept where it is).
  if (CKelUi* ui = GetUi(); ui && ui->LineOpen()) {
    if (text[0] && text[0] != '\n' && text[0] != ' ') h->printFormatted("%s", "\n");
    ui->SetLineOpen(false);
  }
  char piece[129];
  for (size_t at = 0, n = std::strlen(text); at < n;) {
    size_t len = KelHostCut(text + at, 128);
    // A cut of 0 bytes would keep the loop at the same place, so at least one byte is taken. Where
    // no cut is shortened, 300 bytes go out as 128, 128 and 44.
    if (len == 0) len = 1;
    std::memcpy(piece, text + at, len);
    piece[len] = 0;
    h->printFormatted("%s", piece);
    at += len;
  }
  return 1;
}

int CKelCmd::ShowValue(const char* format, const char* value) {
  return Print(format ? format : "\n<%s>", KelText(value));
}

const char* CKelCmd::FormatDoLine(CKelObject* element) {
  // Emptied first, so an element that is neither a column nor a path gives an empty text. Null is
  // kept for a missing element or one without a name.
  mText1[0] = 0;
  if (!element) return nullptr;
  if (element->IsKindOf(kKelColDsc)) {
    const char* name = static_cast<CKelColDsc*>(element)->GetName();
    if (!name || !*name) return nullptr;
    KelFormat(mText1, sizeof mText1, "%s", KelText(name));
    return mText1;
  }
  if (!element->IsKindOf(kKelPath)) return mText1;
  auto* path = static_cast<CKelPath*>(element);
  const char* lpn = path->Get(5);
  // The LPN name wins; without it the deepest component is the name, and a path of level 0 has
  // none.
  const char* name = lpn ? lpn : path->Level() > 0 ? path->Get(path->Level()) : nullptr;
  if (!name) return nullptr;
  auto part = [&](int n) { return path->Get(n) ? path->Get(n) : ""; };
  if (lpn) {
    KelFormat(mText1, sizeof mText1, "\n%-35s - %s.%s.%s.%s",
              KelArgs().Text(lpn).Text(part(1)).Text(part(2)).Text(part(3)).Text(part(4)));
    return mText1;
  }
  const int32_t attr = path->GetAttr();
  const char* open = (attr & kKelAttrSession) ? "Yes" : "No";
  // The exists bit is tested first, so "?" appears only when it is off and the unknown bit is on.
  const char* reach = (attr & kKelAttrExists) ? "Yes" : (attr & kKelAttrUnknown) ? "?" : "No";
  const char* linked = (attr & kKelAttrLinked) ? "Yes" : "No";
  KelFormat(mText1, sizeof mText1, "%-20s %10s %10s %10s", KelArgs().Text(name).Text(open).Text(reach).Text(linked));
  return mText1;
}

// ---- keyword prompts ---------------------------------------------------------

const char* CKelCmd::KeywordList(int32_t record) {
  const KelPromptRecord* r = KelPromptRecordOf(record);
  if (!r) return nullptr;
  CKelUi* ui = GetUi();
  if (ui && ui->GlobalName()) return KelBuiltinKeywords(r->keywords);
  return Msg(23, r->keywords);
}

const char* CKelCmd::PromptText(int32_t record) {
  const KelPromptRecord* r = KelPromptRecordOf(record);
  return r ? Msg(23, r->prompt) : TempString("");
}

int32_t CKelCmd::AskRecord(int32_t record, int32_t flags) {
  const KelPromptRecord* r = KelPromptRecordOf(record);
  if (!r) return kKelActCancel;
  const char* keywords = KeywordList(record);
  const char* prompt = PromptText(record);
  return GetKeyword(prompt, keywords, r->actions, flags);
}

// Buffer 1 receives the answer and is emptied before the host is asked, so `prompt` and `keywords`
// must not lie in it. An empty answer is replaced by the prompt's default: "Mode <All>:" is then
// matched as "All".
int32_t CKelCmd::GetKeyword(const char* prompt, const char* keywords, const int32_t* actions, int32_t flags) {
  InputStarts();
  const QdHostFuncs* h = KelHostFuncs();
  mText1[0] = 0;
  if (!h) return kKelActCancel;
  h->setInputKeywords(flags, keywords);
  const int32_t st = Answered(h->askKeyword(prompt, mText1, kBufferSize));
  if (!mText1[0]) PromptDefault(prompt);
  if (IsFailure(st)) return kKelActCancel;
  return MatchKeyword(keywords, mText1, actions);
}

// Answers 0 when an object was picked, with its name in `name`, and otherwise an action code. The
// old containers are released before the host can store a new chain over them.
int32_t CKelCmd::GetObjectOrKeyword(const char* prompt, const char* keywords, const int32_t* actions,
                                    int32_t* name, KelPickData* pick) {
  InputStarts();
  const QdHostFuncs* h = KelHostFuncs();
  if (name) name[0] = name[1] = 0;
  mText1[0] = 0;
  if (!h || !name || !pick) return kKelActCancel;
  pick->Release();
  h->setInputKeywords(2, keywords);
  const int32_t st = Answered(h->pickInside(prompt, name, pick->point, pick->xform, &pick->containers));
  if (st == kQdKeywordTyped) {
    if (h->lastKeyword(mText1, kBufferSize) != kQdNormal) return kKelActCancel;
  } else if (st == kQdError) {
    const int err = ReadShort("ERRNO", -1);
    // These two values are treated like an empty answer and go on to the prompt's default. Other
    // values cancel, and so does an unreadable variable, which reads as -1.
    if (err != 7 && err != 52) return kKelActCancel;
  } else if (st == kQdNormal) {
    if (name[0] || name[1]) return 0;
  } else if (st != kQdNone) {
    return kKelActCancel;
  }
  if (!mText1[0]) PromptDefault(prompt);
  return MatchKeyword(keywords, mText1, actions);
}

int32_t CKelCmd::GetPointOrKeyword(const char* prompt, const char* keywords, const int32_t* actions, double* point,
                                   const double* base) {
  const QdHostFuncs* h = KelHostFuncs();
  mText1[0] = 0;
  if (!h || !point) return kKelActCancel;
  h->setInputKeywords(1, keywords);
  const int32_t st = Answered(h->askPoint(base, prompt, point));
  if (st == kQdNormal) return 0;
  // An empty answer cancels here and does not take the prompt's default, unlike in
  // GetObjectOrKeyword. Only a typed keyword gets past this line.
  if (st != kQdKeywordTyped) return kKelActCancel;
  if (h->lastKeyword(mText1, kBufferSize) != kQdNormal) return kKelActCancel;
  if (!mText1[0]) PromptDefault(prompt);
  return MatchKeyword(keywords, mText1, actions);
}

int32_t CKelCmd::GetIntegerOrKeyword(const char* prompt, const char* keywords, const int32_t* actions,
                                     int32_t* value, int32_t flags) {
  const QdHostFuncs* h = KelHostFuncs();
  mText1[0] = 0;
  if (!h || !value) return kKelActCancel;
  h->setInputKeywords(flags, keywords);
  const int32_t st = Answered(h->askInteger(prompt, value));
  if (st == kQdKeywordTyped) {
    if (h->lastKeyword(mText1, kBufferSize) != kQdNormal) return kKelActCancel;
    return MatchKeyword(keywords, mText1, actions);
  }
  // A number and an empty answer give the same code, so a caller cannot tell them apart by the
  // return value.
  if (st == kQdNone || st == kQdNormal) return kKelActNone;
  return kKelActCancel;
}

// Words and actions are walked in step: in "All Next Exit" the answer "Next" is word 1 and gives
// actions[1]. The match is on the whole word and its exact case. The action table has to end with
// kKelActNone, since each entry is read before the keyword text is tested for its end.
int32_t CKelCmd::MatchKeyword(const char* keywords, const char* answer, const int32_t* actions) {
  if (!answer || !*answer || !keywords || !actions) return kKelActNone;
  const size_t n = std::strlen(answer);
  const char* at = keywords;
  for (int k = 0; actions[k] != kKelActNone; ++k) {
    while (*at == ' ') ++at;
    if (!*at) break;
    const char* end = at;
    while (*end && *end != ' ') ++end;
    if (static_cast<size_t>(end - at) == n && std::memcmp(at, answer, n) == 0) return actions[k];
    at = end;
  }
  return kKelActNone;
}

const char* CKelCmd::PromptDefault(const char* prompt) {
  mText1[0] = 0;
  const char* open = prompt ? std::strchr(prompt, '<') : nullptr;
  const char* close = open ? std::strchr(open + 1, '>') : nullptr;
  // An empty pair "<>" counts as no default, because the closing sign must lie beyond the
  // character after the opening one.
  if (close && close > open + 1) {
    const size_t n = KelHostCut(open + 1, static_cast<size_t>(close - open - 1));
    std::memmove(mText1, open + 1, n);
    mText1[n] = 0;
  }
  return mText1;
}

// ---- plain input ---------------------------------------------------------------

const char* CKelCmd::GetString(const char* prompt, int32_t spaces) {
  InputStarts();
  const QdHostFuncs* h = KelHostFuncs();
  mText1[0] = 0;
  if (!h) return nullptr;
  const int32_t st = Answered(h->askText(spaces, prompt, mText1, kBufferSize, 0));
  if (st == kQdNone) mText1[0] = 0;
  // An empty answer gives "" and a cancel gives null, so callers have to test for null before
  // looking at the text.
  return st == kQdNormal || st == kQdNone ? mText1 : nullptr;
}

int CKelCmd::GetPoint(const char* prompt, double* point, const double* base) {
  InputStarts();
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !point) return 0;
  h->setInputKeywords(1, nullptr);
  return Answered(h->askPoint(base, prompt, point)) == kQdNormal ? 1 : 0;
}

int CKelCmd::PickObject(const char* prompt, int32_t* name, KelPickData* pick) {
  InputStarts();
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !name || !pick) return 0;
  name[0] = name[1] = 0;
  pick->Release();
  const int32_t st = Answered(h->pickInside(prompt, name, pick->point, pick->xform, &pick->containers));
  // A normal status with a zero name still counts as nothing picked.
  return st == kQdNormal && (name[0] || name[1]) ? 1 : 0;
}

int CKelCmd::GetAngle(const char* format, double* angle, const double* base) {
  InputStarts();
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !angle) return 0;
  char now[64] = {0};
  h->angleText(*angle, -1, -1, now, sizeof now);
  // The current angle is shown in the prompt, which is built in buffer 1, so `format` must not lie
  // there.
  KelFormat(mText1, sizeof mText1, format, KelText(now));
  double v = 0;
  const int32_t st = Answered(h->askAngle(base, mText1, &v));
  // The answer goes into `v` first, so `*angle` changes only on a normal status. An empty answer
  // keeps the shown value and still counts as success.
  if (st == kQdNormal) *angle = v;
  return st == kQdNormal || st == kQdNone ? 1 : 0;
}

// Works as GetAngle does: the present distance is offered in the prompt, an empty answer accepts
// it, and a cancel leaves it unchanged with 0 returned.
int CKelCmd::GetDistance(const char* format, double* distance, const double* base) {
  InputStarts();
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !distance) return 0;
  char now[64] = {0};
  h->distanceText(*distance, -1, -1, now, sizeof now);
  KelFormat(mText1, sizeof mText1, format, KelText(now));
  double v = 0;
  const int32_t st = Answered(h->askDistance(base, mText1, &v));
  if (st == kQdNormal) *distance = v;
  return st == kQdNormal || st == kQdNone ? 1 : 0;
}

int CKelCmd::GetSelection(int32_t* set) {
  InputStarts();
  const QdHostFuncs* h = KelHostFuncs();
  if (!set || !h) return 0;
  set[0] = set[1] = 0;
  CKelUi* ui = GetUi();
  int32_t n = 0;
  if (ui && ui->TakeImpliedSelection(set)) {
    if (h->selectionLength(set, &n) == kQdNormal && n >= 1) return 1;
    // An implied set that turns out empty is freed before the user is asked, because the same
    // variable receives the new set. On each return of 0 past the argument test the name is
    // zeroed, so the caller has a set to free only after 1.
    h->selectionFree(set);
    set[0] = set[1] = 0;
  }
  if (Answered(h->selectionSelect(nullptr, nullptr, nullptr, nullptr, set)) != kQdNormal) {
    set[0] = set[1] = 0;
    return 0;
  }
  if (h->selectionLength(set, &n) == kQdNormal && n >= 1) return 1;
  h->selectionFree(set);
  set[0] = set[1] = 0;
  return 0;
}
