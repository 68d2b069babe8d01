// Paradox driver: the driver module CTavPdxModule and the work of the
// program's three hooks. The server makes one module per client attachment,
// while the process has one link to one companion: the first Init starts
// the companion, the last Term ends it (a count under a mutex keeps the
// order).
#pragma once

#include <cstdint>

#include "tav/protocol/server/dbms.h"

class CTavPdxDbms;
class CTavPdxLink;
class CTavUcStr;

inline constexpr const char* kTavPdxIdent = "TAV-120020000-Paradox-0001-SQL2-Tessavar Paradox4 driver";

class CTavPdxModule : public CTavDrvModule {
 public:
  CTavPdxModule() = default;
  // As Term when Init succeeded and Term did not run.
  ~CTavPdxModule() override;
  CTavPdxModule(const CTavPdxModule&) = delete;
  CTavPdxModule& operator=(const CTavPdxModule&) = delete;

  // Takes the process's link, starting the companion "tavpdx16" when no
  // module holds it yet (CTavPdxLink::Start). A failed start leaves no link
  // and raises its code.
  int Init() override;
  // Disconnects every DBMS object of the list (a failure makes the answer 0
  // and the next one follows); then gives the link back: the last module
  // sends request 1, makes the close exchange and destroys the link. 0 when
  // a step failed, else 1.
  int Term() override;
  int GetIdent(CTavUcStr* ident) override;
  // A new CTavPdxDbms: a password of more than 15 characters (2, 1) before
  // anything is sent; the options (ReadOptions), request 0 with the
  // session block, request 16 with the password when one is given. The
  // user name is not used. A failed step deletes the object, leaves
  // *connection null and raises.
  int Connect(CTavDbms** connection, const CTavUcStr* environment, const CTavUcStr* user,
              const CTavUcStr* password) override;
  // Takes *connection out of the list and clears the reference; releases
  // its open tables (a failure makes the answer 0), sends request 17 when
  // it holds a password (its failure swallowed), deletes it.
  int Disconnect(CTavDbms** connection) override;

  CTavPdxLink* Link() const { return mLink; }
  int32_t Count() const { return mCount; }

 private:
  // Gives the process's link back; answers 0 when the last holder's end
  // exchanges failed.
  int ReleaseLink();

  CTavPdxLink* mLink = nullptr;
  CTavPdxDbms* mHead = nullptr;
  CTavPdxDbms* mTail = nullptr;
  int32_t mCount = 0;
};

// The work of the program's hooks (drivers/pdx/program/tavpdx.cpp).
int TavPdxDriverStartup();
void TavPdxDriverShutdown();
CTavDrvModule* TavPdxCreateModule();

// The process's link and its holders, for tests: the link (null when no
// module holds it) and the number of modules holding it.
CTavPdxLink* TavPdxSharedLink();
int32_t TavPdxLinkHolders();
