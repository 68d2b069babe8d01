// Driver framework: tables of other environments, read through the
// connection's client proxy, and the session's inter-database statements.
#include "tav/protocol/server/interdb.h"

#include <atomic>
#include <charconv>
#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/proxy.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/node.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/intervaldt.h"
#include "tav/values/value.h"

namespace {

// Counts the nested active scopes of this thread, so that an inner scope ending leaves the outer
// one in force; another thread's scopes do not show here.
thread_local int32_t gInterDbDepth = 0;
// Shared by the threads of the process, so that two remote cursors made at the same time still get
// different numbers.
std::atomic<uint32_t> gNextCursorNumber{0};

// Runs `body`; a condition is raised again after `undo` ran.
template <class Body, class Undo>
int Undoing(Body&& body, Undo&& undo) {
  // The handler runs `undo` first and raises last, so `undo` must not raise itself or the original
  // code is lost. A code of 0 is raised as kTavErrInternal, which keeps the failure from passing
  // for "no condition".
  return TavTry(std::forward<Body>(body), [&](TavConditionCode code) {
    undo(code);
    return TavThrow(code ? code : kTavErrInternal, 0, nullptr);
  });
}

// Ignores whatever `body` raises (destructors, clean-up after a failure).
template <class Body>
void Quiet(Body&& body) {
  // The handler turns a condition into an answer that nobody reads, so the caller's next clean-up
  // step runs regardless.
  TavTry(
      [&] {
        body();
        return 1;
      },
      [](TavConditionCode) { return 0; });
}

// What a failure leaves for the client: the other driver's conditions (in
// `own`) merged into the caller's area, then the code unless it is there.
void Report(CTavDDA* caller, CTavDDA* own, TavConditionCode code) {
  // The merge comes before the comparison, so a code that the other driver's area already brought
  // in at index 0 is not posted twice. Without a caller's area nothing is reported, and a code of
  // 0 posts nothing beyond the merged conditions.
  if (!caller) return;
  if (own && own->Count() > 0) caller->Merge(*own);
  if (code != 0 && (caller->Count() == 0 || caller->Code(0) != code)) caller->PostCode(code);
}

CTavUcStr Ascii(const char* ascii) {
  CTavUcStr s;
  s.Assign(ascii);
  return s;
}

// The SQL character literal of `value` through the literal printer; false
// when the value does not fit a character value.
bool CharacterLiteral(const CTavUcStr& value, CTavUcStr* out) {
  // The length is checked before the CTavChar is built, because it becomes the capacity of that
  // value.
  if (value.Length() > static_cast<int32_t>(CTavChar::kMaxLength)) return false;
  // An empty text still gets a capacity of 1; with the varying flag set below, its own length
  // stays 0.
  CTavChar literal(static_cast<uint32_t>(value.Length() > 0 ? value.Length() : 1));
  literal.SetVarying(1);
  if (!literal.SetString(value)) return false;
  return literal.PrintLiteral(out) == 1;
}

}  // namespace

// --- Scope and helpers ------------------------------------------------------------

CTavInterDbScope::CTavInterDbScope(bool active) : mActive(active) {
  // An inactive scope leaves the counter alone, and the destructor tests the same flag, so each
  // increment has exactly one decrement.
  if (mActive) ++gInterDbDepth;
}

CTavInterDbScope::~CTavInterDbScope() {
  if (mActive) --gInterDbDepth;
}

bool CTavInterDbScope::Active() { return gInterDbDepth > 0; }

// The characters are overwritten while the length still covers them; after Empty the loop would
// have nothing to visit. Copies made earlier are separate strings for the caller to wipe.
void TavWipeString(CTavUcStr& s) {
  for (int32_t i = 0; i < s.Length(); ++i) s.SetAt(i, u'\0');
  s.Empty();
}

// fetch_add answers the number before the addition, so the first name is C1, then C2 and so on.
// The counter is 32 bits wide and starts again after its last value.
CTavIdent TavNewTableCursorName() {
  const uint32_t n = gNextCursorNumber.fetch_add(1, std::memory_order_relaxed) + 1;
  // The letter, at most ten digits of a 32-bit number and the terminator need 12 places. The end
  // given to to_chars holds back the last place for that terminator.
  char digits[16] = {'C'};
  auto done = std::to_chars(digits + 1, digits + sizeof digits - 1, n);
  *done.ptr = 0;
  return CTavIdent(digits);
}

// Splits a delimited server name at its first two slashes into environment, user and password.
// Later slashes belong to the password: "prod/ann/x/y" gives prod, ann and x/y. Parts that are not
// written come back empty.
void TavSplitServerName(const CTavIdent& server, CTavUcStr* environment, CTavUcStr* user,
                        CTavUcStr* password) {
  if (!environment || !user || !password) {
    TavRaise(kTavErrNullArgument);
    return;
  }
  // The outputs are cleared before any early return, so a name with fewer parts cannot leave a
  // user or password from an earlier call.
  environment->Empty();
  user->Empty();
  password->Empty();
  const CTavUcStr& name = server.Name();
  // A regular identifier is not searched for slashes; all of it is the environment.
  if (!server.IsDelimited()) {
    *environment = name;
    return;
  }
  const int32_t n = name.Length();
  const char16_t* t = name.Text();
  int32_t first = -1;
  int32_t second = -1;
  for (int32_t i = 0; i < n; ++i) {
    if (t[i] != u'/') continue;
    if (first < 0) {
      first = i;
    } else {
      second = i;
      break;
    }
  }
  if (first < 0) {
    *environment = name;
    return;
  }
  // Assign with a count of 0 would take the whole rest: empty parts stay empty.
  auto part = [&](CTavUcStr* out, int32_t from, int32_t count) {
    if (count > 0) out->Assign(t + from, count);
  };
  // For "a/b/c", n is 5, first is 1 and second is 3: the parts start at 0, 2 and 4 and each count
  // comes to 1.
  part(environment, 0, first);
  // With a single slash the rest is the user: "a/bc" has n 4 and first 1, so the user starts at 2
  // with count 2 and the password stays empty.
  if (second < 0) {
    part(user, first + 1, n - first - 1);
    return;
  }
  part(user, first + 1, second - first - 1);
  part(password, second + 1, n - second - 1);
}

// Joins the printed identifiers with dots. An empty qualifier is left out together with its dot,
// so a name alone prints without a leading dot, and a catalog without a schema gives catalog.name.
CTavUcStr TavRemoteTableText(const CTavIdent& catalog, const CTavIdent& schema,
                             const CTavIdent& name) {
  CTavUcStr text;
  if (catalog.Length() > 0) {
    catalog.Print(&text);
    text.Append(".");
  }
  if (schema.Length() > 0) {
    schema.Print(&text);
    text.Append(".");
  }
  name.Print(&text);
  return text;
}

namespace {
// The operator text of a pushed-down condition, null for a kind that is not one.
const char* OperatorText(int32_t kind) {
  // Each comparison carries its own parameter marker, while IS NULL has none;
  // TavBindConditionMarkers depends on exactly this split. The blank before IS NULL is needed
  // because the text is put straight after the column name.
  switch (kind) {
    case kTavKindGt: return ">?";
    case kTavKindGe: return ">=?";
    case kTavKindEq: return "=?";
    case kTavKindLe: return "<=?";
    case kTavKindLt: return "<?";
    case kTavKindNe: return "<>?";
    case kTavKindIsNull: return " IS NULL";
    default: return nullptr;
  }
}
}  // namespace

// Writes the conditions as one WHERE clause joined by AND, and leaves `text` unchanged when there
// are none. With columns A and B, a greater-than on column 0 and a null test on column 1 give "
// WHERE A>? AND B IS NULL".
void TavAppendConditionTerms(CTavUcStr& text, const CTavColDscList& columns,
                             CTavColumnCondList* conditions) {
  if (!conditions || conditions->Count() == 0) return;
  text.Append(" WHERE ");
  for (int32_t i = 0; i < conditions->Count(); ++i) {
    CTavColumnCond* c = conditions->Get(i);
    if (!c) TavRaise(kTavErrNullArgument);
    const char* op = OperatorText(c->mOperator);
    // An operator that cannot be pushed down or a column index outside the list raises; dropping
    // the term instead would widen the result unnoticed.
    if (!op || c->mColumn < 0 || c->mColumn >= columns.Count()) TavRaise(kTavErrNullArgument);
    if (i > 0) text.Append(" AND ");
    columns.At(c->mColumn).Name().Print(&text);
    text.Append(op);
  }
}

// Gives each marker its value, walking the list in the order in which TavAppendConditionTerms
// wrote it; the two must see the same list. For the conditions =, IS NULL, < the values go to
// markers 0 and 1, as the null test takes no number.
void TavBindConditionMarkers(CTavDDA& area, CTavColumnCondList* conditions) {
  if (!conditions) return;
  int32_t marker = 0;
  for (int32_t i = 0; i < conditions->Count(); ++i) {
    CTavColumnCond* c = conditions->Get(i);
    if (!c || c->mOperator == kTavKindIsNull) continue;
    CTavParamDesc* param = TavGetParam(area, marker++);
    // The cast gives null both for a missing value and for an object that is not a CTavValue;
    // either raises below, so no marker is left unbound.
    auto* value = dynamic_cast<CTavValue*>(c->mValue);
    if (!param) TavRaise(kTavErrIndexRange);
    if (!value || !param->SetBound(value)) TavRaise(kTavErrNullArgument);
  }
}

// --- CTavRemoteSession ---------------------------------------------------------------

CTavRemoteSession::~CTavRemoteSession() {
  // End comes first because it still needs the area for its calls to the other driver.
  End();
  TavWipeString(mPassword);
  delete mArea;
}

// Rolls back and then disconnects. Each call is quieted on its own, so a rollback that fails does
// not keep the connection from being given back. Clearing the handle makes a second End do
// nothing.
void CTavRemoteSession::End() {
  if (mProxy && mArea && mConnection) {
    const CTavUcStr rollback = Ascii("ROLLBACK");
    Quiet([&] { mProxy->ExecuteImmediate(mArea, mConnection, &rollback); });
    Quiet([&] { mProxy->Disconnect(mArea, &mConnection); });
  }
  mConnection = 0;
}

// The password takes part in the comparison, so a login with another password does not share a
// connection that was opened with the right one.
bool CTavRemoteSession::Matches(const CTavUcStr& environment, const CTavUcStr& user,
                                const CTavUcStr& password) const {
  return mEnvironment.Compare(environment) == 0 && mUser.Compare(user) == 0 &&
         mPassword.Compare(password) == 0;
}

void CTavRemoteSession::Execute(const CTavUcStr& text) {
  mProxy->ExecuteImmediate(mArea, mConnection, &text);
}

// Sends the settings kept for this environment in the ini file, in table order. A setting that
// cannot be turned into a literal or that the other driver refuses only posts its own code in the
// caller's area; the rest are still sent and the connection stays usable.
void CTavRemoteSession::SendDefaults(CTavDDA* callerArea) {
  struct Key {
    const char* mKey;
    const char* mStatement;
    TavConditionCode mCode;
  };
  static const Key kKeys[] = {
      {"CATALOG", "SET CATALOG ", kTavErrRemoteCatalog},
      {"SCHEMA", "SET SCHEMA ", kTavErrRemoteSchema},
      {"TIMEZONE", "SET TIME ZONE ", kTavErrRemoteTimeZone},
      {"NAMES", "SET NAMES ", kTavErrRemoteNames},
  };
  CTavIniFile ini;
  for (const Key& key : kKeys) {
    CTavUcStr value;
    // A lookup that raises counts as a key that is not there, and an empty value is skipped in the
    // same way.
    const int found = TavTry([&] { return ini.GetValue(mEnvironment, Ascii(key.mKey), &value); },
                             [](TavConditionCode) { return 0; });
    if (!found || value.Length() == 0) continue;
    CTavUcStr statement = Ascii(key.mStatement);
    bool ready = false;
    // A time zone is written as the word LOCAL or as an interval literal, where the other three
    // settings take a character literal.
    if (key.mCode == kTavErrRemoteTimeZone) {
      if (value.CompareNoCase(u"LOCAL") == 0) {
        statement.Append("LOCAL");
        ready = true;
      } else {
        CTavIntervalDT zone(kTavIvHourToMinute, 2);
        CTavUcStr literal;
        // The parser's own condition stays in a scratch area: the caller
        // learns 22009 alone.
        CTavDDA scratch;
        scratch.Create(2);
        CTavDDA* previous = TavCurrentDDA();
        // Conditions raised while the zone is parsed go to the thread's current area, so that area
        // is exchanged for the scratch one during the call.
        TavSetThreadSlot(1, &scratch);
        ready = TavTry(
                    [&] {
                      if (!zone.SetString(value) || zone.IsNull()) return 0;
                      return zone.PrintLiteral(&literal);
                    },
                    [](TavConditionCode) { return 0; }) == 1;
        // TavTry catches what the parser raises, so this line is reached on failure too. It has to
        // run before `scratch` leaves its block, or the thread would keep a pointer to a destroyed
        // area.
        TavSetThreadSlot(1, previous);
        if (ready) statement.Append(literal);
      }
    } else {
      CTavUcStr literal;
      ready = CharacterLiteral(value, &literal);
      if (ready) statement.Append(literal);
    }
    // Nothing is sent without a complete literal; an unusable value and a refused statement end in
    // the same code.
    const bool sent = ready && TavTry(
                                   [&] {
                                     Execute(statement);
                                     return 1;
                                   },
                                   [](TavConditionCode) { return 0; }) == 1;
    if (!sent && callerArea) callerArea->PostCode(key.mCode);
  }
}

// Connects with the given login, sends the defaults and makes the transaction read only. On
// failure the caller's area receives the conditions and the session is left without connection,
// area or password.
int CTavRemoteSession::Open(CTavDriverProxy* proxy, CTavDDA* callerArea,
                            const CTavUcStr& environment, const CTavUcStr& user,
                            const CTavUcStr& password) {
  return Undoing(
      [&] {
        if (!proxy) TavThrow(kTavErrNullArgument, 0, nullptr);
        std::unique_ptr<CTavDDA> area(new CTavDDA());
        area->Create(kTavRemoteAreaCapacity);
        // The area becomes a member before the connect, because the failure handler reads its
        // conditions from there and then deletes it.
        mArea = area.release();
        mProxy = proxy;
        mConnection = 0;
        mEnvironment = environment;
        mUser = user;
        mPassword = password;
        CTavUcStr env(environment);
        CTavUcStr login(user);
        CTavUcStr secret(password);
        // The connect has its own TavTry so that the local copy of the password is wiped before
        // the failure is raised again. As 0 stands for success here, a condition without a code
        // becomes kTavErrInternal.
        const TavConditionCode failed = TavTry(
            [&] {
              mProxy->Connect(mArea, &mConnection, &env, &login, &secret);
              return TavConditionCode(0);
            },
            [](TavConditionCode code) { return code ? code : kTavErrInternal; });
        TavWipeString(secret);
        if (failed) TavThrow(failed, 0, nullptr);
        SendDefaults(callerArea);
        // Unlike a refused default, a failure here ends the open: a session that is not read only
        // is not handed out.
        Execute(Ascii("SET TRANSACTION READ ONLY"));
        return 1;
      },
      [&](TavConditionCode code) {
        // Reporting and disconnecting both use the area, so they come before its deletion.
        Report(callerArea, mArea, code);
        // Connected and then failed: the other driver gets its connection back.
        if (mConnection && mProxy && mArea)
          Quiet([&] { mProxy->Disconnect(mArea, &mConnection); });
        mConnection = 0;
        delete mArea;
        mArea = nullptr;
        TavWipeString(mPassword);
      });
}

// Answers the connection of a session with the same environment, user and password, or opens a new
// one. The session stays with the list, and the handle is valid only as long as that session
// lives.
TavDrvHandle CTavRemoteSessionList::FindOrCreate(CTavDriverProxy* proxy, CTavDDA* callerArea,
                                                 const CTavUcStr& environment,
                                                 const CTavUcStr& user,
                                                 const CTavUcStr& password) {
  for (CTavObject* o = First(); o; o = Next()) {
    auto* session = static_cast<CTavRemoteSession*>(o);
    if (session->Matches(environment, user, password)) return session->Connection();
  }
  std::unique_ptr<CTavRemoteSession> session(new CTavRemoteSession());
  // Open raises on failure, so a session enters the list only once it is connected; until then the
  // unique_ptr deletes it.
  session->Open(proxy, callerArea, environment, user, password);
  if (!Append(session.get())) return TavRaise(kTavErrNoMemory), 0;
  return session.release()->Connection();
}

// --- CTavRemoteTable -----------------------------------------------------------------

int CTavRemoteTable::Open(CTavDbms* connection, const CTavIdent& server, const CTavIdent& catalog,
                          const CTavIdent& schema, const CTavIdent& name) {
  // The table is opened by preparing a select of all its columns, only to learn their
  // descriptions; they are copied and the statement is freed again. The rows are read later by
  // CTavRemoteKeyCursor with statements of its own. The caller's area is fetched up front for the
  // failure report.
  CTavDDA* caller = TavCurrentDDA();
  TavDrvHandle statement = 0;
  CTavUcStr environment, user, password;
  struct Wipe {
    CTavUcStr* mText;
    // A destructor does the wiping, so the split-off password is cleared on the early failures as
    // well as at the normal end.
    ~Wipe() { TavWipeString(*mText); }
  } wipe{&password};
  return Undoing(
      [&] {
        if (!connection) TavThrow(kTavErrNullArgument, 0, nullptr);
        // Needs an active CTavInterDbScope on this thread, as well as the proxy and session list
        // that TavSessionAllocStatementInterDb sets up on the connection.
        if (!CTavInterDbScope::Active() || !connection->Proxy() || !connection->RemoteSessions())
          TavThrow(kTavErrInterDbNotAllowed, 0, nullptr);
        std::unique_ptr<CTavDDA> area(new CTavDDA());
        area->Create(kTavRemoteAreaCapacity);
        mArea = area.release();
        TavSplitServerName(server, &environment, &user, &password);
        // Only the login written in the table name travels; the session's
        // own user and password stay with this driver.
        mConnection = connection->RemoteSessions()->FindOrCreate(connection->Proxy(), caller,
                                                                 environment, user, password);
        mProxy = connection->Proxy();
        mCatalog = catalog;
        mSchema = schema;
        mName = name;
        mTableText = TavRemoteTableText(catalog, schema, name);
        CTavUcStr text = Ascii("Select * From ");
        text.Append(mTableText).Append(" For Read Only");
        mProxy->Prepare(mArea, mConnection, &statement, &text);
        // The descriptions lie in the area of the prepared statement, so they are copied before
        // that statement is freed.
        const int32_t n = TavGetColumnCount(*mArea);
        std::unique_ptr<CTavColDscList> columns(new CTavColDscList(n));
        for (int32_t i = 0; i < n; ++i) {
          CTavColDsc* column = TavGetColumn(*mArea, i);
          if (!column) TavThrow(kTavErrInternal, 0, nullptr);
          columns->At(i) = *column;
        }
        mProxy->FreeStatement(mArea, &statement);
        mColumns = columns.release();
        return 1;
      },
      [&](TavConditionCode code) {
        // A failure between Prepare and the regular FreeStatement would otherwise leave the
        // statement behind in the other driver.
        if (statement && mProxy && mArea) Quiet([&] { mProxy->FreeStatement(mArea, &statement); });
        Report(caller, mArea, code);
        delete mColumns;
        mColumns = nullptr;
        delete mArea;
        mArea = nullptr;
      });
}

int CTavRemoteTable::GetAccessMode(int32_t* mode) {
  if (!mode) return TavRaise(kTavErrNullArgument);
  *mode = 1;
  return 1;
}

int CTavRemoteTable::InsertRow(CTavPtrArray*) { return TavRaise(kTavErrRemoteReadOnly); }

// Makes a cursor that holds its own copy of the conditions; nothing is sent to the other driver
// before the cursor's Open.
int CTavRemoteTable::OpenCursor(CTavDbmsCursor** cursor, int32_t, CTavColumnCondList* conditions) {
  if (!cursor) return TavRaise(kTavErrNullArgument);
  *cursor = nullptr;
  std::unique_ptr<CTavRemoteKeyCursor> made(new CTavRemoteKeyCursor());
  made->SetUp(this, conditions);
  // The unique_ptr lets go only after the list has taken the cursor, so a failed Append does not
  // leak it.
  if (!mCursors.Append(made.get())) return TavRaise(kTavErrNoMemory);
  *cursor = made.release();
  return 1;
}

// The caller's pointer is cleared before the cursor goes, so it cannot be used afterwards. The
// explicit delete is for a cursor that the list did not hold.
int CTavRemoteTable::CloseCursor(CTavDbmsCursor** cursor) {
  if (!cursor || !*cursor) return TavRaise(kTavErrNullArgument);
  CTavDbmsCursor* doomed = *cursor;
  *cursor = nullptr;
  if (!mCursors.Remove(doomed)) delete doomed;
  return 1;
}

// --- CTavRemoteKeyCursor -------------------------------------------------------------

CTavRemoteKeyCursor::~CTavRemoteKeyCursor() {
  // Closes an open cursor before freeing its statement. Both calls go through the table's proxy,
  // so the table must outlive its cursors.
  if (mTable && mArea && mStatement && mTable->Proxy()) {
    CTavDriverProxy* proxy = mTable->Proxy();
    if (mOpen && mCursor) Quiet([&] { proxy->CloseCursor(mArea, mCursor); });
    Quiet([&] { proxy->FreeStatement(mArea, &mStatement); });
  }
  delete mConditions;
  delete mArea;
  delete mBound;
}

int CTavRemoteKeyCursor::SetUp(CTavRemoteTable* table, CTavColumnCondList* conditions) {
  CTavDDA* caller = TavCurrentDDA();
  return Undoing(
      [&] {
        if (!table || !table->Columns()) TavThrow(kTavErrNullArgument, 0, nullptr);
        std::unique_ptr<CTavDDA> area(new CTavDDA());
        area->Create(kTavRemoteAreaCapacity);
        mTable = table;
        mName = TavNewTableCursorName();
        // The cursor works on a clone, so the caller may drop its list. No conditions become an
        // empty list, which later yields no WHERE clause.
        mConditions = conditions ? conditions->Clone() : new CTavColumnCondList();
        // One slot per table column, so a slot number is the column's index, and an empty slot
        // means the column is not wanted.
        mBound = new CTavPtrArray(table->Columns()->Count());
        mArea = area.release();
        mOpen = 0;
        return 1;
      },
      [&](TavConditionCode code) {
        delete mArea;
        mArea = nullptr;
        delete mBound;
        mBound = nullptr;
        Report(caller, nullptr, code);
      });
}

// Builds the select from the bound columns only, in table order. With A and C bound out of A, B, C
// and an equality on B, the text for table T is "Select A,C FROM T WHERE B=? for read only". Fetch
// relies on this order to find its targets.
void CTavRemoteKeyCursor::Prepare() {
  const CTavColDscList& columns = *mTable->Columns();
  CTavUcStr text = Ascii("Select ");
  int32_t bound = 0;
  for (int32_t j = 0; j < columns.Count(); ++j) {
    if (!mBound->Get(j)) continue;
    if (bound++ > 0) text.Append(",");
    columns.At(j).Name().Print(&text);
  }
  // Nothing bound (a COUNT(*) over the table): every column, so that the
  // other driver gets a valid select list.
  if (bound == 0) text.Append("*");
  text.Append(" FROM ").Append(mTable->TableText());
  TavAppendConditionTerms(text, columns, mConditions);
  text.Append(" for read only");
  mText = text;
  CTavDriverProxy* proxy = mTable->Proxy();
  proxy->Prepare(mArea, mTable->RemoteConnection(), &mStatement, &text);
  proxy->DeclareCursor(mArea, mStatement, &mCursor, &mName, 0, 0);
  if (!mArea->MakeTargets()) TavThrow(kTavErrInternal, 0, nullptr);
  // The markers can be bound only now, because their descriptions come from the Prepare call
  // above.
  TavBindConditionMarkers(*mArea, mConditions);
  // Set last, so that Open can tell a half-finished preparation from a complete one.
  mPrepared = 1;
}

// The first Open prepares the statement and declares the cursor; later ones reuse both and only
// open the cursor again.
int CTavRemoteKeyCursor::Open() {
  CTavDDA* caller = TavCurrentDDA();
  return Undoing(
      [&] {
        if (!mTable || !mArea) TavThrow(kTavErrNullArgument, 0, nullptr);
        if (!mPrepared) Prepare();
        if (!mCursor) return 0;
        mTable->Proxy()->OpenCursor(mArea, mCursor);
        mOpen = 1;
        return 1;
      },
      [&](TavConditionCode code) {
        // A statement whose preparation broke off is freed and both handles are cleared, so the
        // next Open starts from the beginning. If only the opening failed, the finished
        // preparation is kept.
        if (!mPrepared && mStatement) {
          Quiet([&] { mTable->Proxy()->FreeStatement(mArea, &mStatement); });
          mStatement = 0;
          mCursor = 0;
        }
        Report(caller, mArea, code);
      });
}

// Closes the remote cursor but keeps the statement and the handle for another Open. A cursor that
// was never declared answers 0.
int CTavRemoteKeyCursor::Close() {
  CTavDDA* caller = TavCurrentDDA();
  return Undoing(
      [&] {
        if (!mCursor || !mTable) return 0;
        // The flag goes first: a cursor the other side failed to close is
        // not closed again at the end.
        mOpen = 0;
        mTable->Proxy()->CloseCursor(mArea, mCursor);
        return 1;
      },
      [&](TavConditionCode code) { Report(caller, mArea, code); });
}

// Which columns are bound must be settled before the first Open, since Prepare fixes the select
// list then. The value in a filled slot may still be exchanged, as Fetch reads the array anew for
// each row.
int CTavRemoteKeyCursor::BindColumn(int32_t column, CTavValue* value) {
  if (!mBound) return 0;
  return mBound->Set(column, value);
}

// Advances the remote cursor by one row and copies the delivered values into the bound ones. It
// answers 1 for a row and 0 at the end or when the cursor is not open; other failures are reported
// and raised.
int CTavRemoteKeyCursor::Fetch() {
  if (!mOpen || !mCursor || !mTable) return 0;
  CTavDDA* caller = TavCurrentDDA();
  TavConditionCode ended = 0;
  const int answer = TavTry(
      [&] { return mTable->Proxy()->Fetch(mArea, mCursor, kTavFetchNext, 0); },
      [&](TavConditionCode code) {
        // The end of the other driver's rows is the end of this scan.
        if (code == 0x203 || code == 0x200) {
          // These two codes skip Report, so an ordinary end of the scan leaves no condition from
          // here in the caller's area.
          ended = code;
          return 0;
        }
        Report(caller, mArea, code);
        return TavThrow(code ? code : kTavErrInternal, 0, nullptr);
      });
  if (answer != 1 || ended) return 0;
  // Targets are numbered by select list and slots by table column. With slots 0 and 2 filled,
  // target 0 goes to slot 0 and target 1 to slot 2, so the counter moves only for filled slots.
  int32_t target = 0;
  for (int32_t j = 0; j < mBound->Count(); ++j) {
    auto* value = static_cast<CTavValue*>(mBound->Get(j));
    if (!value) continue;
    CTavTargetDesc* desc = TavGetTarget(*mArea, target++);
    CTavValue* delivered = desc ? desc->Bound() : nullptr;
    // A target without a bound value is treated like a delivered null.
    if (!delivered || delivered->IsNull()) {
      value->SetNull();
    } else if (!value->Assign(delivered)) {
      // The columns before this one already hold the new row's values when the assignment fails.
      return TavRaise(kTavErrInternal);
    }
  }
  return 1;
}

int CTavRemoteKeyCursor::UpdateRow(CTavPtrArray*) { return TavRaise(kTavErrRemoteReadOnly); }
int CTavRemoteKeyCursor::DeleteRow() { return TavRaise(kTavErrRemoteReadOnly); }

// --- The session's inter-database statements ---------------------------------------

int TavSessionAllocStatementInterDb(CTavSession* session, CTavSrvStmt** statement) {
  if (!session || !statement) return TavRaise(kTavErrNullArgument);
  CTavDbms* connection = session->Connection();
  if (!connection) return TavRaise(kTavErrNullArgument);
  // Proxy, session list and area are made together, for the connection's first inter-database
  // statement, and later statements share them.
  const bool made = !connection->Proxy() && !connection->RemoteSessions() && !connection->InterDbArea();
  if (made) {
    Undoing(
        [&] {
          std::unique_ptr<CTavDDA> area(new CTavDDA());
          area->Create(kTavRemoteAreaCapacity);
          connection->InterDbArea() = area.release();
          connection->Proxy() = new CTavDriverProxy();
          connection->RemoteSessions() = new CTavRemoteSessionList();
          CTavDDA* current = TavCurrentDDA();
          // The proxy starts with the thread's current area; the connection's own one serves when
          // the thread has none.
          connection->Proxy()->Init(current ? current : connection->InterDbArea());
          return 1;
        },
        [&](TavConditionCode) {
          // The sessions go before the proxy, because a session that ends still calls it to roll
          // back and disconnect.
          delete connection->RemoteSessions();
          connection->RemoteSessions() = nullptr;
          delete connection->Proxy();
          connection->Proxy() = nullptr;
          delete connection->InterDbArea();
          connection->InterDbArea() = nullptr;
        });
  }
  *statement = nullptr;
  session->AllocStatement(statement);
  // The mark is set only on a statement that was really allocated; without one the answer is 0.
  if (*statement) (*statement)->SetInterDb(1);
  return *statement ? 1 : 0;
}

// Runs one statement text with access to other environments allowed for the length of the call. It
// answers 1 when nothing was raised, whatever Prepare and Execute returned.
int TavSessionExecuteImmediateInterDb(CTavSession* session, const CTavUcStr& text) {
  CTavSrvStmt* statement = nullptr;
  if (!TavSessionAllocStatementInterDb(session, &statement) || !statement) return 0;
  // Opened before Prepare, since CTavRemoteTable::Open refuses to work outside such a scope.
  CTavInterDbScope scope;
  // The condition is held back as a code so that the statement can be freed on both paths; it is
  // raised again afterwards.
  const TavConditionCode failed = TavTry(
      [&] {
        statement->SetConnection(session->Connection());
        statement->Prepare(&text);
        statement->Execute();
        return TavConditionCode(0);
      },
      [](TavConditionCode code) { return code ? code : kTavErrInternal; });
  // Quieted so that trouble in freeing does not replace the statement's own failure.
  Quiet([&] { session->FreeStatement(&statement); });
  if (failed) return TavThrow(failed, 0, nullptr);
  return 1;
}
