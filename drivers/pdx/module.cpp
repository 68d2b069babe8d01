// Paradox driver: the module, its connect and disconnect, the process's
// shared link and the work of the program's hooks.
#include "drivers/pdx/module.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "drivers/pdx/dbms.h"
#include "drivers/pdx/diag.h"
#include "drivers/pdx/link.h"
#include "drivers/pdx/table.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace {

// The process's one link and the number of modules that hold it. The mutex
// orders the start, the holders and the end; it is never taken while a
// link's own mutex is held.
std::mutex gLinkLock;
CTavPdxLink* gLink = nullptr;
int32_t gHolders = 0;

}  // namespace

CTavPdxLink* TavPdxSharedLink() {
  std::lock_guard<std::mutex> hold(gLinkLock);
  return gLink;
}

int32_t TavPdxLinkHolders() {
  std::lock_guard<std::mutex> hold(gLinkLock);
  return gHolders;
}

// --- Hooks ------------------------------------------------------------------------

int TavPdxDriverStartup() { return TavOpenDriverMsgFile(kTavPdxMsgFileName); }

void TavPdxDriverShutdown() { TavCloseDriverMsgFile(); }

CTavDrvModule* TavPdxCreateModule() {
  return TavTry([]() -> CTavDrvModule* { return new CTavPdxModule; },
                [](TavConditionCode) -> CTavDrvModule* { return nullptr; });
}

// --- CTavPdxModule ----------------------------------------------------------------

CTavPdxModule::~CTavPdxModule() {
  if (mHead || mLink) TavQuietly([&] { Term(); });
}

int CTavPdxModule::Init() {
  if (mLink) return 1;
  std::lock_guard<std::mutex> hold(gLinkLock);
  if (!gLink) {
    std::unique_ptr<CTavPdxLink> link(new CTavPdxLink);
    // A failure destroys the link on the way out: the module keeps none.
    link->Start(kTavPdxCompanionName);
    gLink = link.release();
  }
  ++gHolders;
  mLink = gLink;
  return 1;
}

int CTavPdxModule::ReleaseLink() {
  if (!mLink) return 1;
  mLink = nullptr;
  std::lock_guard<std::mutex> hold(gLinkLock);
  if (--gHolders > 0) return 1;
  std::unique_ptr<CTavPdxLink> link(gLink);
  gLink = nullptr;
  gHolders = 0;
  int result = 1;
  TavTry(
      [&] {
        CTavPdxExchange x(link.get());
        x.Begin();
        x.Send(kTavPdxReqEnd);
      },
      [&](TavConditionCode) { result = 0; });
  TavTry([&] { link->Close(); }, [&](TavConditionCode) { result = 0; });
  return result;
}

int CTavPdxModule::Term() {
  int result = 1;
  // Disconnect takes each object out of the list before anything in it can
  // fail, so the loop ends.
  while (mHead) {
    CTavDbms* first = mHead;
    if (TavTry([&] { return Disconnect(&first); }, [](TavConditionCode) { return 0; }) != 1) result = 0;
  }
  if (ReleaseLink() != 1) result = 0;
  return result;
}

int CTavPdxModule::GetIdent(CTavUcStr* ident) {
  if (!ident) return TavRaise(kTavErrNullArgument);
  ident->Assign(kTavPdxIdent);
  return 1;
}

int CTavPdxModule::Connect(CTavDbms** connection, const CTavUcStr* environment, const CTavUcStr*,
                           const CTavUcStr* password) {
  if (!connection || !environment) return TavRaise(kTavErrNullArgument);
  *connection = nullptr;
  return TavGuarded([&] {
    const CTavUcStr none;
    const CTavUcStr& secret = password ? *password : none;
    if (secret.Length() > kTavPdxMaxPassword)
      return TavPdxRaiseDiag(kTavPdxDiagRequest, 1, "Password is too long");
    if (!mLink) return TavRaise(kTavErrInternal);
    auto dbms = std::make_unique<CTavPdxDbms>();
    uint8_t block[kTavPdxSessionBlockSize] = {};
    dbms->ReadOptions(*environment, block);
    dbms->TakeSession(block, secret);
    dbms->SetLink(mLink);
    {
      CTavPdxExchange x(mLink);
      dbms->Enter(&x);
    }
    CTavPdxDbms* made = dbms.release();
    made->mPrevious = mTail;
    if (mTail) mTail->mNext = made; else mHead = made;
    mTail = made;
    ++mCount;
    *connection = made;
    return 1;
  });
}

int CTavPdxModule::Disconnect(CTavDbms** connection) {
  if (!connection) return TavRaise(kTavErrNullArgument);
  auto* dbms = dynamic_cast<CTavPdxDbms*>(*connection);
  if (!dbms) return TavRaise(kTavErrNullArgument);
  *connection = nullptr;
  bool listed = false;
  for (CTavPdxDbms* d = mHead; d && !listed; d = d->mNext) listed = d == dbms;
  if (listed) {
    if (dbms->mPrevious) dbms->mPrevious->mNext = dbms->mNext; else mHead = dbms->mNext;
    if (dbms->mNext) dbms->mNext->mPrevious = dbms->mPrevious; else mTail = dbms->mPrevious;
    dbms->mNext = dbms->mPrevious = nullptr;
    --mCount;
  }
  int result = 1;
  while (CTavPdxTable* t = dbms->FirstTable()) {
    CTavDbmsTable* table = t;
    if (TavTry([&] { return dbms->ReleaseTable(&table); }, [](TavConditionCode) { return 0; }) != 1) result = 0;
    if (table) delete t;  // a release that failed before it deleted
  }
  if (dbms->Link()) {
    TavQuietly([&] {
      CTavPdxExchange x(dbms->Link());
      dbms->Leave(&x);
    });
  }
  delete dbms;
  return result;
}
