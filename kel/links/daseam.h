// KEL links: what the link tables need of the drawing side's
// displayable-attribute operations: the pending display texts of a DA
// insert and the entities of the block it places. One place for both, so
// the link code does not depend on how the drawing side keeps them.
#pragma once

#include <cstdint>

class CKelDIdArray;
class CKelDSys;
class CKelStrList;

// Records the texts the insert is to show at the commit (the drawing side
// keeps its own copy). 1, also when nothing could be recorded (the error
// is posted).
int KelRecordDAText(CKelDSys* dsys, uint32_t insertId, CKelStrList* texts);
// A new array (the caller deletes it) of the ids of the entities of the
// block the insert places; null when the insert or its block cannot be
// opened.
CKelDIdArray* KelBlockEntityIds(CKelDSys* dsys, uint32_t insertId);
