// TAV client interface: the application object. Owns the proxy and the list
// of the sessions made on it; disconnects and ends them together.
#include "tav/client/clientapp.h"

#include <memory>

#include "tav/client/session.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/protocol/proxy.h"

namespace {

CTavClientSession* SessionAt(CTavList* list, int32_t i) { return static_cast<CTavClientSession*>(list->At(i)); }

}  // namespace

CTavClientApp::CTavClientApp() = default;

CTavClientApp::~CTavClientApp() {
  if (mSessions) TavQuietly([&] { End(); });
  // End failed (a session could not be disconnected): the sessions keep
  // their own proxy clones and stay usable, so the shared state is left to
  // them rather than terminated under their feet.
  if (mSessions) ReleaseSessions();
  delete mProxy;
  mProxy = nullptr;
}

int CTavClientApp::Init() {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&] {
    mDiag->Clear();
    // A second Init keeps the first one's proxy and list: sessions may hold
    // clones of that proxy.
    if (mProxy) Fail(kTavClientAlreadyInitialized);
    std::unique_ptr<CTavDriverProxy> proxy;
    std::unique_ptr<CTavList> sessions;
    TavTry(
        [&] {
          proxy.reset(new CTavDriverProxy());
          proxy->Init(mDiag);
          sessions.reset(new CTavList());
        },
        [&](TavConditionCode code) {
          proxy.reset();
          sessions.reset();
          // The proxy posts its own failure when the area held none.
          if (mDiag->Count() == 0 || mDiag->Code(0) != code) mDiag->PostCode(code);
          TavThrow(code, 0, nullptr);
        });
    mProxy = proxy.release();
    mSessions = sessions.release();
    return 1;
  });
}

int CTavClientApp::Term() {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&] {
    mDiag->Clear();
    if (!mProxy || !mSessions) Fail(kTavClientNotInitialized);
    if (DisconnectAll() <= 0) return 0;
    ReleaseSessions();
    // The proxy goes even when its Term fails (connections it could not
    // end stay with the clones that still share its state), so that the
    // application is never left with a proxy but no list.
    std::unique_ptr<CTavDriverProxy> proxy(mProxy);
    mProxy = nullptr;
    proxy->Term(mDiag);
    return 1;
  });
}

int CTavClientApp::End() {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  const int ready = Guarded(0, [&] {
    mDiag->Clear();
    if (!mProxy || !mSessions) Fail(kTavClientNotInitialized);
    RollbackAll();
    return 1;
  });
  return ready == 1 ? Term() : 0;
}

int CTavClientApp::DisconnectAll() {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&] {
    mDiag->Clear();
    if (!mProxy || !mSessions) Fail(kTavClientNotInitialized);
    // Every session is checked before any is disconnected.
    int32_t active = 0;
    for (int32_t i = 0; i < mSessions->Count(); ++i) {
      CTavClientSession* session = SessionAt(mSessions, i);
      if (!session || session->mConnection == 0) continue;
      int32_t capabilities = 0;
      mProxy->GetInfo(mDiag, session->mConnection, kTavInfoCapabilities, &capabilities);
      if ((static_cast<uint32_t>(capabilities) & kTavCapTransactions) == 0) continue;
      int32_t open = 0;
      mProxy->GetInfo(mDiag, session->mConnection, kTavInfoTransactionOpen, &open);
      // Any answer but 0 counts as open: an unexpected answer must not
      // let a transaction be dropped by the disconnect.
      if (open == 0) continue;
      mDiag->SetItem(kTavDiagServerName, session->Name());
      mDiag->SetItem(kTavDiagConnectionName, session->Name());
      mDiag->PostCode(kTavClientTxActiveAtDisconnect);
      ++active;
    }
    if (active > 0) TavThrow(kTavClientTxActiveAtDisconnect, 0, nullptr);
    for (int32_t i = 0; i < mSessions->Count(); ++i) {
      CTavClientSession* session = SessionAt(mSessions, i);
      if (!session || session->mConnection == 0) continue;
      // A failure (9472, posted here) unwinds to this level and ends the loop.
      session->DisconnectForApp(mDiag);
    }
    return 1;
  });
}

int CTavClientApp::RollbackAll() {
  if (!mSessions) return 1;
  for (int32_t i = 0; i < mSessions->Count(); ++i) {
    CTavClientSession* session = SessionAt(mSessions, i);
    if (session) TavQuietly([&] { session->Rollback(); });
  }
  return 1;
}

int CTavClientApp::AddSession(CTavClientSession* session) {
  if (!mSessions || !session) return 0;
  return mSessions->Append(session);
}

int CTavClientApp::RemoveSession(CTavClientSession* session) {
  if (!mSessions || !session) return 0;
  if (session->mApp == this) session->mApp = nullptr;
  return mSessions->Detach(session);
}

int CTavClientApp::DetachSession(CTavClientSession* session) {
  if (RemoveSession(session) != 1) return 0;
  delete session;
  return 1;
}

void CTavClientApp::ReleaseSessions() {
  if (!mSessions) return;
  while (CTavObject* element = mSessions->First()) {
    static_cast<CTavClientSession*>(element)->mApp = nullptr;
    mSessions->DetachFirst();
  }
  mSessions->DetachAll();  // null elements, if any
  delete mSessions;
  mSessions = nullptr;
}
