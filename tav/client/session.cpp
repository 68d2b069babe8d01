// TAV client interface: a client session. Connects to an environment's
// driver, applies its TAV.INI session settings, sends the SQL session and
// transaction statements as immediate statements, and disconnects.
#include "tav/client/session.h"

#include <charconv>

#include "tav/client/clientapp.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/ini.h"
#include "tav/protocol/proxy.h"
#include "tav/values/ident.h"
#include "tav/values/interval.h"
#include "tav/values/intervaldt.h"

// A failure at any step leaves mApp null, so the destructor does not try to take out a session
// that was never registered.
CTavClientSession::CTavClientSession(CTavClientApp* app) {
  if (mDiag) mDiag->Clear();
  if (!app || !app->mProxy || !app->Sessions()) {
    if (mDiag) mDiag->PostCode(kTavClientNotInitialized);
    return;
  }
  // The clone comes first: a session is registered only once it can be
  // taken out again by its destructor.
  TavTry(
      [&] {
        CTavDriverProxy* clone = app->mProxy->Clone();
        if (!clone) TavThrow(kTavErrNoMemory, 0, nullptr);
        // AddSession answers 1 only when the session is in the application's list. Until then the
        // clone belongs to this block alone and has to be deleted before the raise; mProxy and
        // mApp are set together once both steps have succeeded.
        if (app->AddSession(this) != 1) {
          delete clone;
          TavThrow(kTavErrNoMemory, 0, nullptr);
        }
        mProxy = clone;
        mApp = app;
      },
      [&](TavConditionCode code) {
        // A constructor has no result to return, so a failure that arrives with code 0 is still
        // posted as kTavErrNoMemory and leaves a condition to read.
        if (mDiag) mDiag->PostCode(code ? code : kTavErrNoMemory);
      });
}

CTavClientSession::~CTavClientSession() {
  // The order matters: the rollback needs the connection that Disconnect gives up, and both
  // requests travel through mProxy, which is therefore deleted last.
  if (mProxy && mConnected) {
    // Separate levels: a failing rollback must not keep the disconnect
    // from being sent.
    TavQuietly([&] { Rollback(); });
    TavQuietly([&] { Disconnect(); });
  }
  if (mApp) mApp->RemoveSession(this);
  delete mProxy;
  mProxy = nullptr;
}

int CTavClientSession::Connect(const CTavUcStr& environment, const CTavUcStr& user, const CTavUcStr& password) {
  return Guarded(0, [&] {
    if (!CheckReady()) return 0;
    // The password goes straight into the request; the proxy clears the
    // transport's buffers after the reply and the session keeps no copy.
    mProxy->Connect(mDiag, &mConnection, &environment, &user, &password);
    // Set before the settings are applied, so a session whose settings fail still counts as
    // connected and is disconnected by its destructor.
    mConnected = 1;
    // ApplySettings looks its keys up under mName, so the name has to be in place before that
    // call.
    mName = environment;
    ApplySettings();
    return 1;
  });
}

void CTavClientSession::ApplySettings() {
  CTavIniFile ini;
  enum Kind { kCatalog, kSchema, kTimeZone, kNames };
  struct Setting {
    const char* mKey;
    Kind mKind;
    TavConditionCode mReplacement;
  };
  static constexpr Setting kSettings[] = {
      {"CATALOG", kCatalog, kTavClientBadCatalog},
      {"SCHEMA", kSchema, kTavClientBadSchema},
      {"TIMEZONE", kTimeZone, kTavClientBadTimeZone},
      {"NAMES", kNames, kTavClientBadCharSet},
  };
  // Each setting runs in its own TavTry, so one that fails does not keep those after it from being
  // tried, and no failure gets back to Connect.
  for (const Setting& setting : kSettings) {
    TavTry(
        [&] {
          CTavUcStr value;
          // A key that is not found and a key with an empty value are treated alike: no statement
          // is sent and no condition is posted.
          if (!ini.GetValue(mName, CTavUcStr(setting.mKey), &value) || value.Length() == 0) return;
          switch (setting.mKind) {
            case kCatalog:
              SetCatalog(&value);
              break;
            case kSchema:
              SetSchema(&value);
              break;
            case kTimeZone:
              if (value.CompareNoCase("LOCAL") == 0) {
                SetTimeZoneLocal();
              } else {
                // SetTimeZone refuses any interval that is not HOUR TO MINUTE, so the value is
                // parsed into one of that kind. Text that does not parse raises here, before a
                // statement is built.
                CTavIntervalDT displacement(kTavIvHourToMinute, 2, 0);
                if (displacement.SetString(value) != 1) TavThrow(kTavClientBadTimeZone, 0, nullptr);
                SetTimeZone(&displacement);
              }
              break;
            case kNames:
              SetNames(&value);
              break;
          }
        },
        [&](TavConditionCode) { mDiag->PostCode(setting.mReplacement); });
  }
}

int CTavClientSession::Disconnect() {
  return Guarded(0, [&] {
    if (!CheckReady()) return 0;
    const int result = mProxy->Disconnect(mDiag, &mConnection);
    // Only a result of 1 marks the session unconnected. After any other outcome mConnected stays
    // set, and the destructor sends the disconnect again.
    if (result == 1) mConnected = 0;
    return result;
  });
}

// The session's own area is used only by the readiness check; the request reports into appArea,
// which may be null in the failure branch.
int CTavClientSession::DisconnectForApp(CTavDDA* appArea) {
  if (!CheckReady()) return 0;
  return TavTry(
      [&] {
        mProxy->Disconnect(appArea, &mConnection);
        mConnected = 0;
        return 1;
      },
      [&](TavConditionCode) {
        if (appArea) {
          appArea->SetItem(kTavDiagServerName, mName);
          appArea->SetItem(kTavDiagConnectionName, mName);
          appArea->PostCode(kTavClientTxStateInvalid);
        }
        return TavThrow(kTavClientTxStateInvalid, 0, nullptr), 0;
      });
}

// The condition is posted before it is raised, so a guarded caller finds it in the area.
// SendGuarded, SetNamed, SetTimeZone, SetConstraintsMode and Commit each supply the guard this
// method lacks.
int CTavClientSession::ExecuteImmediate(const CTavUcStr& text) {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  mDiag->Clear();
  if (mConnection == 0 || !mProxy) {
    mDiag->PostCode(kTavClientBadStatementName);
    return RaiseAlone(kTavClientBadStatementName, 0);
  }
  return mProxy->ExecuteImmediate(mDiag, mConnection, &text);
}

int CTavClientSession::SendGuarded(const CTavUcStr& text) {
  return Guarded(0, [&] { return ExecuteImmediate(text); });
}

// The name is sent as a character literal, not as an identifier. With the prefix "SET SCHEMA " and
// the name a'b, the text becomes SET SCHEMA 'a''b'.
int CTavClientSession::SetNamed(const char* prefix, const CTavUcStr* name, TavConditionCode emptyCode) {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&] {
    if (!name || name->Length() == 0) {
      // ExecuteImmediate, which normally clears the area, is not reached on this path, so old
      // conditions are removed here before the new one is added.
      mDiag->Clear();
      Fail(emptyCode);
    }
    CTavUcStr text(prefix);
    text.Append(u'\'');
    const char16_t* units = name->Text();
    for (int32_t i = 0; i < name->Length(); ++i) {
      // Without the second quote, a quote inside the name would end the literal early and the rest
      // of the name would be read as SQL.
      if (units[i] == u'\'') text.Append(u'\'');
      text.Append(units[i]);
    }
    text.Append(u'\'');
    return ExecuteImmediate(text);
  });
}

int CTavClientSession::SetCatalog(const CTavUcStr* name) { return SetNamed("SET CATALOG ", name, kTavClientBadCatalog); }

int CTavClientSession::SetSchema(const CTavUcStr* name) { return SetNamed("SET SCHEMA ", name, kTavClientBadSchema); }

int CTavClientSession::SetNames(const CTavUcStr* name) { return SetNamed("SET NAMES ", name, kTavClientBadCharSet); }

int CTavClientSession::SetSessionAuthorization(const CTavUcStr* name) {
  return SetNamed("SET SESSION AUTHORIZATION ", name, kTavClientBadAuthorization);
}

int CTavClientSession::SetTimeZoneLocal() { return SendGuarded(CTavUcStr("SET TIME ZONE LOCAL")); }

int CTavClientSession::SetTimeZone(const CTavIntervalDT* displacement) {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&] {
    // The null test has to come first, because the other two tests dereference the pointer.
    if (!displacement || displacement->IntervalCode() != kTavIvHourToMinute || displacement->IsNull()) {
      mDiag->Clear();
      Fail(kTavErrBadArguments);
    }
    // The value printer writes its own string; the literal is appended.
    CTavUcStr literal;
    if (displacement->PrintLiteral(&literal) != 1) {
      mDiag->Clear();
      Fail(kTavErrBadArguments);
    }
    CTavUcStr text("SET TIME ZONE ");
    text.Append(literal);
    return ExecuteImmediate(text);
  });
}

// Values outside the listed ones are not refused: any access but 1 gives READ WRITE, and any
// isolation but 1 to 3 gives SERIALIZABLE. For example, isolation 2, access 1 and size 10 give SET
// TRANSACTION READ ONLY,ISOLATION LEVEL READ COMMITTED,DIAGNOSTICS SIZE 10.
int CTavClientSession::SetTransaction(int32_t isolation, int32_t access, int32_t diagnosticsSize) {
  CTavUcStr text("SET TRANSACTION ");
  text.Append(access == 1 ? "READ ONLY," : "READ WRITE,");
  text.Append("ISOLATION LEVEL ");
  switch (isolation) {
    case 1:
      text.Append("READ UNCOMMITTED,");
      break;
    case 2:
      text.Append("READ COMMITTED,");
      break;
    case 3:
      text.Append("REPEATABLE READ,");
      break;
    default:
      text.Append("SERIALIZABLE,");
      break;
  }
  text.Append("DIAGNOSTICS SIZE ");
  // The longest int32_t text, -2147483648, has 11 characters, so to_chars cannot run out of room
  // in 16. It writes no terminator, which is why the length is passed to Append.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, diagnosticsSize).ptr;
  text.Append(digits, static_cast<int32_t>(end - digits));
  return SendGuarded(text);
}

// The mode is appended directly after the name or ALL, so it must begin with a space: a null name
// with " DEFERRED" gives SET CONSTRAINTS ALL DEFERRED.
int CTavClientSession::SetConstraintsMode(const CTavUcStr* name, const char* mode) {
  return Guarded(0, [&] {
    CTavUcStr text("SET CONSTRAINTS ");
    if (!name || name->Length() == 0) {
      text.Append("ALL");
    } else {
      CTavIdent ident;
      ident.SetName(*name);
      ident.Print(&text);
    }
    text.Append(mode);
    return ExecuteImmediate(text);
  });
}

int CTavClientSession::SetConstraints(const CTavUcStr* name) { return SetConstraintsMode(name, " DEFERRED"); }

int CTavClientSession::SetConstraintsImmediate(const CTavUcStr* name) {
  return SetConstraintsMode(name, " IMMEDIATE");
}

int CTavClientSession::Commit() {
  // Only the code is raised: the driver's conditions stay in the area.
  return GuardedCodeOnly(0, [&] { return ExecuteImmediate(CTavUcStr("COMMIT WORK")); });
}

int CTavClientSession::Rollback() { return SendGuarded(CTavUcStr("ROLLBACK WORK")); }

int CTavClientSession::DriverCall() {
  return Guarded(0, [&] {
    if (!CheckReady()) return 0;
    return mProxy->DriverCall(mDiag, mConnection);
  });
}
