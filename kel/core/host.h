// KEL core: the module's side of the host interface. One holder keeps the
// host's function table; every host call of the module goes through it.
// KEL objects live in the host's object family, growable tables (list
// pages, temporary buffers, owned byte buffers) in its table family, texts
// of result-buffer elements in its text family, so the host can tell at
// any time what the module holds and report a block freed the wrong way.
#pragma once

#include <cstddef>

#include "host/include/qdhost.h"

// Keeps the table the host handed over (null forgets it). Not owned.
void KelSetHostFuncs(const QdHostFuncs* funcs);
// The table, or null before the host handed one over.
const QdHostFuncs* KelHostFuncs();

// Prints `text` on the host's command line as the argument of a fixed "%s"
// format, so a text is never read as a format. Nothing without a table or
// for a null text.
void KelPrint(const char* text);

// The three memory families. Every allocator answers null without a table
// or when the host refuses; the frees take null and do nothing then.
void* KelObjectAlloc(size_t size);
void KelObjectFree(void* block);
void* KelTableAlloc(size_t size);
void* KelTableAllocZeroed(size_t size);
// Null when refused, and the block is then left as it was.
void* KelTableRealloc(void* block, size_t size);
void KelTableFree(void* block);
char* KelTextAlloc(size_t size);
void KelTextFree(void* block);
// Object reactors of the module. Attaching (detaching) goes through here,
// which keeps the ids of the objects each reactor is attached to, so that
// a reactor can be taken off every object before it is deleted: the host
// must never be left holding a deleted reactor. Each answers the host's
// status (kQdError for a null argument).
int32_t KelAttachReactor(QdDbObject* obj, QdDbObjectReactor* reactor);
int32_t KelDetachReactor(QdDbObject* obj, QdDbObjectReactor* reactor);
// Detaches `reactor` from every object it is still attached to (objects
// that are gone are skipped); null does nothing.
void KelDetachEverywhere(QdDbObjectReactor* reactor);

// A copy of `text` in host text memory (null for a null text or when
// refused).
char* KelTextCopy(const char* text);
