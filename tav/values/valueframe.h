// SQL values: reading a value's type frame into a value already in place,
// for those who read record after record of one shape (fetched rows,
// parameters of a statement run again).
#pragma once

#include <cstdint>

class CTavMessage;
class CTavValue;

// As TavValueFromMessage (value.h), reading into `reuse` when it is of the
// very class the frame names and that class reads its record whatever the
// object held (character, bit, exact and approximate numbers, opaque
// values): then `reuse` itself is answered. Otherwise `reuse` is left as it
// was and a new value (or null) is answered. A refused record raises as
// there and leaves `reuse` as it was.
CTavValue* TavValueFromMessageInto(CTavMessage& message, int32_t tag, CTavValue* reuse);

// The same for a reader that walks its record in order (CTavMessage::Next)
// and has just met the frame's first item, every item before it of
// another tag than the frame's three: walks on through the frame as its
// writer lays it out (type code, subcode when there is one, value record),
// whose items are then the first of their tags, and answers as
// TavValueFromMessageInto does; a record laid out otherwise is read by it.
CTavValue* TavValueFromWalkInto(CTavMessage& message, int32_t tag, CTavValue* reuse);

// The value of the class `code` names (`subcode` for datetimes and
// intervals) from its own record [data, data + size), a null or empty one
// a NULL value's: read into `reuse` when TavValueFromMessageInto would,
// else into a new value (null for a code without a class, or without
// memory). A refused record raises and leaves `reuse` as it was.
CTavValue* TavValueFromRecordInto(int32_t code, int32_t subcode, const uint8_t* data, uint32_t size,
                                  CTavValue* reuse);
