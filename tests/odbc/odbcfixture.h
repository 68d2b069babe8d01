// Test helper of the ODBC driver tests that go through the client
// interface: the shared client session and condition helpers under this
// suite's names.
#pragma once

#include <string>
#include <vector>

#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"
#include "tests/odbc/odbcsources.h"
#include "tests/support/clientsession.h"

namespace odbctest {

using clienttest::Client;
using clienttest::Codes;
using clienttest::Conditions;
using clienttest::CurrentRow;
using clienttest::Holds;

// One value of each type a parameter can have and a NULL, in the order of
// Params(): CHARACTER VARYING "it's", NUMERIC(20,2) 1234567890123.45,
// DECIMAL(8,3) -12.125, INTEGER -2147483647, SMALLINT -32768, DOUBLE
// PRECISION 0.1, DATE 0995-03-07, TIME 09:05:07, TIMESTAMP(6) 2024-02-29
// 23:59:58.25, BIT(32) DEAD00EF, an INTEGER NULL.
struct EveryType {
  EveryType() {
    text.SetVarying(1);
    text.SetString(Wide("it's"));
    big.SetString(Wide("1234567890123.45"));
    dec.SetString(Wide("-12.125"));
    integer.SetLong(-2147483647);
    small.SetShort(-32768);
    dbl.SetDouble(0.1);
    date.SetDate(995, 3, 7);
    time.SetTime(9, 5, 7);
    stamp.SetTimestamp(2024, 2, 29, 23, 59, 58.25);
    const uint8_t raw[4] = {0xDE, 0xAD, 0x00, 0xEF};
    int32_t stored = 0;
    bits.SetBinary(raw, 32, &stored);
    null.SetNull();
  }
  std::vector<CTavValue*> Params() {
    return {&text, &big, &dec, &integer, &small, &dbl, &date, &time, &stamp, &bits, &null};
  }
  CTavChar text{20};
  CTavNumeric big{20, 2};
  CTavDecimal dec{8, 3};
  CTavInteger integer;
  CTavSmallint small;
  CTavDouble dbl;
  CTavDate date;
  CTavTime time;
  CTavTimestamp stamp{6};
  CTavBit bits{32};
  CTavInteger null;
};

}  // namespace odbctest
