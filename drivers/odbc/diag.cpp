// ODBC driver: ODBC return codes and diagnostic records become conditions
// of the current diagnostics area; the driver's own messages; whole texts
// in the connection's character set.
#include <cstring>

#include "drivers/odbc/odbc.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/parse/stmtcodes.h"

namespace {

struct StateRow {
  const char* state;
  TavConditionCode code;
};

// Two rows change the subclass: 08007 is the library's connection failure,
// 40001 its serialization failure.
constexpr StateRow kStates[] = {
    {"01002", 0x0102}, {"01004", 0x0104}, {"01006", 0x0106}, {"07001", 0x0701}, {"07006", 0x0706},
    {"08001", 0x0801}, {"08002", 0x0802}, {"08003", 0x0803}, {"08004", 0x0804}, {"08007", 0x0806},
    {"22001", 0x2201}, {"22003", 0x2203}, {"22005", 0x2205}, {"22008", 0x2208}, {"22012", 0x220C},
    {"22026", 0x221A}, {"23000", 0x2300}, {"24000", 0x2400}, {"25000", 0x2500}, {"28000", 0x2800},
    {"34000", 0x3400}, {"37000", 0x3700}, {"3C000", 0x3C00}, {"40001", 0x4002}, {"42000", 0x4200},
};

// Posts the records of one handle, most recent call's records in order;
// `last` takes each record's SQLSTATE. A text longer than the buffer is
// read again whole: the record stays until the next call on the handle.
void PostRecords(SQLSMALLINT type, SQLHANDLE handle, CTavDDA* area, char* last) {
  if (handle == SQL_NULL_HANDLE) return;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    std::string text(512, '\0');
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native,
                                 reinterpret_cast<SQLCHAR*>(text.data()),
                                 static_cast<SQLSMALLINT>(text.size()), &length);
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
      text.assign(static_cast<size_t>(length) + 1, '\0');
      rc = SQLGetDiagRec(type, handle, record, state, &native,
                         reinterpret_cast<SQLCHAR*>(text.data()),
                         static_cast<SQLSMALLINT>(text.size()), &length);
    }
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return;
    text.resize(strnlen(text.c_str(), text.size()));
    CTavUcStr message;
    message.Assign(text.c_str());
    area->SetCode(kTavOdbcDiag);
    area->SetMessage(message);
    area->Post();
    memcpy(last, state, 6);
  }
}

}  // namespace

TavConditionCode TavOdbcStateCode(const char* state) {
  for (const StateRow& row : kStates)
    if (strcmp(row.state, state) == 0) return row.code;
  return 0;
}

void TavOdbcPostErrors(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  CTavDDA* area = TavCurrentDDA();
  if (!area || !area->Body()) {
    TavThrow(kTavErrBadDDA, 0, nullptr);
    return;
  }
  // The records of the most specific handle given: those of the call just
  // made (a connection's records stay from its own last call).
  char last[6] = "0";
  if (stmt != SQL_NULL_HSTMT)
    PostRecords(SQL_HANDLE_STMT, stmt, area, last);
  else if (dbc != SQL_NULL_HDBC)
    PostRecords(SQL_HANDLE_DBC, dbc, area, last);
  else
    PostRecords(SQL_HANDLE_ENV, env, area, last);
  if (const TavConditionCode code = TavOdbcStateCode(last)) area->PostCode(code);
}

void TavOdbcCheck(SQLRETURN rc, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  switch (rc) {
    case SQL_SUCCESS:
      return;
    case SQL_SUCCESS_WITH_INFO:
      TavOdbcPostErrors(env, dbc, stmt);
      return;
    case SQL_ERROR:
      TavOdbcPostErrors(env, dbc, stmt);
      TavThrow(kTavOdbcDiag, 0, nullptr);
      return;
    case SQL_NO_DATA:
      TavOdbcRaiseCode(kTavErrFetchEnd);
      return;
    default:
      TavOdbcRaiseDiag(kTavOdbcMsgBadReturn, "Invalid ODBC Handler");
      return;
  }
}

void TavOdbcPostDiag(int32_t number, const char* defaultText) {
  CTavDDA* area = TavCurrentDDA();
  if (!area || !area->Body()) {
    TavThrow(kTavErrBadDDA, 0, nullptr);
    return;
  }
  CTavUcStr text;
  TavDriverMessage(1, number, defaultText, &text);
  area->SetCode(kTavOdbcDiag);
  area->SetMessage(text);
  area->Post();
}

int TavOdbcRaiseDiag(int32_t number, const char* defaultText) {
  TavOdbcPostDiag(number, defaultText);
  return TavThrow(kTavOdbcDiag, 0, nullptr);
}

int TavOdbcRaiseCode(TavConditionCode code) { return TavRaise(code); }

std::string TavOdbcText(const CTavUcStr& text, const CTavCharSet* set) {
  const int32_t n = text.MbLengthStrict(set);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  const int32_t written = text.ToMbStrict(out.data(), n + 1, set);
  out.resize(static_cast<size_t>(written < 0 ? 0 : written));
  return out;
}

CTavDDA* TavOdbcRequireArea() {
  CTavDDA* area = TavCurrentDDA();
  if (!area || !area->Body()) {
    TavRaise(kTavErrBadDDA);
    return nullptr;
  }
  return area;
}
