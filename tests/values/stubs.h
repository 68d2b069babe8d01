// Test helper of the value tests: bodies for the pure operations of
// CTavValue, for test-local value classes that stand in for other types.
#pragma once

#include "tav/foundation/ucstr.h"
#include "tav/values/value.h"

#define TEST_VALUE_STUBS(Class, Code)                                        \
  CTavValue* Clone() const override { return new Class(*this); }             \
  uint32_t MarshalSize() override { return 0; }                              \
  uint32_t Marshal(uint8_t*, uint32_t) override { return 0; }                \
  int Unmarshal(const uint8_t*, uint32_t) override { return 1; }             \
  int32_t TypeCode() const override { return Code; }                         \
  int PrintType(CTavUcStr*) const override { return 0; }                     \
  int PrintLiteral(CTavUcStr*) const override { return 0; }
