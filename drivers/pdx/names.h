// Paradox driver: the rules for names that become paths or TAV.INI keys,
// and for directories named in TAV.INI or in native statements.
#pragma once

#include <cstdint>

#include "tav/foundation/ucstr.h"

// A name as narrow text for a diagnostic argument: at most 128 bytes.
class TavPdxNarrowName {
 public:
  explicit TavPdxNarrowName(const CTavUcStr& name);
  const char* Text() const { return mText; }

 private:
  char mText[129] = {};
};

// The full path of the existing directory `name` into *out ("/" at its
// end); false, without a condition, when it does not exist or is not a
// directory.
bool TavPdxExistingDirectory(const CTavUcStr& name, CTavUcStr* out);

// Raises (3, 17) "Invalid name %s" unless `name` can only name a file
// inside its directory: not empty, no '/', '\', "..", ':', NUL or other
// control character.
void TavPdxCheckFileName(const CTavUcStr& name);

// Raises (3, 18) "Name %s can not be used for a catalog or schema" unless
// `name` can be written as (part of) a TAV.INI key of an environment
// section and read back as the same catalog or schema: not empty, not an
// option key or a library key of the section, no CR, LF or other control
// character, '=', '[', ']', ';' and, for a catalog, no '.'; a whole key
// (`keyLength`) of 128 characters or more is (3, 6).
void TavPdxCheckCatalogName(const CTavUcStr& name, bool catalog, int32_t keyLength);

// True when `key` (any case) is a key that the environment's section uses
// for an option or for the library (never a catalog or schema).
bool TavPdxIsReservedKey(const CTavUcStr& key);
