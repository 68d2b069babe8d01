// Paradox driver: the native statements ENCRYPT, DECRYPT and UPGRADE
// (request 19), CREATE CATALOG and CREATE SCHEMA (TAV.INI and the
// connection's descriptors), and their tokenizer.
#include <cstring>
#include <memory>

#include "drivers/pdx/dbms.h"
#include "drivers/pdx/diag.h"
#include "drivers/pdx/link.h"
#include "drivers/pdx/names.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/try.h"

namespace {

// A quoted token without its closing quote (SQLSTATE 42000).
constexpr TavConditionCode kSyntaxErrorOrAccess = 0x4200;

constexpr int32_t kOperationEncrypt = 1;
constexpr int32_t kOperationDecrypt = 2;
constexpr int32_t kOperationUpgrade = 3;

bool IsGap(char16_t c) { return c == u' ' || c < 0x20 || c == 0x7F; }

int RaiseSyntax() { return TavPdxRaiseDiag(kTavPdxDiagRequest, 9, "Native statement syntax error"); }

// The statement's text read token by token: blanks and control characters
// separate the parts; a token is text in double quotes (up to the next
// quote) or text up to a ".", a blank or a control character.
class NativeText {
 public:
  explicit NativeText(const CTavUcStr& text) : mText(text) {}

  void SkipGaps() {
    while (mPos < mText.Length() && IsGap(*mText.At(mPos))) ++mPos;
  }
  bool AtEnd() {
    SkipGaps();
    return mPos >= mText.Length();
  }
  // The next token; a missing one is the syntax error.
  CTavUcStr Token() {
    SkipGaps();
    const int32_t n = mText.Length();
    CTavUcStr token;
    if (mPos >= n) {
      RaiseSyntax();
      return token;
    }
    if (*mText.At(mPos) == u'"') {
      int32_t end = mPos + 1;
      while (end < n && *mText.At(end) != u'"' && !(*mText.At(end) < 0x20 || *mText.At(end) == 0x7F)) ++end;
      if (end >= n || *mText.At(end) != u'"') {
        TavRaise(kSyntaxErrorOrAccess);
        return token;
      }
      token.Assign(mText.At(mPos + 1), end - mPos - 1);
      mPos = end + 1;
      if (token.Length() == 0) RaiseSyntax();
      return token;
    }
    const int32_t start = mPos;
    while (mPos < n && !IsGap(*mText.At(mPos)) && *mText.At(mPos) != u'.') ++mPos;
    if (mPos == start) RaiseSyntax();
    token.Assign(mText.At(start), mPos - start);
    return token;
  }
  // The keyword `word` (any case) as the next token.
  void Keyword(const char* word) {
    SkipGaps();
    const int32_t at = mPos;
    if (mPos < mText.Length() && *mText.At(mPos) == u'"') RaiseSyntax();
    CTavUcStr token = Token();
    if (token.CompareNoCase(word) != 0) {
      mPos = at;
      RaiseSyntax();
    }
  }
  void Point() {
    SkipGaps();
    if (mPos >= mText.Length() || *mText.At(mPos) != u'.') RaiseSyntax();
    ++mPos;
  }
  // Nothing may follow the statement.
  void End() {
    if (!AtEnd()) RaiseSyntax();
  }

 private:
  const CTavUcStr& mText;
  int32_t mPos = 0;
};

// The path text of CREATE CATALOG: an absolute path (this system has no
// drive letters), (3, 16) otherwise.
void CheckAbsolute(const CTavUcStr& path) {
  if (path.Length() == 0 || *path.At(0) != u'/') TavPdxRaiseDiag(kTavPdxDiagConfig, 16, "Invalid path");
}

// The full path of the existing directory `path` (0xB002 when it is missing
// or no directory).
CTavUcStr FullDirectory(const CTavUcStr& path) {
  CTavUcStr full;
  TavFullPath(path, &full);
  if (full.Length() == 0 || *full.At(full.Length() - 1) != u'/') TavRaise(kTavErrPathNotFound);
  return full;
}

}  // namespace

int CTavPdxDbms::ExecuteNative(const CTavUcStr* text) {
  if (!text) return TavRaise(kTavErrNullArgument);
  return TavGuarded([&] {
    NativeText s(*text);
    if (s.AtEnd()) return TavPdxRaiseDiag(kTavPdxDiagRequest, 8, "Unknown native statement");
    const CTavUcStr first = s.Token();

    int32_t operation = 0;
    if (first.CompareNoCase("ENCRYPT") == 0) operation = kOperationEncrypt;
    if (first.CompareNoCase("DECRYPT") == 0) operation = kOperationDecrypt;
    if (first.CompareNoCase("UPGRADE") == 0) operation = kOperationUpgrade;
    if (operation != 0) {
      s.Keyword("TABLE");
      const CTavUcStr catalog = s.Token();
      s.Point();
      const CTavUcStr schema = s.Token();
      s.Point();
      const CTavUcStr table = s.Token();
      CTavUcStr password;
      int32_t passwordBytes = 0;
      if (operation != kOperationUpgrade) {
        s.Keyword("WITH");
        password = s.Token();
      }
      s.End();
      if (operation != kOperationUpgrade && (passwordBytes = TavPdxPasswordBytes(password, CharSet())) < 0) return 0;
      if (!Link()) return TavRaise(kTavErrInternal);
      CTavPdxExchange x(Link());
      Enter(&x);
      x.Begin();
      x.PutU16(static_cast<uint16_t>(operation));
      PutPath(&x, catalog, schema, table, kTavPdxTableNameSize);
      int32_t secretAt = -1;
      if (operation != kOperationUpgrade) {
        // The password's bytes live in the data area only: they are zeroed
        // there once the companion has answered.
        const int32_t n = passwordBytes;
        x.PutU16(static_cast<uint16_t>(n + 1));
        secretAt = x.Written();
        password.ToMbStrict(reinterpret_cast<char*>(x.Reserve(n + 1)), n + 1, CharSet());
      }
      if (secretAt >= 0)
        x.SendSecret(kTavPdxReqNativeTable, secretAt);
      else
        x.Send(kTavPdxReqNativeTable);
      return 1;
    }

    if (first.CompareNoCase("CREATE") != 0) return TavPdxRaiseDiag(kTavPdxDiagRequest, 8, "Unknown native statement");
    const CTavUcStr kind = s.Token();
    CTavIniFile ini;

    if (kind.CompareNoCase("CATALOG") == 0) {
      const CTavUcStr name = s.Token();
      s.Keyword("IN");
      const CTavUcStr path = s.Token();
      s.End();
      if (LookUpCatalog(name)) return TavPdxRaiseDiag(kTavPdxDiagConfig, 14, "Catalog already exists");
      TavPdxCheckCatalogName(name, true, name.Length());
      // TAV.INI compares keys without regard to case: an entry of the
      // section under the name in any case (a catalog, or one skipped for
      // its directory) would be overwritten.
      if (ini.GetValue(Environment(), name, nullptr))
        return TavPdxRaiseDiag(kTavPdxDiagConfig, 14, "Catalog already exists");
      CheckAbsolute(path);
      auto catalog = std::make_unique<CTavPdxCatalog>();
      catalog->mName = name;
      catalog->mPath = FullDirectory(path);
      ini.SetValue(Environment(), name, path);
      catalog->mNext = mCatalogs;
      mCatalogs = catalog.release();
      return 1;
    }

    if (kind.CompareNoCase("SCHEMA") == 0) {
      const CTavUcStr catalogName = s.Token();
      s.Point();
      const CTavUcStr name = s.Token();
      s.Keyword("IN");
      const CTavUcStr path = s.Token();
      s.End();
      CTavPdxCatalog* catalog = FindCatalog(catalogName);
      if (!catalog) return 0;
      CTavUcStr key(catalogName);
      key.Append(u".");
      key.Append(name);
      if (LookUpSchema(name, catalog)) return TavPdxRaiseDiag(kTavPdxDiagConfig, 15, "Schema already exists");
      TavPdxCheckCatalogName(name, false, catalogName.Length() + 1 + name.Length());
      if (ini.GetValue(Environment(), key, nullptr))
        return TavPdxRaiseDiag(kTavPdxDiagConfig, 15, "Schema already exists");
      CTavUcStr joined(catalog->mPath);
      joined.Append(path);
      const CTavUcStr full = FullDirectory(joined);
      // The schema's directory lies inside its catalog's: a path that leads
      // out of it is no schema of the catalog.
      const int32_t base = catalog->mPath.Length();
      CTavUcStr head;
      head.Assign(full, base);
      if (full.Length() < base || head.Compare(catalog->mPath) != 0)
        return TavPdxRaiseDiag(kTavPdxDiagConfig, 16, "Invalid path");
      if (DirectoryInUse(full, nullptr))
        return TavPdxRaiseDiag(kTavPdxDiagConfig, 7, "The directory is used by two different schemas");
      ini.SetValue(Environment(), key, path);
      PutSchema(catalog, name, full);
      return 1;
    }

    return TavPdxRaiseDiag(kTavPdxDiagRequest, 8, "Unknown native statement");
  });
}
