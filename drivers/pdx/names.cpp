// Paradox driver: names that become paths or TAV.INI keys.
#include "drivers/pdx/names.h"

#include "drivers/pdx/diag.h"
#include "tav/foundation/file.h"
#include "tav/foundation/try.h"

namespace {

// The option keys of a Paradox environment and the library's keys.
constexpr const char* kReservedKeys[] = {
    "NETPATH",    "NETNAME",  "SHARE",    "LOCKING", "BUFSIZE", "MAXTABLES", "MAXRECBUFS",
    "SORTORDER",  "CLIENTNAME", "MAXLOCKS", "MAXFILES", "CREATEMODE", "WINMODE", "TEMP_DIR",
    "NAMES",      "TIMEOUT",  "CATALOG",  "SCHEMA",  "USER",    "TIMEZONE",  "DRIVER"};

bool IsControl(char16_t c) { return c < 0x20 || c == 0x7F; }

}  // namespace

// The text is empty when the conversion gives no usable count, so a diagnostic can still be built
// from it.
TavPdxNarrowName::TavPdxNarrowName(const CTavUcStr& name) {
  // One byte of the 129 is held back here, so the conversion may fill at most 128 and the NUL
  // still has room.
  const int32_t n = name.ToMb(mText, sizeof mText - 1);
  mText[n >= 0 && n < static_cast<int32_t>(sizeof mText) ? n : 0] = '\0';
}

bool TavPdxExistingDirectory(const CTavUcStr& name, CTavUcStr* out) {
  // Looked at first, so that a missing directory posts nothing.
  if (name.Length() == 0 || !TavFileExists(name)) return false;
  // A condition raised while the path is resolved becomes false here, so the caller sees a plain
  // "no such directory".
  const bool ok = TavTry([&] { return TavFullPath(name, out) == 1; }, [](TavConditionCode) { return false; });
  return ok && out->Length() > 0 && *out->At(out->Length() - 1) == u'/';
}

void TavPdxCheckFileName(const CTavUcStr& name) {
  const int32_t n = name.Length();
  bool bad = n == 0;
  for (int32_t i = 0; i < n && !bad; ++i) {
    const char16_t c = *name.At(i);
    // A single point is allowed, a second one right after it is not: "A.B" passes, while "A..B" is
    // refused at index 1.
    bad = IsControl(c) || c == u'/' || c == u'\\' || c == u':' || (c == u'.' && i + 1 < n && *name.At(i + 1) == u'.');
  }
  if (!bad) return;
  const TavPdxNarrowName narrow(name);
  TavPdxRaiseDiag(kTavPdxDiagConfig, kTavPdxDiagBadFileName, "Invalid name %s", narrow.Text());
}

bool TavPdxIsReservedKey(const CTavUcStr& key) {
  for (const char* reserved : kReservedKeys)
    if (key.CompareNoCase(reserved) == 0) return true;
  return false;
}

void TavPdxCheckCatalogName(const CTavUcStr& name, bool catalog, int32_t keyLength) {
  // The whole key is measured, not the name alone: a catalog of 100 characters, the point and a
  // schema of 27 make 128 and are refused.
  if (keyLength >= 128) {
    TavPdxRaiseDiag(kTavPdxDiagConfig, 6, "Schema name or catalog name is too long");
    return;
  }
  bool bad = name.Length() == 0 || TavPdxIsReservedKey(name);
  for (int32_t i = 0; i < name.Length() && !bad; ++i) {
    const char16_t c = *name.At(i);
    // The point is refused for catalogs only, because CREATE SCHEMA writes its key as catalog,
    // point, schema, and a point in the catalog part would blur that border.
    bad = IsControl(c) || c == u'=' || c == u'[' || c == u']' || c == u';' || (catalog && c == u'.');
  }
  if (!bad) return;
  const TavPdxNarrowName narrow(name);
  TavPdxRaiseDiag(kTavPdxDiagConfig, kTavPdxDiagBadCatalogName, "Name %s can not be used for a catalog or schema",
                  narrow.Text());
}
