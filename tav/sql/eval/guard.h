// Expression and query evaluation: the TRY frames that print and compile
// operations share, and the ownership steps of node fields. A failed print
// leaves no half-written text; a failed compile leaves no half-filled
// descriptor or column list behind.
#pragma once

#include <type_traits>

#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/coldsc.h"

class CTavNode;

// A clone of `node` of the same static type, or null for null: the copy of
// an owned node field.
template <class T>
T* TavCloneOrNull(const T* node) {
  return node ? static_cast<T*>(node->Clone()) : nullptr;
}

// `field` takes ownership of `node`; a different node held before is deleted.
template <class T>
void TavAdopt(T*& field, T* node) {
  if (field == node) return;
  delete field;
  field = node;
}

// The guards below run inside the operation's TRY level without one of
// their own (TavOnFailure): they serve every level of the print and compile
// recursions, whose depth is the input's.

// Runs a print body (answering its int, or 1 for a body without answer); a
// failure empties `out` and is raised again.
template <class Body>
int TavGuardedPrint(CTavUcStr& out, Body&& body) {
  return TavOnFailure(
      0,
      [&]() -> int {
        if constexpr (std::is_void_v<decltype(body())>) {
          body();
          return 1;
        } else {
          return body();
        }
      },
      [&](TavConditionCode) { out.Empty(); });
}

// Runs a value compile body; a failure clears the out descriptor and is
// raised again (the body's owners have released what it built).
template <class Body>
CTavNode* TavGuardedCompile(CTavColDsc* column, Body&& body) {
  return TavOnFailure(static_cast<CTavNode*>(nullptr), [&]() -> CTavNode* { return body(); },
                      [&](TavConditionCode) {
                        if (column) column->Clear();
                      });
}

// Runs a table or row compile body; a failure deletes the out column list,
// nulls the pointer and is raised again.
template <class Body>
CTavNode* TavGuardedCompileTable(CTavColDscList** columns, Body&& body) {
  if (columns) *columns = nullptr;
  return TavOnFailure(static_cast<CTavNode*>(nullptr), [&]() -> CTavNode* { return body(); },
                      [&](TavConditionCode) {
                        if (columns) {
                          delete *columns;
                          *columns = nullptr;
                        }
                      });
}

// Runs `body`. When a condition arrives, runs `cleanup` (a condition it
// raises is dropped: the first one is what the caller must see) and raises
// the condition again; answers `failure` when that raise returns.
template <class Result, class Body, class Cleanup>
Result TavCleanOnFailure(Result failure, Body&& body, Cleanup&& cleanup) {
  return TavOnFailure(failure, [&]() -> Result { return body(); },
                      [&](TavConditionCode) {
                        TavTry(
                            [&] {
                              cleanup();
                              return 0;
                            },
                            [](TavConditionCode) { return 0; });
                      });
}
