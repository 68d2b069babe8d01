// FoxPro driver: the driver module, the work of the program's hooks and the
// process-wide code-page table.
#include "drivers/fox/module.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "drivers/fox/connection.h"
#include "drivers/fox/diag.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace {

// The table: rows of kTavFoxCodePageRow bytes, ended by a row whose name is
// empty. Published only when complete; read-only until it is freed.
std::atomic<uint8_t*> gCodePages{nullptr};
// Serialises building and freeing, so that one connection builds the table
// while the others wait for it.
std::mutex gCodePagesLock;

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool AsciiEqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
  }
  return *a == *b;
}

}  // namespace

// --- Code-page table ------------------------------------------------------------

int TavFoxLoadCodePages() {
  if (gCodePages.load(std::memory_order_acquire)) return 1;
  std::lock_guard<std::mutex> guard(gCodePagesLock);
  if (gCodePages.load(std::memory_order_acquire)) return 1;

  // Owned until published; a raise frees it on the way out.
  struct Block {
    uint8_t* mData = nullptr;
    ~Block() { TavFree(mData); }
  } block;
  int32_t rows = 0;
  {
    CTavIniFile ini;
    rows = ini.SelectSection(kTavFoxCodePageSection);
    if (rows < 0) rows = 0;
    block.mData = static_cast<uint8_t*>(
        TavAlloc(static_cast<uint32_t>(rows + 1) * static_cast<uint32_t>(kTavFoxCodePageRow)));
    if (!block.mData) return 0;  // the raise returned
    CTavUcStr key;
    CTavUcStr value;
    for (int32_t i = 0; i < rows; ++i) {
      uint8_t* row = block.mData + static_cast<size_t>(i) * kTavFoxCodePageRow;
      key.Empty();
      value.Empty();
      ini.GetEntry(i, &key, &value);
      key.ToMb(reinterpret_cast<char*>(row), kTavFoxCodePageName);
      row[kTavFoxCodePageName - 1] = 0;  // a longer name is cut to 63 bytes
      row[kTavFoxCodePageName] = static_cast<uint8_t>(static_cast<uint32_t>(value.ToInt()) & 0xFF);
    }
  }
  gCodePages.store(block.mData, std::memory_order_release);
  block.mData = nullptr;
  return 1;
}

void TavFoxFreeCodePages() {
  std::lock_guard<std::mutex> guard(gCodePagesLock);
  TavFree(gCodePages.exchange(nullptr, std::memory_order_acq_rel));
}

int32_t TavFoxCodePageByte(const char* name) {
  const uint8_t* table = gCodePages.load(std::memory_order_acquire);
  if (table && name) {
    for (const uint8_t* row = table; row[0]; row += kTavFoxCodePageRow) {
      if (AsciiEqualNoCase(reinterpret_cast<const char*>(row), name)) return row[kTavFoxCodePageName];
    }
  }
  TavFoxRaiseDiag(kTavFoxDiagConn, 24, "Unsupported codepage");
  return -1;
}

const char* TavFoxCodePageName(uint8_t byte) {
  const uint8_t* table = gCodePages.load(std::memory_order_acquire);
  if (table) {
    for (const uint8_t* row = table; row[0]; row += kTavFoxCodePageRow) {
      if (row[kTavFoxCodePageName] == byte) return reinterpret_cast<const char*>(row);
    }
  }
  TavFoxRaiseDiag(kTavFoxDiagConn, 25, "Unsupported codepage number");
  return nullptr;
}

// --- Hooks ------------------------------------------------------------------------

int TavFoxDriverStartup() { return TavOpenDriverMsgFile(kTavFoxMsgFileName); }

void TavFoxDriverShutdown() {
  TavFoxFreeCodePages();
  TavCloseDriverMsgFile();
}

CTavDrvModule* TavFoxCreateModule() {
  return TavTry([]() -> CTavDrvModule* { return new CTavFoxModule; },
                [](TavConditionCode) -> CTavDrvModule* { return nullptr; });
}

// --- CTavFoxModule ----------------------------------------------------------------

CTavFoxModule::~CTavFoxModule() {
  while (mDbmsList) delete mDbmsList;  // each destructor unlinks its object
}

int CTavFoxModule::Init() { return TavFoxLoadCodePages(); }

int CTavFoxModule::Term() {
  while (mDbmsList) delete mDbmsList;
  return 1;
}

int CTavFoxModule::GetIdent(CTavUcStr* ident) {
  if (!ident) return TavRaise(kTavErrNullArgument);
  ident->Assign(kTavFoxIdent);
  return 1;
}

int CTavFoxModule::Connect(CTavDbms** connection, const CTavUcStr* environment, const CTavUcStr*,
                           const CTavUcStr*) {
  if (!connection || !environment) return TavRaise(kTavErrNullArgument);
  std::unique_ptr<CTavFoxDbms> dbms(new CTavFoxDbms);
  dbms->LinkInto(&mDbmsList);
  if (!dbms->TavFoxDbmsSetUp(*environment)) return 0;  // the raise returned; the object goes
  *connection = dbms.release();
  return 1;
}

int CTavFoxModule::Disconnect(CTavDbms** connection) {
  if (!connection) return TavRaise(kTavErrNullArgument);
  CTavDbms* doomed = *connection;
  *connection = nullptr;
  delete doomed;
  return 1;
}
