// SQL statements and parser: the statement production, which reads one
// statement and answers the root of its syntax tree.
#include "tav/foundation/try.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/parse/parser.h"

// Every text is refused until the statement grammar replaces this body.
CTavNode* CTavParser::ParseStatement() {
  TavThrow(kTavErrFeatureNotSupported, 0, nullptr);
  return nullptr;
}
