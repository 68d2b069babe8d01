// SQL values: the numeric bases — kind predicates, comparability, result
// types of arithmetic, and the typed comparison grid (tolerant between two
// exact values or an exact value and an integer, plain otherwise).
#include "tav/values/num.h"

#include <cmath>

#include "tav/values/interval.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"

namespace {

// The six relations of the grid.
enum class Rel { kGreater, kGreaterEqual, kEqual, kLessEqual, kLess, kNotEqual };

// Half a unit in the last place of scale s: 0.5 x 10^-s for s = 0..32.
constexpr double kTolerance[kTavMaxScale + 1] = {
    5e-1,  5e-2,  5e-3,  5e-4,  5e-5,  5e-6,  5e-7,  5e-8,  5e-9,  5e-10, 5e-11,
    5e-12, 5e-13, 5e-14, 5e-15, 5e-16, 5e-17, 5e-18, 5e-19, 5e-20, 5e-21, 5e-22,
    5e-23, 5e-24, 5e-25, 5e-26, 5e-27, 5e-28, 5e-29, 5e-30, 5e-31, 5e-32, 5e-33};

// A scale beyond the table (a class that stored one unchecked) takes the
// finest tolerance rather than reading past the table.
double ToleranceAt(int32_t scale) {
  if (scale < 0) return kTolerance[0];
  if (uint32_t(scale) > kTavMaxScale) return kTolerance[kTavMaxScale];
  return kTolerance[scale];
}

// a rel b, where two numbers closer than tol are equal.
int Tolerant(Rel rel, double a, double b, double tol) {
  switch (rel) {
    case Rel::kGreater: return a - b >= tol;
    case Rel::kGreaterEqual: return b - a < tol;
    case Rel::kEqual: return std::fabs(a - b) < tol;
    case Rel::kLessEqual: return a - b < tol;
    case Rel::kLess: return b - a >= tol;
    case Rel::kNotEqual: return std::fabs(a - b) >= tol;
  }
  return 0;
}

int Plain(Rel rel, double a, double b) {
  switch (rel) {
    case Rel::kGreater: return a > b;
    case Rel::kGreaterEqual: return a >= b;
    case Rel::kEqual: return a == b;
    case Rel::kLessEqual: return a <= b;
    case Rel::kLess: return a < b;
    case Rel::kNotEqual: return a != b;
  }
  return 0;
}

// Exact left operand against an integer: tolerance at the left's scale.
int ExactScalar(Rel rel, const CTavExactNum& a, double x) {
  if (a.IsNull()) return 0;
  return Tolerant(rel, a.AsDouble(), x, ToleranceAt(a.Scale()));
}

// Exact left operand against an exact value: tolerance at the larger scale.
int ExactExact(Rel rel, const CTavExactNum& a, const CTavExactNum& b) {
  if (a.IsNull() || b.IsNull()) return 0;
  const int32_t scale = a.Scale() > b.Scale() ? a.Scale() : b.Scale();
  return Tolerant(rel, a.AsDouble(), b.AsDouble(), ToleranceAt(scale));
}

// Plain comparison of the left operand's double with x.
int PlainScalar(Rel rel, const CTavNum& a, double x) {
  if (a.IsNull()) return 0;
  return Plain(rel, a.AsDouble(), x);
}

int PlainValue(Rel rel, const CTavNum& a, const CTavNum& b) {
  if (a.IsNull() || b.IsNull()) return 0;
  return Plain(rel, a.AsDouble(), b.AsDouble());
}

}  // namespace

// --- CTavNum -----------------------------------------------------------------------------

CTavNum::CTavNum(uint32_t precision, uint32_t scale) : mPrecision(precision), mScale(scale) {}

CTavNum::CTavNum(const CTavNum& other)
    : CTavValue(other), mPrecision(other.mPrecision), mScale(other.mScale) {}

int CTavNum::IsComparable(const CTavValue* other) const { return other ? other->IsNumeric() : 0; }

int CTavNum::IsAssignable(const CTavValue* other) const {
  return other && other->IsNumeric() == 1 ? 1 : 0;
}

int CTavNum::IsCastable(const CTavValue* other) const {
  if (!other) return 0;
  if (other->IsNumeric() || other->IsCharacter()) return 1;
  if (other->IsInterval()) {
    const int32_t code = other->IntervalCode();
    return code >= kTavIvYear && code <= kTavIvSecond ? 1 : 0;
  }
  return 0;
}

CTavValue* CTavNum::AddType(const CTavValue* other) const {
  if (!other || !other->IsNumeric()) return nullptr;
  // Null until the DOUBLE PRECISION class is registered with the factory.
  return TavNewValue(kTavTypeDouble);
}

CTavValue* CTavNum::SubtractType(const CTavValue* other) const { return CTavNum::AddType(other); }

CTavValue* CTavNum::MultiplyType(const CTavValue* other) const {
  if (!other) return nullptr;
  if (other->IsNumeric()) return TavNewValue(kTavTypeDouble);
  // Only an exact number scales an interval.
  if (!IsExact() || !other->IsInterval()) return nullptr;
  if (TavIntervalClass(other->IntervalCode()) == 1) return new CTavIntervalYM(kTavIvMonth, 6);
  return new CTavIntervalDT(kTavIvDayToSecond, 6, 8);
}

CTavValue* CTavNum::DivideType(const CTavValue* other) const { return MultiplyType(other); }

int16_t CTavNum::AsShort() const { return 0; }
int32_t CTavNum::AsLong() const { return 0; }
double CTavNum::AsDouble() const { return 0.0; }

// The abstract base compares nothing: every relation is false.
int CTavNum::IsGreater(int32_t) const { return 0; }
int CTavNum::IsGreater(double) const { return 0; }
int CTavNum::IsGreater(int16_t) const { return 0; }
int CTavNum::IsGreater(const CTavApproxNum&) const { return 0; }
int CTavNum::IsGreater(const CTavExactNum&) const { return 0; }
int CTavNum::IsGreaterEqual(int32_t) const { return 0; }
int CTavNum::IsGreaterEqual(double) const { return 0; }
int CTavNum::IsGreaterEqual(int16_t) const { return 0; }
int CTavNum::IsGreaterEqual(const CTavApproxNum&) const { return 0; }
int CTavNum::IsGreaterEqual(const CTavExactNum&) const { return 0; }
int CTavNum::IsEqual(int32_t) const { return 0; }
int CTavNum::IsEqual(double) const { return 0; }
int CTavNum::IsEqual(int16_t) const { return 0; }
int CTavNum::IsEqual(const CTavApproxNum&) const { return 0; }
int CTavNum::IsEqual(const CTavExactNum&) const { return 0; }
int CTavNum::IsLessEqual(int32_t) const { return 0; }
int CTavNum::IsLessEqual(double) const { return 0; }
int CTavNum::IsLessEqual(int16_t) const { return 0; }
int CTavNum::IsLessEqual(const CTavApproxNum&) const { return 0; }
int CTavNum::IsLessEqual(const CTavExactNum&) const { return 0; }
int CTavNum::IsLess(int32_t) const { return 0; }
int CTavNum::IsLess(double) const { return 0; }
int CTavNum::IsLess(int16_t) const { return 0; }
int CTavNum::IsLess(const CTavApproxNum&) const { return 0; }
int CTavNum::IsLess(const CTavExactNum&) const { return 0; }
int CTavNum::IsNotEqual(int32_t) const { return 0; }
int CTavNum::IsNotEqual(double) const { return 0; }
int CTavNum::IsNotEqual(int16_t) const { return 0; }
int CTavNum::IsNotEqual(const CTavApproxNum&) const { return 0; }
int CTavNum::IsNotEqual(const CTavExactNum&) const { return 0; }

// --- CTavExactNum ------------------------------------------------------------------------
// Integers and exact values with a tolerance; doubles and approximate values
// plainly.

#define TAV_EXACT_GROUP(Name, R)                                                                 \
  int CTavExactNum::Name(int32_t x) const { return ExactScalar(R, *this, double(x)); }          \
  int CTavExactNum::Name(double x) const { return PlainScalar(R, *this, x); }                   \
  int CTavExactNum::Name(int16_t x) const { return ExactScalar(R, *this, double(x)); }          \
  int CTavExactNum::Name(const CTavApproxNum& x) const { return PlainValue(R, *this, x); }      \
  int CTavExactNum::Name(const CTavExactNum& x) const { return ExactExact(R, *this, x); }

TAV_EXACT_GROUP(IsGreater, Rel::kGreater)
TAV_EXACT_GROUP(IsGreaterEqual, Rel::kGreaterEqual)
TAV_EXACT_GROUP(IsEqual, Rel::kEqual)
TAV_EXACT_GROUP(IsLessEqual, Rel::kLessEqual)
TAV_EXACT_GROUP(IsLess, Rel::kLess)
TAV_EXACT_GROUP(IsNotEqual, Rel::kNotEqual)

#undef TAV_EXACT_GROUP

// --- CTavApproxNum -----------------------------------------------------------------------
// Every operand plainly, whatever its class.

#define TAV_APPROX_GROUP(Name, R)                                                                \
  int CTavApproxNum::Name(int32_t x) const { return PlainScalar(R, *this, double(x)); }         \
  int CTavApproxNum::Name(double x) const { return PlainScalar(R, *this, x); }                  \
  int CTavApproxNum::Name(int16_t x) const { return PlainScalar(R, *this, double(x)); }         \
  int CTavApproxNum::Name(const CTavApproxNum& x) const { return PlainValue(R, *this, x); }     \
  int CTavApproxNum::Name(const CTavExactNum& x) const { return PlainValue(R, *this, x); }

TAV_APPROX_GROUP(IsGreater, Rel::kGreater)
TAV_APPROX_GROUP(IsGreaterEqual, Rel::kGreaterEqual)
TAV_APPROX_GROUP(IsEqual, Rel::kEqual)
TAV_APPROX_GROUP(IsLessEqual, Rel::kLessEqual)
TAV_APPROX_GROUP(IsLess, Rel::kLess)
TAV_APPROX_GROUP(IsNotEqual, Rel::kNotEqual)

#undef TAV_APPROX_GROUP
