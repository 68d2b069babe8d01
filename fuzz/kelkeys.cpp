// Fuzz target: a packed key buffer as a drawing holds it, read from 1004
// chunks of arbitrary bytes and unpacked along a column list the input
// chooses (reals, longs, texts, and a type no key has), then tagged and
// untagged. Every reader stays inside the buffer; a failure is an error
// record or a short source, never a read past the end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/kelenv.h"
#include "kel/core/buffer.h"
#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "kel/core/resbuf.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kelfuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  kelfuzz::Sys()->ClearErrors();
  // The first byte: up to seven columns, two bits of type each from the
  // following bytes.
  const int columns = data[0] % 8;
  if (size < 1 + static_cast<size_t>(columns)) return 0;
  static const int kTypes[4] = {8, 4, 1, 0};
  CKelList list(kelfuzz::Sys(), 4);
  for (int c = 0; c < columns; ++c) {
    CKelColDsc* col = new CKelColDsc(kelfuzz::Sys());
    if (!col) abort();
    col->SetType(kTypes[data[1 + c] % 4]);
    list.Append(col);
  }
  const uint8_t* rest = data + 1 + columns;
  size_t left = size - 1 - static_cast<size_t>(columns);
  CKelResBuf chunks(kelfuzz::Sys());
  while (left > 0) {
    const int n = static_cast<int>(left < 127 ? left : 127);
    if (!chunks.AppendNew(kQdXdBinary) || !chunks.SetBinary(rest, n)) abort();
    rest += n;
    left -= static_cast<size_t>(n);
  }
  chunks.Rewind();
  CKelBuffer packed(kelfuzz::Sys());
  if (chunks.Chain(0) && packed.FromResBuf(&chunks) <= 0) __builtin_trap();
  CKelResBuf out(kelfuzz::Sys());
  packed.UnpackToResBuf(&out, &list);
  CKelBuffer tagged(kelfuzz::Sys()), untagged(kelfuzz::Sys()), work(kelfuzz::Sys());
  tagged.ConvertKeyValues(&packed, &list, 1);
  untagged.ConvertKeyValues(&packed, &list, 0);
  CKelResBuf stored(kelfuzz::Sys());
  packed.KeyValuesToResBuf(&stored, &list, &work);
  return 0;
}
