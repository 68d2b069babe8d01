// Expression and query evaluation: literals, the user-name functions and
// VALUE — their print forms, their compile into executable nodes (numeric
// constants become DOUBLE PRECISION, character constants take the session's
// character set and collation) and their evaluation.
#include "tav/sql/eval/literal.h"

#include <memory>

#include "tav/foundation/collation.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/rowctor.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/intervaldt.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"

namespace {

// Declared length of the user-name functions' results.
constexpr uint32_t kUserNameLength = 32;

CTavSession* SessionOf(CTavExecContext* ec) { return ec ? ec->mSession : nullptr; }

// The collation the connection names as its default; the library's active
// one when there is no connection to ask.
CTavUcStr DefaultCollation(CTavSession* session) {
  CTavUcStr name;
  CTavDbms* connection = session ? session->Connection() : nullptr;
  if (connection)
    connection->GetDefaultCollation(&name);
  else
    name.Assign(TavActiveCollationName());
  return name;
}

// Character set and collation of a character constant: a literal written
// with an introducer (coercibility implicit) keeps its set; otherwise the
// session's set (SET NAMES) applies when it has one.
void SettleLiteralCollation(CTavChar& value, const CTavChar& literal, CTavSession* session) {
  if (literal.Coercibility() == kTavImplicit) {
    value.SetCharacterSet(literal.CharacterSetName());
    value.SetCollation(DefaultCollation(session));
    value.SetCoercibility(kTavImplicit);
  } else if (session && session->Names().Name().Length() > 0) {
    value.SetCharacterSet(session->Names().Name());
    value.SetCollation(DefaultCollation(session));
    value.SetCoercibility(kTavCoercible);
  }
}

// The displacement a TIME or TIMESTAMP without time zone is read in: the
// session's, or the local one when the node compiles outside a session.
void SessionZone(CTavSession* session, CTavIntervalDT& zone) {
  if (session)
    zone = session->TimeZone();
  else
    TavLocalTimeZone(&zone);
}

// Gives a TIME or TIMESTAMP without time zone the session's displacement;
// the local time as written stays.
void AttachSessionZone(CTavValue& value, CTavSession* session) {
  const int32_t code = value.DatetimeCode();
  if (value.TypeCode() != kTavTypeDatetime || (code != kTavDtTime && code != kTavDtTimestamp))
    return;
  CTavIntervalDT zone(kTavIvHourToMinute, 2);
  SessionZone(session, zone);
  if (code == kTavDtTime) {
    auto& time = static_cast<CTavTime&>(value);
    time.SetWithTimeZone(1);
    time.SetTimeZone(zone);
  } else {
    auto& stamp = static_cast<CTavTimestamp&>(value);
    stamp.SetWithTimeZone(1);
    stamp.SetTimeZone(zone);
  }
}

// The executable form of literal value `literal`.
std::unique_ptr<CTavValue> ExecutableValue(const CTavValue& literal, CTavSession* session) {
  if (literal.IsNumeric()) {
    auto value = std::make_unique<CTavDouble>();
    double d = 0;
    if (literal.GetDouble(&d)) value->SetValue(d);
    return value;
  }
  if (literal.IsCharacter()) {
    auto value = std::make_unique<CTavChar>(uint32_t(literal.DisplayLength()));
    value->Assign(&literal);
    SettleLiteralCollation(*value, static_cast<const CTavChar&>(literal), session);
    return value;
  }
  if (literal.IsBit()) {
    auto value = std::make_unique<CTavBit>(uint32_t(literal.DisplayLength()));
    value->Assign(&literal);
    return value;
  }
  std::unique_ptr<CTavValue> value(literal.Clone());
  AttachSessionZone(*value, session);
  return value;
}

const char* UserText(int32_t which) {
  switch (which) {
    case kTavUserUser: return " USER ";
    case kTavUserCurrentUser: return " CURRENT_USER ";
    case kTavUserSessionUser: return " SESSION_USER ";
    case kTavUserSystemUser: return " SYSTEM_USER ";
    default: return nullptr;
  }
}

// The result column's name, kept as written (delimited).
const char* UserColumnName(int32_t which) {
  switch (which) {
    case kTavUserUser:
    case kTavUserCurrentUser: return "User";
    case kTavUserSessionUser: return "Session User";
    case kTavUserSystemUser: return "System User";
    default: return nullptr;
  }
}

}  // namespace

// --- CTavNodeLiteral ------------------------------------------------------------------

CTavNodeLiteral::CTavNodeLiteral(const CTavNodeLiteral& other) : CTavNode(other) {
  if (other.mLiteral) mLiteral = other.mLiteral->Clone();
}

CTavNodeLiteral::~CTavNodeLiteral() { delete mLiteral; }

CTavNodeLiteral* CTavNodeLiteral::Clone() const { return new CTavNodeLiteral(*this); }

int32_t CTavNodeLiteral::Kind() { return kTavKindLiteral; }

int CTavNodeLiteral::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (mLiteral) {
      CTavUcStr text;  // the value printer writes a string of its own
      mLiteral->PrintLiteral(&text);
      out.Append(text);
    } else
      out.Append("Literal");
    return 1;
  });
}

CTavNode* CTavNodeLiteral::CompileValue(CTavColDsc* column, CTavExecContext* ec,
                                        CTavCompileContext*) {
  return TavTry(
      [&]() -> CTavNode* {
        CTavSession* session = SessionOf(ec);
        auto result = std::make_unique<CTavNodeLiteral>();
        const CTavValue* literal = mLiteral;
        if (!literal) {
          // A compiled literal (a folded constant) compiled again: its value
          // object is already executable and gives the type.
          if (!Value()) return TavRaiseNotSupported(), nullptr;
          result->SetValue(Value()->Clone());
          if (column) {
            column->Clear();
            column->SetType(Value());
          }
          return result.release();
        }
        std::unique_ptr<CTavValue> value = ExecutableValue(*literal, session);
        if (column) {
          column->Clear();
          column->SetNullable(1);
          if (literal->IsCharacter() || literal->IsBit()) {
            std::unique_ptr<CTavValue> type(value->Clone());
            type->SetNull();
            column->SetType(type.get());
          } else {
            column->SetType(literal);
          }
        }
        result->SetValue(value.release());
        return result.release();
      },
      [&](TavConditionCode code) -> CTavNode* {
        if (column) column->Clear();
        return TavRethrow(code), nullptr;
      });
}

CTavNode* CTavNodeLiteral::CompileRow(CTavColDscList** columns, CTavExecContext* ec,
                                      CTavCompileContext* cc) {
  return TavCompileSingleValueRow(*this, columns, ec, cc);
}

CTavValue* CTavNodeLiteral::Evaluate(CTavExecContext*) {
  // A parse literal has no value object: it is not executable.
  if (!Value()) return TavRaiseNotSupported(), nullptr;
  return Value();
}

// --- CTavNodeLiteralExec ----------------------------------------------------------------

CTavValue* CTavNodeLiteralExec::Evaluate(CTavExecContext* ec) {
  if (mBorrowed) return mBorrowed;
  return CTavNodeLiteral::Evaluate(ec);
}

// --- CTavNodeUser ---------------------------------------------------------------------------

CTavNodeUser::CTavNodeUser(const CTavNodeUser& other) : CTavNode(other), mWhich(other.mWhich) {}

CTavNodeUser* CTavNodeUser::Clone() const { return new CTavNodeUser(*this); }

int32_t CTavNodeUser::Kind() { return kTavKindUser; }

int CTavNodeUser::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (const char* text = UserText(mWhich)) out.Append(text);
    return 1;
  });
}

CTavNode* CTavNodeUser::CompileValue(CTavColDsc* column, CTavExecContext*, CTavCompileContext*) {
  return TavTry(
      [&]() -> CTavNode* {
        CTavChar type(kUserNameLength);
        auto result = std::make_unique<CTavNodeUser>();
        result->SetWhich(mWhich);
        result->SetValue(type.Clone());
        if (column) {
          column->Clear();
          column->SetType(&type);
          if (const char* name = UserColumnName(mWhich)) {
            CTavIdent ident;
            ident.Set(1, CTavUcStr(), CTavUcStr(name));  // delimited: kept as written
            column->SetName(ident);
          }
        }
        return result.release();
      },
      [&](TavConditionCode code) -> CTavNode* {
        if (column) column->Clear();
        return TavRethrow(code), nullptr;
      });
}

CTavValue* CTavNodeUser::Evaluate(CTavExecContext* ec) {
  CTavValue* value = Value();
  if (!value) return TavRaiseNotSupported(), nullptr;
  CTavSession* session = SessionOf(ec);
  switch (mWhich) {
    case kTavUserUser:
    case kTavUserCurrentUser:
      if (session)
        value->SetString(session->CurrentUser());
      else
        value->SetNull();
      break;
    case kTavUserSessionUser:
      if (session)
        value->SetString(session->SessionUser());
      else
        value->SetNull();
      break;
    case kTavUserSystemUser:
      value->SetString(CTavUcStr("SYSTEM_USER"));
      break;
    default:
      break;
  }
  return value;
}

// --- CTavNodeDomainValue ------------------------------------------------------------------

CTavNodeDomainValue* CTavNodeDomainValue::Clone() const { return new CTavNodeDomainValue(); }

int32_t CTavNodeDomainValue::Kind() { return kTavKindDomainValue; }

int CTavNodeDomainValue::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" VALUE ");
    return 1;
  });
}
