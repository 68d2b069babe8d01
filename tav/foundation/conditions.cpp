// Runtime foundation: condition codes, SQLSTATE text, built-in message texts
// and the raise and post functions.
#include "tav/foundation/conditions.h"

#include <algorithm>
#include <string>

#include "tav/foundation/dda.h"
#include "tav/foundation/libmsg.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace {

// One row of the condition table. FindCondition looks rows up by bisection, so they must stay in
// ascending order of code.
struct TavBuiltinCondition {
  uint16_t code;
  uint16_t number;
  const char* text;
};

// Both ends of the range belong to it, and except takes a single number out again. FindOsError
// answers the first row that fits, so row order decides where ranges overlap.
struct TavBuiltinOsError {
  uint32_t first, last, except;  // a range sharing one number
  uint16_t number;
  const char* text;
};

#include "tav/foundation/conditions_table.inc"

constexpr uint32_t kUndefinedNumber = 279;
constexpr char kUndefinedText[] = "undefined error code";
constexpr TavConditionCode kOsError = 0xB022;

const TavBuiltinCondition* FindCondition(TavConditionCode code) {
  // Row codes have 16 bits, so a wider code such as 0xFFFFFFFF can have no row.
  if (code > 0xFFFF) return nullptr;
  auto end = std::end(kBuiltinConditions);
  auto it = std::lower_bound(std::begin(kBuiltinConditions), end, code,
                             [](const TavBuiltinCondition& c, TavConditionCode k) { return c.code < k; });
  // The search stops at the first row not below the code, which may be a greater one or the end.
  return it != end && it->code == code ? it : nullptr;
}

const TavBuiltinOsError* FindOsError(uint32_t e) {
  for (const TavBuiltinOsError& o : kBuiltinOsErrors) {
    if (e >= o.first && e <= o.last && e != o.except) return &o;
  }
  return nullptr;
}

// Fills from the last place backwards, four bits a digit; digits beyond width are dropped and no
// terminator is written.
void PutHex(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i, value >>= 4) out[i] = "0123456789ABCDEF"[value & 0xF];
}

// Decimal, right aligned in `width` places with leading zeros (the
// formatting's blanks are turned into '0' anyway).
void PutDec(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

}  // namespace

int TavSqlState(TavConditionCode code, char* out) {
  if (!out) return 0;
  // This test must come first: the last branch would print the value as F4095.
  if (code == 0xFFFFFFFFu) {
    for (int i = 0; i < 5; ++i) out[i] = 'F';
  } else if (code < 0xA000 || code == 0xCF00) {
    PutHex(out, (code >> 8) & 0xFF, 2);
    PutDec(out + 2, code & 0xFF, 3);
  } else {
    // 0xA01F gives "A" and 0x01F = 31, so A0031. The low twelve bits reach at most 4095 and so fit
    // four places.
    PutHex(out, (code & 0xF000) >> 12, 1);
    PutDec(out + 1, code & 0xFFF, 4);
  }
  return 1;
}

uint32_t TavConditionMessageNumber(TavConditionCode code) {
  if (code == 0) return 0;
  const TavBuiltinCondition* c = FindCondition(code);
  return c ? c->number : kUndefinedNumber;
}

int TavConditionText(TavConditionCode code, CTavUcStr* out) {
  if (!out) return 0;
  if (code == 0) {
    out->Empty();
    return 1;
  }
  const TavBuiltinCondition* c = FindCondition(code);
  if (c) TavLibMessage(1, c->number, c->text, out);
  else TavLibMessage(1, kUndefinedNumber, kUndefinedText, out);
  return 1;
}

void TavOsErrorText(uint32_t winError, CTavUcStr* out) {
  if (const TavBuiltinOsError* o = FindOsError(winError)) {
    TavLibMessage(3, o->number, o->text, out);
    return;
  }
  // Without a row, message 1 serves as a prefix and the decimal error number is appended to it.
  TavLibMessage(3, 1, "operation system error: ", out);
  std::string digits = std::to_string(winError);
  out->Append(digits.c_str());
}

void TavPostCondition(TavConditionCode code) {
  if (CTavDDA* dda = TavCurrentDDA()) dda->PostCode(code);
}

int TavRaise(TavConditionCode code) {
  // Posting comes first because the throw may unwind and not come back here.
  TavPostCondition(code);
  return TavThrow(code, 0, nullptr);
}

void TavPostConditionText(TavConditionCode code, const CTavUcStr& message) {
  CTavDDA* dda = TavCurrentDDA();
  if (!dda) return;
  dda->SetCode(code);
  dda->SetMessage(message);
  dda->Post();
}

void TavPostOsError(uint32_t winError) {
  // Spares building the text when there is no area to receive it.
  if (!TavCurrentDDA()) return;
  CTavUcStr text;
  TavOsErrorText(winError, &text);
  TavPostConditionText(kOsError, text);
}
