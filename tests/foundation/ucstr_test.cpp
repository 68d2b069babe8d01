// Tests of CTavUcStr: sharing and copy before write, the capacity rule and
// growth, assignment and appending in every form, search, comparison, narrow
// conversion, the strict number parsers and the conditions of bad arguments.
#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tav/foundation/charset.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/wchar.h"
#include "tests/foundation/raised.h"

namespace {

// Runs `body` inside a TRY level; answers the code raised to it, 0 if none.
std::u16string Str(const CTavUcStr& s) { return std::u16string(s.Text(), size_t(s.Length())); }

}  // namespace

// --- Representation, capacity and sharing ------------------------------------------

TEST(UcStr, EmptyStringHasNoRepresentationAndReadsAsStaticEmptyText) {
  // An empty string needs no allocation, so length, byte size and capacity are all 0 while Text()
  // still gives a readable zero unit. Since that text is shared by empty strings, nothing may
  // write through it.
  CTavUcStr s;
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.ByteSize(), 0);
  EXPECT_EQ(s.Capacity(), 0u);
  ASSERT_NE(s.Text(), nullptr);
  EXPECT_EQ(s.Text()[0], u'\0');
  CTavUcStr other;
  EXPECT_EQ(s.Text(), other.Text());  // one static text
}

TEST(UcStr, AssignmentAllocatesExactlyTheRuleCapacity) {
  // The capacity is the length plus one unit for the terminator, rounded up to a multiple of 8.
  // Seven units need 8 and get 8; eight need 9 and get 16; 1000 need 1001 and get 1008.
  struct Case {
    const char* name;
    int32_t length;
    uint32_t capacity;
  } cases[] = {
      {"one unit: 8", 1, 8},       {"seven units: 8", 7, 8},     {"eight units: 16", 8, 16},
      {"fifteen units: 16", 15, 16}, {"sixteen units: 24", 16, 24}, {"1000 units: 1008", 1000, 1008},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text(size_t(c.length), u'x');
    CTavUcStr s(text.c_str());
    EXPECT_EQ(s.Length(), c.length);
    // ByteSize counts the terminator too: 1000 units give 2002 bytes. The empty string is the
    // exception, with 0 rather than 2.
    EXPECT_EQ(s.ByteSize(), (c.length + 1) * 2);
    EXPECT_EQ(s.Capacity(), c.capacity);
    EXPECT_EQ(TavUcCapacity(c.length), c.capacity);
  }
}

TEST(UcStr, AppendingSevenUnitsAllocatesEightAndOneMoreReallocatesToSixteen) {
  CTavUcStr s;
  s.Append(u'a');
  const char16_t* first = s.Text();
  EXPECT_EQ(s.Capacity(), 8u);
  // Of the eight units allocated for the first append, one belongs to the terminator. Six more
  // appends therefore fit without moving the text, and the eighth character is the one that needs
  // a ninth unit.
  for (int i = 1; i < 7; ++i) s.Append(u'a');
  EXPECT_EQ(s.Length(), 7);
  EXPECT_EQ(s.Capacity(), 8u);
  EXPECT_EQ(s.Text(), first);  // written in place
  s.Append(u'a');
  EXPECT_EQ(s.Length(), 8);
  EXPECT_EQ(s.Capacity(), 16u);
  EXPECT_EQ(Str(s), u"aaaaaaaa");
}

TEST(UcStr, AppendingOneUnitAtATimeGrowsInStepsOfEightThenGeometrically) {
  CTavUcStr s;
  int reallocations = 0;
  uint32_t last = 0;
  for (int32_t n = 1; n <= 100000; ++n) {
    s.Append(char16_t(u'a' + n % 26));
    uint32_t capacity = s.Capacity();
    ASSERT_GE(capacity, TavUcCapacity(n));
    ASSERT_EQ(capacity % 8, 0u);
    // A changed capacity marks a reallocation. Up to kTavUcExactGrowthLimit the new capacity is
    // exactly what the rule gives for the length; a step that lands above the limit must at least
    // double the old one. The first allocation has no predecessor to compare with, hence the test
    // of `last`.
    if (capacity != last) {
      ++reallocations;
      if (last != 0 && capacity > kTavUcExactGrowthLimit) {
        EXPECT_GE(capacity, 2 * last) << n;
      }
      if (capacity <= kTavUcExactGrowthLimit) {
        EXPECT_EQ(capacity, TavUcCapacity(n)) << n;
      }
    }
    last = capacity;
  }
  // Growing by eight units all the way to 100000 characters would take 12501 allocations and copy
  // the text each time. The bound of 30 fails if growth stops being geometric.
  EXPECT_LT(reallocations, 30);
  EXPECT_EQ(s.Length(), 100000);
  // The unit at index 99999 was appended with n = 100000, and 100000 % 26 is 4, so it is an 'e'.
  // It shows that the last append survived the moves, with the terminator right behind it.
  EXPECT_EQ(s.Text()[99999], char16_t(u'a' + 100000 % 26));
  EXPECT_EQ(s.Text()[100000], u'\0');
}

TEST(UcStr, CopiesShareTheRepresentationAndAChangeCopiesFirst) {
  struct Case {
    const char* name;
    void (*change)(CTavUcStr&);
    const char16_t* changed;
  } cases[] = {
      {"SetAt", [](CTavUcStr& s) { s.SetAt(0, u'X'); }, u"Xbc"},
      {"Append", [](CTavUcStr& s) { s.Append(u"d"); }, u"abcd"},
      {"MakeUpper", [](CTavUcStr& s) { s.MakeUpper(); }, u"ABC"},
      {"Assign", [](CTavUcStr& s) { s.Assign(u"zz"); }, u"zz"},
      {"Empty", [](CTavUcStr& s) { s.Empty(); }, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavUcStr original(u"abc");
    CTavUcStr copy(original);
    CTavUcStr viaPointer(&original);
    CTavUcStr assigned;
    assigned = original;
    // Equal text pointers prove sharing: copying, construction from a pointer and operator= have
    // not duplicated the characters. Four strings now rest on one representation.
    EXPECT_EQ(copy.Text(), original.Text());
    EXPECT_EQ(viaPointer.Text(), original.Text());
    EXPECT_EQ(assigned.Text(), original.Text());
    c.change(copy);
    EXPECT_EQ(Str(copy), c.changed);
    EXPECT_EQ(Str(original), u"abc");
    EXPECT_EQ(Str(viaPointer), u"abc");
    // After the change the copy must have left the shared text, or the other three strings would
    // have changed with it. For Empty it has moved to the static empty text instead of a new
    // block.
    EXPECT_NE(copy.Text(), original.Text());
  }
}

TEST(UcStr, UnsharedStringIsChangedInPlace) {
  CTavUcStr s(u"abcdef");
  // The string is the sole user of its representation, so none of the three changes may allocate.
  // The kept pointer shows this; the capacity alone would not, because "xy" and "abcdef" both need
  // 8 units.
  const char16_t* text = s.Text();
  s.SetAt(1, u'B');
  s.MakeUpper();
  s.Assign(u"xy");
  EXPECT_EQ(s.Text(), text);
  EXPECT_EQ(Str(s), u"xy");
  EXPECT_EQ(s.Capacity(), 8u);
}

TEST(UcStr, StringsAndTheirRepresentationsAreFreed) {
  // The block count is read before and after an inner scope, so the destructors of the strings
  // have run by the second reading. A missed release shows as a higher count, a doubled one as a
  // lower count.
  int32_t before = TavLiveBlocks();
  {
    CTavUcStr a(u"some text");
    CTavUcStr b(a);
    // Appending takes `b` off the text it shares with `a`, and the later assignment to `c` has to
    // release a representation that has grown several times. Both are places where a use count
    // could go wrong.
    b.Append("more");
    CTavUcStr c;
    for (int i = 0; i < 500; ++i) c.Append(u'q');
    c = a;
    auto* heap = new CTavUcStr(u"on the heap");
    delete heap;
  }
  EXPECT_EQ(TavLiveBlocks(), before);
}

TEST(UcStr, CopiesMayBeMadeAndDroppedInManyThreadsAtOnce) {
  int32_t before = TavLiveBlocks();
  {
    CTavUcStr shared(u"shared by every thread");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&shared] {
        // The threads make 320000 copies between them, all adding to and taking from the use count
        // of one representation. An update lost in a race would free the text too early or leave
        // it behind. The threads only read `shared` itself; each string they change is their own.
        for (int i = 0; i < 20000; ++i) {
          CTavUcStr copy(shared);
          CTavUcStr another = copy;
          if (i % 1000 == 0) another.SetAt(0, u'S');  // unshares privately
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(Str(shared), u"shared by every thread");
  }
  // All threads have been joined and `shared` is gone, so a block left over here means that a
  // release was lost.
  EXPECT_EQ(TavLiveBlocks(), before);
}

// --- Reading -------------------------------------------------------------------------

TEST(UcStr, AtAddressesUnitsAndTheTerminatorAndRefusesBeyond) {
  CTavUcStr s(u"abc");
  EXPECT_EQ(*s.At(0), u'a');
  EXPECT_EQ(*s.At(2), u'c');
  // The index equal to the length is valid and addresses the terminator. The range of At is
  // therefore 0 to 3 for a string of three units.
  EXPECT_EQ(*s.At(3), u'\0');
  const char16_t* result = nullptr;
  EXPECT_EQ(RaisedBy([&] { result = s.At(4); }), kTavErrIndexRange);
  EXPECT_EQ(RaisedBy([&] { result = s.At(-1); }), kTavErrIndexRange);
  // No TRY level: the raise returns and the static empty text is the answer.
  result = s.At(4);
  EXPECT_EQ(result, CTavUcStr().Text());
  CTavUcStr empty;
  // An empty string answers any index tried here with its static text and raises nothing, even for
  // 7. The range check applies only to strings that hold text.
  EXPECT_EQ(RaisedBy([&] { result = empty.At(7); }), kTavNoCondition);
  EXPECT_EQ(result, empty.Text());
}

TEST(UcStr, CopyToWritesAsMuchAsFitsAndTheTerminatorOnlyWhenItFits) {
  struct Case {
    const char* name;
    const char16_t* text;
    int32_t n;
    // Expected buffers that contain a zero unit are built with an explicit count of 7, because the
    // constructor from a pointer alone would stop at that zero and drop the sentinels behind it.
    std::u16string expected;  // the buffer afterwards (sentinels '#')
  } cases[] = {
      {"five units into 3: no terminator", u"abcde", 3, std::u16string(u"abc####")},
      {"five units into 5: no terminator", u"abcde", 5, std::u16string(u"abcde##")},
      {"five units into 6: with terminator", u"abcde", 6, std::u16string(u"abcde\0#", 7)},
      {"empty string: a zero unit", u"", 4, std::u16string(u"\0######", 7)},
      {"n = 0: nothing", u"abcde", 0, std::u16string(u"#######")},
      {"n < 0: nothing", u"abcde", -3, std::u16string(u"#######")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavUcStr s(c.text);
    // The buffer has seven units, more than the largest n used, so the sentinels behind the copied
    // part reveal a write past n. With "abcde" and n = 5 the result carries no terminator, and a
    // caller who wants one has to allow for a sixth unit.
    char16_t buffer[7];
    std::fill(buffer, buffer + 7, u'#');
    s.CopyTo(buffer, c.n);
    EXPECT_EQ(std::u16string(buffer, 7), c.expected);
  }
  CTavUcStr s(u"abc");
  s.CopyTo(nullptr, 5);  // nothing, no crash
}

// --- Assignment ------------------------------------------------------------------------

TEST(UcStr, AssignmentFormsTakeTheStatedPartOfTheirSource) {
  CTavUcStr source(u"abcdef");
  // The count does not mean the same in each form. For narrow text 0 takes nothing and -1 takes
  // the whole text; for UTF-16 text and for strings 0 takes the whole. A count beyond the end is
  // cut to what is there and does not read past the terminator.
  struct Case {
    const char* name;
    void (*assign)(CTavUcStr& s, const CTavUcStr& source);
    const char16_t* expected;
  } cases[] = {
      {"narrow text", [](CTavUcStr& s, const CTavUcStr&) { s.Assign("hello"); }, u"hello"},
      {"narrow, n bytes", [](CTavUcStr& s, const CTavUcStr&) { s.Assign("hello", 3); }, u"hel"},
      {"narrow, n = -1", [](CTavUcStr& s, const CTavUcStr&) { s.Assign("hello", -1); }, u"hello"},
      {"narrow, n beyond terminator", [](CTavUcStr& s, const CTavUcStr&) { s.Assign("hi", 50); }, u"hi"},
      {"narrow, n = 0", [](CTavUcStr& s, const CTavUcStr&) { s.Assign("hello", 0); }, u""},
      {"narrow, set", [](CTavUcStr& s, const CTavUcStr&) { s.Assign("abc", TavAsciiCharSet()); }, u"abc"},
      {"narrow, set name", [](CTavUcStr& s, const CTavUcStr&) { s.Assign("abc", "ASCII"); }, u"abc"},
      {"UTF-16", [](CTavUcStr& s, const CTavUcStr&) { s.Assign(u"wide"); }, u"wide"},
      {"UTF-16, n = 2", [](CTavUcStr& s, const CTavUcStr&) { s.Assign(u"wide", 2); }, u"wi"},
      {"UTF-16, n = 0: all", [](CTavUcStr& s, const CTavUcStr&) { s.Assign(u"wide", 0); }, u"wide"},
      {"UTF-16, n > length: all", [](CTavUcStr& s, const CTavUcStr&) { s.Assign(u"wide", 9); }, u"wide"},
      {"UTF-16 empty", [](CTavUcStr& s, const CTavUcStr&) { s.Assign(u""); }, u""},
      {"string", [](CTavUcStr& s, const CTavUcStr& src) { s.Assign(src); }, u"abcdef"},
      {"string, n = 3", [](CTavUcStr& s, const CTavUcStr& src) { s.Assign(src, 3); }, u"abc"},
      {"string, n = 0: all", [](CTavUcStr& s, const CTavUcStr& src) { s.Assign(src, 0); }, u"abcdef"},
      {"string pointer, n = 4", [](CTavUcStr& s, const CTavUcStr& src) { s.Assign(&src, 4); }, u"abcd"},
      {"operator= narrow", [](CTavUcStr& s, const CTavUcStr&) { s = "op"; }, u"op"},
      {"operator= UTF-16", [](CTavUcStr& s, const CTavUcStr&) { s = u"op16"; }, u"op16"},
      {"operator= pointer", [](CTavUcStr& s, const CTavUcStr& src) { s = &src; }, u"abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from other text makes a form that does nothing fail, and shows that the old
    // characters are replaced and not added to.
    CTavUcStr s(u"previous text");
    EXPECT_EQ(RaisedBy([&] { c.assign(s, source); }), kTavNoCondition);
    EXPECT_EQ(Str(s), c.expected);
    if (!*c.expected) {
      EXPECT_EQ(s.Capacity(), 0u);  // an empty result holds no representation
    }
  }
}

TEST(UcStr, AssigningAStringSharesUnlessItMustBeCut) {
  CTavUcStr source(u"abcdef");
  CTavUcStr s;
  // A count that covers the whole source, 6 or 10 for six units, needs no characters of its own
  // and shares. A count of 5 cannot share, since the terminator would have to be written into the
  // source's text.
  s.Assign(source, 6);
  EXPECT_EQ(s.Text(), source.Text());
  s.Assign(source, 10);
  EXPECT_EQ(s.Text(), source.Text());
  s.Assign(source, 5);
  EXPECT_NE(s.Text(), source.Text());
  EXPECT_EQ(Str(s), u"abcde");
}

TEST(UcStr, AssignmentFromItsOwnTextWorks) {
  CTavUcStr s(u"abcdef");
  // The source lies inside the string's own buffer, so its characters have to be read before that
  // buffer is released or overwritten. Moving "cdef" to the front also overlaps the place it is
  // read from.
  s.Assign(s.Text() + 2);
  EXPECT_EQ(Str(s), u"cdef");
  CTavUcStr shared(s);
  // The same with a second user: the string must leave the shared text while still reading from
  // it, and `shared` keeps "cdef".
  s.Assign(s.Text() + 1, 2);
  EXPECT_EQ(Str(s), u"de");
  EXPECT_EQ(Str(shared), u"cdef");
  // Assigning a string to itself must not drop the only use of the representation before taking it
  // again. The form with a count goes further and cuts the string using itself as the source.
  s.Assign(s);
  EXPECT_EQ(Str(s), u"de");
  s.Assign(s, 1);
  EXPECT_EQ(Str(s), u"d");
}

TEST(UcStr, BadAssignmentArgumentsRaiseAndLeaveTheStringEmpty) {
  struct Case {
    const char* name;
    void (*assign)(CTavUcStr& s);
    TavConditionCode code;
    bool unchanged;
  } cases[] = {
      {"null narrow text", [](CTavUcStr& s) { s.Assign(static_cast<const char*>(nullptr)); },
       kTavErrBadArguments, false},
      {"null UTF-16 text", [](CTavUcStr& s) { s.Assign(static_cast<const char16_t*>(nullptr)); },
       kTavErrBadArguments, false},
      {"null UTF-16 text with n", [](CTavUcStr& s) { s.Assign(static_cast<const char16_t*>(nullptr), 3); },
       kTavErrBadArguments, false},
      {"unknown set name", [](CTavUcStr& s) { s.Assign("abc", "no-such-set"); }, kTavErrBadArguments, false},
      {"null string pointer: unchanged", [](CTavUcStr& s) { s.Assign(static_cast<const CTavUcStr*>(nullptr)); },
       kTavNoCondition, true},
      {"null string pointer with n: unchanged",
       [](CTavUcStr& s) { s.Assign(static_cast<const CTavUcStr*>(nullptr), 2); }, kTavNoCondition, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavUcStr s(u"before");
    EXPECT_EQ(RaisedBy([&] { c.assign(s); }), c.code);
    EXPECT_EQ(Str(s), c.unchanged ? u"before" : u"");
    // Without a TRY level the raise returns; the string is left the same way.
    CTavUcStr t(u"before");
    // Here the raise comes back to its caller, so the code after it inside Assign runs as well.
    // The string must end in the same state by either way out.
    c.assign(t);
    EXPECT_EQ(Str(t), c.unchanged ? u"before" : u"");
  }
}

TEST(UcStr, ConstructorsNeverRaiseAndAConditionLeavesTheStringEmpty) {
  // One TRY level surrounds all the constructions. A condition that got out of any of them would
  // end the body at once and show up as the answer, so the single check at the end covers them
  // together.
  TavConditionCode code = RaisedBy([] {
    CTavUcStr unknownSet("abc", "no-such-set");
    EXPECT_EQ(unknownSet.Length(), 0);
    CTavUcStr nullNarrow(static_cast<const char*>(nullptr));
    EXPECT_EQ(nullNarrow.Length(), 0);
    CTavUcStr nullWide(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(nullWide.Length(), 0);
    CTavUcStr nullPointer(static_cast<const CTavUcStr*>(nullptr));
    EXPECT_EQ(nullPointer.Length(), 0);
    // The set is found whatever the case of its name, so "Ascii" gives the same set as "ascii" and
    // "ASCII" in the other tests.
    CTavUcStr named("abc", "Ascii");
    EXPECT_EQ(Str(named), u"abc");
  });
  EXPECT_EQ(code, kTavNoCondition);
  CTavUcStr outsideAnyLevel("abc", "no-such-set");
  EXPECT_EQ(outsideAnyLevel.Length(), 0);
}

TEST(UcStr, NarrowTextReadsEscapesAsTheirCharacters) {
  struct Case {
    const char* name;
    const char* narrow;
    std::u16string expected;
  } cases[] = {
      {"plain ascii", "plain", u"plain"},
      {"escape of U+00E9", "caf\\U+00E9", u"caf\u00e9"},
      {"lower-case hexadecimal digits", "\\U+00e9", u"\u00e9"},
      {"escape of U+E800 yields nothing", "a\\U+E800b", u"ab"},
      {"only the escape of U+E800: empty", "\\U+E800", u""},
      {"incomplete escape stays as it is", "\\U+00", u"\\U+00"},
      {"lower-case u is no escape", "\\u+0041", u"\\u+0041"},
      {"bytes above 127 cannot be represented", "\x80", u"\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavUcStr s(c.narrow);
    EXPECT_EQ(Str(s), c.expected);
    CTavUcStr appended(u"<");
    // Append has to decode just as construction does. The leading "<" makes the string non-empty,
    // so this does not take the path where appending to an empty string is assignment; when the
    // escape yields nothing, "<" alone remains.
    appended.Append(c.narrow);
    EXPECT_EQ(Str(appended), u"<" + c.expected);
  }
}

// --- Appending -------------------------------------------------------------------------

TEST(UcStr, AppendFormsAddTheStatedPartOfTheirArgument) {
  CTavUcStr other(u"XYZ");
  struct Case {
    const char* name;
    void (*append)(CTavUcStr& s, const CTavUcStr& other);
    const char16_t* expected;
  } cases[] = {
      {"narrow text", [](CTavUcStr& s, const CTavUcStr&) { s.Append("de"); }, u"abcde"},
      {"narrow, 1 byte", [](CTavUcStr& s, const CTavUcStr&) { s.Append("de", 1); }, u"abcd"},
      {"narrow, set name", [](CTavUcStr& s, const CTavUcStr&) { s.Append("de", "ascii"); }, u"abcde"},
      {"narrow, set", [](CTavUcStr& s, const CTavUcStr&) { s.Append("de", TavAsciiCharSet(), 1); }, u"abcd"},
      {"UTF-16", [](CTavUcStr& s, const CTavUcStr&) { s.Append(u"\u00e9\u4e00"); }, u"abc\u00e9\u4e00"},
      {"UTF-16, n = 1", [](CTavUcStr& s, const CTavUcStr&) { s.Append(u"de", 1); }, u"abcd"},
      {"UTF-16, n beyond terminator", [](CTavUcStr& s, const CTavUcStr&) { s.Append(u"de", 10); }, u"abcde"},
      {"string", [](CTavUcStr& s, const CTavUcStr& o) { s.Append(o); }, u"abcXYZ"},
      {"string, n = 2", [](CTavUcStr& s, const CTavUcStr& o) { s.Append(o, 2); }, u"abcXY"},
      {"string pointer", [](CTavUcStr& s, const CTavUcStr& o) { s.Append(&o); }, u"abcXYZ"},
      {"narrow byte", [](CTavUcStr& s, const CTavUcStr&) { s.Append('!'); }, u"abc!"},
      {"code and set", [](CTavUcStr& s, const CTavUcStr&) { s.Append(int32_t('#'), TavAsciiCharSet()); }, u"abc#"},
      {"CTavUcChar", [](CTavUcStr& s, const CTavUcStr&) { s.Append(CTavUcChar(u'\u00df')); }, u"abc\u00df"},
      {"one unit", [](CTavUcStr& s, const CTavUcStr&) { s.Append(u'z'); }, u"abcz"},
      {"zero unit is ignored", [](CTavUcStr& s, const CTavUcStr&) { s.Append(u'\0'); }, u"abc"},
      {"zero byte is ignored", [](CTavUcStr& s, const CTavUcStr&) { s.Append('\0'); }, u"abc"},
      {"itself", [](CTavUcStr& s, const CTavUcStr&) { s.Append(s); }, u"abcabc"},
      {"its own text", [](CTavUcStr& s, const CTavUcStr&) { s.Append(s.Text() + 1); }, u"abcbc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavUcStr s(u"abc");
    EXPECT_EQ(RaisedBy([&] { c.append(s, other); }), kTavNoCondition);
    EXPECT_EQ(Str(s), c.expected);
    // The argument is shared by the rows, so an append that altered its source would also spoil
    // the rows that follow.
    EXPECT_EQ(Str(other), u"XYZ");
  }
}

TEST(UcStr, AppendingToAnEmptyStringIsAssignment) {
  CTavUcStr source(u"shared");
  CTavUcStr s;
  // With nothing to add to, the string can take over the source's representation without copying a
  // character. Narrow text has to be converted, so it gets a block by the usual rule: 6 + 1 units,
  // rounded to 8.
  s.Append(source);
  EXPECT_EQ(s.Text(), source.Text());
  CTavUcStr t;
  t.Append("narrow");
  EXPECT_EQ(Str(t), u"narrow");
  EXPECT_EQ(t.Capacity(), 8u);
}

TEST(UcStr, BadAppendArgumentsRaiseAndLeaveTheStringAsItWas) {
  struct Case {
    const char* name;
    void (*append)(CTavUcStr& s);
  } cases[] = {
      {"null narrow text", [](CTavUcStr& s) { s.Append(static_cast<const char*>(nullptr)); }},
      {"null UTF-16 text", [](CTavUcStr& s) { s.Append(static_cast<const char16_t*>(nullptr)); }},
      {"null string pointer", [](CTavUcStr& s) { s.Append(static_cast<const CTavUcStr*>(nullptr)); }},
      {"unknown set name", [](CTavUcStr& s) { s.Append("x", "no-such-set"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavUcStr s(u"kept");
    EXPECT_EQ(RaisedBy([&] { c.append(s); }), kTavErrBadArguments);
    EXPECT_EQ(Str(s), u"kept");
    c.append(s);  // no TRY level: returns
    EXPECT_EQ(Str(s), u"kept");
  }
}

// --- Changing characters -------------------------------------------------------------

TEST(UcStr, SetAtChecksTheStringAndTheIndex) {
  struct Case {
    const char* name;
    const char16_t* text;
    void (*set)(CTavUcStr& s);
    TavConditionCode code;
    const char16_t* expected;
  } cases[] = {
      {"first unit", u"abc", [](CTavUcStr& s) { s.SetAt(0, u'X'); }, 0, u"Xbc"},
      {"last unit", u"abc", [](CTavUcStr& s) { s.SetAt(2, u'X'); }, 0, u"abX"},
      {"through a pointer", u"abc", [](CTavUcStr& s) { const char16_t x = u'P'; s.SetAt(1, &x); }, 0, u"aPc"},
      {"narrow code and set", u"abc", [](CTavUcStr& s) { s.SetAt(1, int32_t('Q'), TavAsciiCharSet()); }, 0, u"aQc"},
      {"narrow code and set name", u"abc", [](CTavUcStr& s) { s.SetAt(1, int32_t('R'), "ascii"); }, 0, u"aRc"},
      {"the terminator: nothing changes", u"abc", [](CTavUcStr& s) { s.SetAt(3, u'X'); }, 0, u"abc"},
      {"beyond the terminator", u"abc", [](CTavUcStr& s) { s.SetAt(4, u'X'); }, kTavErrIndexRange, u"abc"},
      {"negative index", u"abc", [](CTavUcStr& s) { s.SetAt(-1, u'X'); }, kTavErrIndexRange, u"abc"},
      {"empty string", u"", [](CTavUcStr& s) { s.SetAt(0, u'X'); }, kTavErrBadUcStr, u""},
      {"null unit pointer", u"abc", [](CTavUcStr& s) { s.SetAt(0, static_cast<const char16_t*>(nullptr)); },
       kTavErrBadArguments, u"abc"},
      {"unknown set name", u"abc", [](CTavUcStr& s) { s.SetAt(0, int32_t('R'), "nope"); }, kTavErrBadArguments,
       u"abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavUcStr s(c.text);
    EXPECT_EQ(RaisedBy([&] { c.set(s); }), c.code);
    EXPECT_EQ(Str(s), c.expected);
    // Whatever the outcome, the text must still end at its length; this catches a write that
    // landed on the terminator.
    EXPECT_EQ(s.Text()[s.Length()], u'\0');
  }
}

TEST(UcStr, MakeUpperAndMakeLowerMapEveryUnit) {
  // The library started with the wide tables, so U+0161 has its partner;
  // U+00DF has no single upper-case partner and stays.
  ASSERT_EQ(TavWideTablesLoaded(), 1);
  CTavUcStr s(u"Stra\u00dfe \u00e0\u00e9 x\u0161");
  CTavUcStr copy(s);
  s.MakeUpper();
  EXPECT_EQ(Str(s), u"STRA\u00dfE \u00c0\u00c9 X\u0160");
  // The copy was sharing the text when MakeUpper ran, so the string must have been given its own
  // units before the first was mapped.
  EXPECT_EQ(Str(copy), u"Stra\u00dfe \u00e0\u00e9 x\u0161");
  s.MakeLower();
  // Lower-casing does not bring back the original: the capital S at the start is lost. U+00DF
  // comes through both mappings untouched.
  EXPECT_EQ(Str(s), u"stra\u00dfe \u00e0\u00e9 x\u0161");
  CTavUcStr empty;
  empty.MakeUpper();
  EXPECT_EQ(empty.Length(), 0);
}

// --- Conversion out --------------------------------------------------------------------

TEST(UcStr, ToMbWritesEscapesWholeAndTerminatesWhenThereIsRoom) {
  struct Case {
    const char* name;
    const char16_t* text;
    int32_t size;
    int32_t written;
    std::string buffer;  // the 16 bytes afterwards, sentinels '#'
  } cases[] = {
      {"fits with terminator", u"abc", 16, 3, std::string("abc\0############", 16)},
      {"exactly fills: no terminator", u"abc", 3, 3, std::string("abc#############")},
      {"cut at a character", u"abcdef", 4, 4, std::string("abcd############")},
      {"escape written whole", u"a\u00e9", 16, 8, std::string("a\\U+00E9\0#######", 16)},
      {"escape does not fit in 6 bytes", u"a\u00e9", 7, 1, std::string("a\0##############", 16)},
      {"empty string", u"", 16, 0, std::string("\0###############", 16)},
      {"size 0 writes nothing", u"abc", 0, 0, std::string("################")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavUcStr s(c.text);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // When the text fills the buffer exactly, as "abc" does with size 3, no terminator is written.
    // A caller then has to rely on the returned count and not treat the buffer as a C string.
    EXPECT_EQ(s.ToMb(buffer, c.size), c.written);
    EXPECT_EQ(std::string(buffer, 16), c.buffer);
  }
  CTavUcStr s(u"abc");
  EXPECT_EQ(RaisedBy([&] { s.ToMb(nullptr, 10); }), kTavErrBadArguments);
}

TEST(UcStr, StrictConversionAndLengthsRaiseNotInRepertoire) {
  CTavUcStr s(u"caf\u00e9");
  // Three ascii bytes and a seven-byte escape make 10. The strict form writes no escapes, so the
  // same text has no length there and raises.
  EXPECT_EQ(s.MbLength(), 10);
  EXPECT_EQ(s.MbLength("ascii"), 10);
  EXPECT_EQ(CTavUcStr(u"cafe").MbLengthStrict(), 4);
  EXPECT_EQ(CTavUcStr().MbLength(), 0);
  int32_t length = -1;
  EXPECT_EQ(RaisedBy([&] { length = s.MbLengthStrict(); }), kTavErrNotInRepertoire);
  EXPECT_EQ(RaisedBy([&] { length = s.MbLength("no-such-set"); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { length = s.MbLengthStrict("no-such-set"); }), kTavErrBadArguments);
  length = s.MbLength("no-such-set");  // raise returns: 0
  EXPECT_EQ(length, 0);
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(RaisedBy([&] { s.ToMbStrict(buffer, sizeof buffer); }), kTavErrNotInRepertoire);
  // The strict conversion writes up to the character it cannot express and terminates what it has,
  // so the buffer holds a usable beginning despite the raise.
  EXPECT_STREQ(buffer, "caf");
  // The message outlives the level that caught the condition, but only until a new run opens, so
  // it has to be read before another raise is tested.
  EXPECT_EQ(std::u16string(TavTryText()), u"character U+00E9 not in repertoire ascii");
  EXPECT_EQ(CTavUcStr(u"ok").ToMbStrict(buffer, sizeof buffer), 2);
  EXPECT_STREQ(buffer, "ok");
}

TEST(UcStr, EveryUnitSurvivesARoundTripThroughAscii) {
  // U+E800 is left out: its escape stands for no character.
  std::u16string all;
  // Starts at 1 because a zero unit would end the text. The range includes lone surrogates, which
  // must pass as single units and not be joined or refused.
  for (uint32_t u = 1; u <= 0xFFFF; ++u)
    if (u != kTavEscapeNothing) all.push_back(char16_t(u));
  // Text that merely looks like an escape must come back as the same characters. If the conversion
  // wrote its backslashes out unchanged, "\\U+0041" would return as "A".
  all += u"\\U+0041 \\U+E800 \\\\U+00E9";  // texts that look like escapes
  CTavUcStr s(all.c_str());
  ASSERT_EQ(s.Length(), int32_t(all.size()));
  // MbLength and ToMb have to agree on each unit: the buffer is made to the announced length plus
  // the terminator, so a length too small would cut the text and one too large would fail the
  // comparison of the counts.
  int32_t bytes = s.MbLength();
  std::vector<char> narrow(size_t(bytes) + 1, '#');
  ASSERT_EQ(s.ToMb(narrow.data(), bytes + 1), bytes);
  EXPECT_EQ(narrow[size_t(bytes)], '\0');
  CTavUcStr back(narrow.data());
  EXPECT_EQ(Str(back), all);
}

// --- Numbers -----------------------------------------------------------------------------

TEST(UcStr, IntegerTextsAreReadInTheCLocaleAndSaturate) {
  struct Case {
    const char* name;
    std::u16string text;
    int32_t value;
  } cases[] = {
      {"plain", u"42", 42},
      {"leading white space, trailing text", u" \t\n\v\f\r42abc", 42},
      {"minus", u"-17", -17},
      {"plus", u"+5", 5},
      {"no number", u"abc", 0},
      {"sign alone", u"-", 0},
      {"empty", u"", 0},
      {"no-break space is not white space here", u"\u00a07", 0},
      {"largest", u"2147483647", INT32_MAX},
      {"one above: saturates", u"2147483648", INT32_MAX},
      {"far above: saturates", u"99999999999999999999", INT32_MAX},
      {"smallest", u"-2147483648", INT32_MIN},
      {"one below: saturates", u"-2147483649", INT32_MIN},
      {"beyond 64 bytes of leading blanks", std::u16string(100, u' ') + u"9", 9},
      {"decimal point ends it", u"12.9", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavUcStr s(c.text.c_str());
    EXPECT_EQ(s.ToInt(), c.value);
    EXPECT_EQ(s.ToLong(), c.value);
  }
}

TEST(UcStr, IntegerTextsInABaseReportTheUnitsConsumed) {
  struct Case {
    const char* name;
    const char16_t* text;
    int32_t base;
    int32_t value;
    int32_t count;
  } cases[] = {
      {"hexadecimal", u"ff", 16, 255, 2},
      {"hexadecimal upper case, then text", u"1Ag", 16, 26, 2},
      {"binary with blanks and sign", u"  -101", 2, -5, 6},
      {"base 36", u"z", 36, 35, 1},
      {"digit outside the base", u"9", 8, 0, 0},
      {"no 0x prefix", u"0x1A", 16, 0, 1},
      {"base 1 is refused", u"12", 1, 0, 0},
      {"base 37 is refused", u"12", 37, 0, 0},
      {"base 0 is refused", u"12", 0, 0, 0},
      {"saturates", u"ffffffffff", 16, INT32_MAX, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavUcStr s(c.text);
    // Starts at -1, so a parser that leaves the count unset on one of its early exits fails here.
    // The last call shows that the count may also be left out.
    int32_t count = -1;
    EXPECT_EQ(s.ToLongBase(&count, c.base), c.value);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(s.ToLongBase(nullptr, c.base), c.value);
  }
}

TEST(UcStr, FloatingTextsAreReadStrictlyAndCorrectlyRounded) {
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and alone it rounds to the even
  // one, ...992. The 1 after 900 zeros puts the value just above halfway, so ...994 is right. A
  // parser that drops distant digits must still remember that one of them was not zero.
  std::u16string sticky = u"9007199254740993." + std::u16string(900, u'0') + u"1";
  // One followed by 1000 zeros would overflow by itself, and e-1000 would underflow by itself;
  // together they make exactly 1. Neither part may be limited before the two are combined.
  std::u16string longOne = u"1" + std::u16string(1000, u'0') + u"e-1000";
  struct Case {
    const char* name;
    std::u16string text;
    double value;
    int32_t count;
  } cases[] = {
      {"exponent and trailing text", u" 1.5e3x", 1500.0, 6},
      {"fraction only", u".5", 0.5, 2},
      {"point without fraction", u"5.", 5.0, 2},
      {"plus sign", u"+2.25", 2.25, 5},
      {"minus sign", u"-0.125", -0.125, 6},
      {"incomplete exponent not consumed", u"1e", 1.0, 1},
      {"exponent sign without digits", u"1e+", 1.0, 1},
      {"negative exponent", u"25E-1", 2.5, 5},
      {"one tenth", u"0.1", 0.1, 3},
      {"no inf", u"inf", 0.0, 0},
      {"no nan", u"nan", 0.0, 0},
      {"no hexadecimal form", u"0x1p3", 0.0, 1},
      {"point alone", u".", 0.0, 0},
      {"sign alone", u"-", 0.0, 0},
      {"overflow", u"1e400", HUGE_VAL, 5},
      {"negative overflow", u"-1e400", -HUGE_VAL, 6},
      {"huge exponent", u"1e99999999999", HUGE_VAL, 13},
      {"underflow", u"1e-400", 0.0, 6},
      {"subnormal", u"1e-320", 1e-320, 6},
      {"ties to even", u"9007199254740993", 9007199254740992.0, 16},
      {"digits beyond the kept ones still round", sticky, 9007199254740994.0, int32_t(sticky.size())},
      {"a thousand digits", longOne, 1.0, int32_t(longOne.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavUcStr s(c.text.c_str());
    int32_t count = -1;
    EXPECT_EQ(s.ToDouble(&count), c.value);
    EXPECT_EQ(count, c.count);
  }
  // The sign bit is tested directly because -0.0 == 0.0 is true, so the comparison in the table
  // could not see a lost sign.
  EXPECT_TRUE(std::signbit(CTavUcStr(u"-0").ToDouble()));
  EXPECT_TRUE(std::signbit(CTavUcStr(u"-1e-400").ToDouble()));
}

TEST(NumParse, NarrowAndLimitedTextsUseTheSameGrammar) {
  int32_t count = -1;
  // The limit counts from the start of the text, blanks included: five characters of "  123456"
  // leave the digits 123.
  EXPECT_EQ(TavParseInt32("  123456", 5, 10, &count), 123);
  EXPECT_EQ(count, 5);
  // The literal is split because "\xff1" would be read as a single hexadecimal escape. The byte is
  // neither blank, sign nor digit, so the text holds no number although a 1 follows.
  EXPECT_EQ(TavParseInt32("\xff" "1", -1, 10, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(TavParseInt32(static_cast<const char*>(nullptr), -1, 10, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(TavParseDouble("3.75e1", 4, &count), 3.75);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(TavParseDouble("1e5", 2, &count), 1.0);  // the exponent's digit is beyond the limit
  EXPECT_EQ(count, 1);
  EXPECT_EQ(TavParseDouble(static_cast<const char16_t*>(nullptr), -1, &count), 0.0);
  EXPECT_EQ(count, 0);
}

// Leading white space and the sign as a stored N field has them: the limit
// and a zero unit end the text wherever they fall.
TEST(NumParse, LeadingBlanksAndSignStopAtTheLimitAndTheTerminator) {
  struct Case {
    const char* name;
    std::string text;
    int32_t length;
    double value;
    int32_t count;
  } cases[] = {
      {"right-aligned field", "       1", 8, 1.0, 8},
      {"blanks and a tab before a sign", "   \t-42", 7, -42.0, 7},
      {"plus sign", "  +0042", 7, 42.0, 7},
      {"blank field", "      ", 6, 0.0, 0},
      {"limit inside the blanks", "   7", 2, 0.0, 0},
      {"limit right after the sign", "  -7", 3, 0.0, 0},
      {"terminator inside the blanks", std::string("  \0 7", 5), 5, 0.0, 0},
      {"terminator after the digits", std::string(" 12\0" "3", 5), 5, 12.0, 3},
      {"leading zeros of a long field", "   000000000000000000012", -1, 12.0, 24},
      {"sixteen significant digits", "  1234567890123456", -1, 1234567890123456.0, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t count = -1;
    EXPECT_EQ(TavParseDouble(c.text.c_str(), c.length, &count), c.value);
    EXPECT_EQ(count, c.count);
    // Widens the same characters, embedded zeros included, so that both versions of the parser
    // face an identical text and have to give an identical value and count.
    const std::u16string wide(c.text.begin(), c.text.end());
    EXPECT_EQ(TavParseDouble(wide.c_str(), c.length, &count), c.value);
    EXPECT_EQ(count, c.count);
  }
}

// Short decimals (a stored NUMERIC field) are read without from_chars; each
// must still be the correctly rounded double from_chars gives, and longer
// or exponent forms as before.
TEST(NumParse, ShortDecimalsRoundAsFromChars) {
  // The seed is fixed and the standard defines the sequence of this generator, so a text that
  // fails once fails again on the next run.
  std::mt19937_64 random(77);
  // These sit at the edges of exact arithmetic. Fifteen nines are below 2^53 and exact, while
  // sixteen are above it and have to be rounded. 4503599627370497.5 lies halfway between two
  // neighbouring doubles and goes to the even one, ...498.
  std::vector<std::string> texts = {"0",          "-0.0",           "999999999999999", "9999999999999999",
                                    "0.1",        "0.3",            "123456789.012345", "1234567890123456",
                                    "0.0000000000000000000001", "1.00000000000000000000001",
                                    "5.",         ".5",             "-12.75",          "00000000000000000001",
                                    "4503599627370497.5", "0.000000000000000000000123"};
  for (int k = 0; k < 5000; ++k) {
    // Up to 15 digits before the point and up to 22 after it. A text with no digits on either side
    // gets a 0 behind its point below, so that each one holds a number.
    const int whole = int(random() % 16), fraction = int(random() % 23);
    std::string text = random() % 2 ? "-" : "";
    for (int i = 0; i < whole; ++i) text += char('0' + random() % 10);
    if (fraction > 0 || whole == 0) text += '.';
    for (int i = 0; i < fraction; ++i) text += char('0' + random() % 10);
    if (whole == 0 && fraction == 0) text += '0';
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The sign is taken off before from_chars and put back by negation, which keeps the minus of
    // "-0.0" for the comparison of the sign bits.
    const char* begin = text.c_str() + (text[0] == '-' ? 1 : 0);
    double expected = 0.0;
    const auto result = std::from_chars(begin, text.c_str() + text.size(), expected);
    // Makes sure that the reference has read the whole text; otherwise the two parsers could be
    // compared on different numbers.
    ASSERT_EQ(result.ptr, text.c_str() + text.size());
    if (text[0] == '-') expected = -expected;
    int32_t count = -1;
    const double got = TavParseDouble(text.c_str(), int32_t(text.size()), &count);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(std::signbit(got), std::signbit(expected));
    EXPECT_EQ(count, int32_t(text.size()));
    const std::u16string wide(text.begin(), text.end());
    EXPECT_EQ(TavParseDouble(wide.c_str(), int32_t(wide.size()), &count), expected);
  }
  int32_t count = -1;
  EXPECT_EQ(TavParseDouble("  12.5e1 ", -1, &count), 125.0);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(TavParseDouble("12.5\0" "9", 6, &count), 12.5);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(TavParseDouble("7.25", 3, &count), 7.2);
  EXPECT_EQ(count, 3);
}

// --- Searching -----------------------------------------------------------------------------

TEST(UcStr, FindAndFindLastLocateSubstrings) {
  struct Case {
    const char* name;
    const char16_t* text;
    const char16_t* pattern;
    int32_t first;
    int32_t last;
  } cases[] = {
      {"two equal units in four", u"aaaa", u"aa", 0, 2},
      {"empty pattern in empty text", u"", u"", 0, 0},
      {"empty pattern in a text", u"abc", u"", -1, -1},
      {"pattern in empty text", u"", u"a", -1, -1},
      {"repeated", u"abcabc", u"bc", 1, 4},
      {"absent", u"abc", u"d", -1, -1},
      {"partial match before the match", u"ababac", u"abac", 2, 2},
      {"first unit repeats", u"aaab", u"aab", 1, 1},
      {"pattern longer than text", u"abc", u"abcd", -1, -1},
      {"at the very end", u"xxxyz", u"yz", 3, 3},
      {"overlapping", u"abababa", u"aba", 0, 4},
      {"whole text", u"abc", u"abc", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavUcStr s(c.text);
    CTavUcStr pattern(c.pattern);
    EXPECT_EQ(s.Find(c.pattern), c.first);
    EXPECT_EQ(s.Find(pattern), c.first);
    EXPECT_EQ(s.Find(&pattern), c.first);
    EXPECT_EQ(s.FindLast(c.pattern), c.last);
    EXPECT_EQ(s.FindLast(pattern), c.last);
    EXPECT_EQ(s.FindLast(&pattern), c.last);
    // Copies the units down to bytes one for one, which is right only because the patterns in the
    // table are plain ascii.
    std::string narrow(pattern.Text(), pattern.Text() + pattern.Length());
    EXPECT_EQ(s.Find(narrow.c_str()), c.first);
    EXPECT_EQ(s.Find(narrow.c_str(), TavAsciiCharSet()), c.first);
    EXPECT_EQ(s.Find(narrow.c_str(), "ascii"), c.first);
    EXPECT_EQ(s.FindLast(narrow.c_str()), c.last);
    EXPECT_EQ(s.FindLast(narrow.c_str(), "ASCII"), c.last);
  }
}

TEST(UcStr, FindOfOneCharacterScansFromEachEnd) {
  struct Case {
    const char* name;
    const char16_t* text;
    char16_t unit;
    int32_t first;
    int32_t last;
  } cases[] = {
      {"twice", u"abca", u'a', 0, 3},
      {"once", u"abc", u'b', 1, 1},
      {"absent", u"abc", u'z', -1, -1},
      {"zero unit gives the length", u"abc", u'\0', 3, 3},
      {"zero unit in empty string", u"", u'\0', 0, 0},
      {"absent in empty string", u"", u'a', -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavUcStr s(c.text);
    EXPECT_EQ(s.Find(c.unit), c.first);
    EXPECT_EQ(s.FindLast(c.unit), c.last);
    EXPECT_EQ(s.Find(CTavUcChar(c.unit)), c.first);
    EXPECT_EQ(s.FindLast(CTavUcChar(c.unit)), c.last);
    EXPECT_EQ(s.Find(char(c.unit)), c.first);
    EXPECT_EQ(s.FindLast(char(c.unit)), c.last);
    EXPECT_EQ(s.Find(int32_t(c.unit), TavAsciiCharSet()), c.first);
    EXPECT_EQ(s.FindLast(int32_t(c.unit), nullptr), c.last);
  }
}

TEST(UcStr, FindWithNullArgumentsRaisesAndGivesMinusOne) {
  CTavUcStr s(u"abc");
  int32_t result = 0;
  // Inside a level the raise unwinds past the assignment and `result` keeps its old value. Outside
  // a level the call returns, and -1 is the only fitting answer, since 0 would be a valid
  // position.
  EXPECT_EQ(RaisedBy([&] { result = s.Find(static_cast<const char*>(nullptr)); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { result = s.Find(static_cast<const char16_t*>(nullptr)); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { result = s.Find(static_cast<const CTavUcStr*>(nullptr)); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { result = s.FindLast(static_cast<const char16_t*>(nullptr)); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { result = s.FindLast(static_cast<const CTavUcStr*>(nullptr)); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { result = s.Find("a", "no-such-set"); }), kTavErrBadArguments);
  EXPECT_EQ(s.Find(static_cast<const char16_t*>(nullptr)), -1);
  EXPECT_EQ(s.FindLast(static_cast<const CTavUcStr*>(nullptr)), -1);
  EXPECT_EQ(s.Find("a", "no-such-set"), -1);
}

// --- Comparing ---------------------------------------------------------------------------

TEST(UcStr, CompareGivesTheDifferenceOfTheFirstDifferingUnits) {
  struct Case {
    const char* name;
    const char16_t* left;
    const char16_t* right;
    int32_t result;
  } cases[] = {
      {"differ in the last unit", u"abc", u"abd", -1},
      {"greater in the last unit", u"abd", u"abc", 1},
      {"text extends the string", u"ab", u"abc", -99},
      {"string extends the text", u"abc", u"ab", 99},
      {"equal", u"abc", u"abc", 0},
      {"empty and empty", u"", u"", 0},
      {"empty against one unit", u"", u"a", -1},
      {"empty against a high unit", u"", u"\u4e00", -1},
      {"one unit against empty", u"a", u"", 97},
      {"code-unit order", u"\u00e9", u"z", 0xE9 - 'z'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavUcStr s(c.left);
    CTavUcStr other(c.right);
    EXPECT_EQ(s.Compare(c.right), c.result);
    EXPECT_EQ(s.Compare(other), c.result);
    EXPECT_EQ(s.Compare(&other), c.result);
    EXPECT_EQ(s.CompareN(c.right, -1), c.result);
    EXPECT_EQ(s.CompareN(&other, -1), c.result);
    // The free function is checked only where the left text is not empty, which leaves the special
    // answer -1 to the members above.
    if (c.left[0]) {
      EXPECT_EQ(TavUcCmp(s.Text(), other.Text()), c.result);
    }
    // Equal lengths mean that no unit needs an escape, so the text can be narrowed unit by unit.
    // For U+4E00 one unit would become seven bytes, and the row skips the narrow forms.
    if (TavUcMbLength(c.right, -1, nullptr) == TavUcLen(c.right)) {  // plain ascii
      std::string narrow(c.right, c.right + TavUcLen(c.right));
      EXPECT_EQ(s.Compare(narrow.c_str()), c.result);
      EXPECT_EQ(s.Compare(narrow.c_str(), TavAsciiCharSet()), c.result);
      EXPECT_EQ(s.Compare(narrow.c_str(), "ascii"), c.result);
      EXPECT_EQ(s.CompareN(narrow.c_str(), -1), c.result);
    }
  }
}

TEST(UcStr, NullTextsCountAsEmptyAndNullStringsRaise) {
  CTavUcStr empty;
  CTavUcStr full(u"a");
  // A null character pointer compares as an empty text and raises nothing. A null string pointer
  // is an error in the calls below; if no level is open they return 0, the same answer as for
  // equal strings.
  EXPECT_EQ(empty.Compare(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(empty.Compare(static_cast<const char16_t*>(nullptr)), 0);
  EXPECT_GT(full.Compare(static_cast<const char*>(nullptr)), 0);
  EXPECT_GT(full.Compare(static_cast<const char16_t*>(nullptr)), 0);
  EXPECT_GT(full.Compare(empty), 0);
  int32_t result = 7;
  EXPECT_EQ(RaisedBy([&] { result = full.Compare(static_cast<const CTavUcStr*>(nullptr)); }),
            kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { result = full.CompareNoCase(static_cast<const CTavUcStr*>(nullptr)); }),
            kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { result = full.CompareN(static_cast<const CTavUcStr*>(nullptr), 3); }),
            kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { result = full.Compare("a", "no-such-set"); }), kTavErrBadArguments);
  EXPECT_EQ(full.Compare(static_cast<const CTavUcStr*>(nullptr)), 0);
  EXPECT_EQ(RaisedBy([&] { (void)(full == static_cast<const CTavUcStr*>(nullptr)); }), kTavErrBadArguments);
}

TEST(UcStr, LimitedComparisonsStopAfterNUnitsAndRefuseZero) {
  CTavUcStr s(u"abcX");
  // The strings first differ in the fourth unit, so a limit of 3 gives 0 and a limit of 4 gives
  // 'X' - 'Y'.
  EXPECT_EQ(s.CompareN(u"abcY", 3), 0);
  EXPECT_EQ(s.CompareN(u"abcY", 4), 'X' - 'Y');
  EXPECT_EQ(s.CompareN("abcY", 3), 0);
  EXPECT_EQ(s.CompareNNoCase(u"ABCy", 3), 0);
  EXPECT_EQ(s.CompareNNoCase("ABCy", 4, nullptr), 'X' - 'Y');
  int32_t result = 5;
  EXPECT_EQ(RaisedBy([&] { result = s.CompareN(u"abc", 0); }), kTavErrBadArguments);
  // The 5 is still there because the raise left the body before the assignment. The same call
  // without a level returns and stores 0.
  EXPECT_EQ(result, 5);
  result = s.CompareN(u"abc", 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(RaisedBy([&] { result = TavUcNCmp(u"a", u"b", 0); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { result = TavUcNCmp(nullptr, u"b", 1); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { result = TavUcMbNCmp(u"a", nullptr, 1, nullptr); }), kTavErrBadArguments);
  // No level is open here, so the raise for the null text returns and the function answers 0.
  EXPECT_EQ(TavUcNCmp(u"a", nullptr, 1), 0);
  // The largest unsigned count acts as no limit: the comparison ends at the first difference, 'c'
  // - 'd', well before the count matters.
  EXPECT_EQ(TavUcNCmp(u"abc", u"abd", 0xFFFFFFFFu), -1);
}

TEST(UcStr, CaseBlindComparisonsCompareUpperCasedUnits) {
  struct Case {
    const char* name;
    const char16_t* left;
    const char16_t* right;
    int32_t result;
  } cases[] = {
      {"ascii", u"Hello", u"hELLO", 0},
      {"latin-1", u"\u00e9t\u00e9", u"\u00c9T\u00c9", 0},
      {"difference of the upper-cased units", u"abc", u"ABD", 'C' - 'D'},
      {"sharp s has no upper case here", u"\u00df", u"SS", 0xDF - 'S'},
      {"empty against text", u"", u"a", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavUcStr s(c.left);
    CTavUcStr other(c.right);
    EXPECT_EQ(s.CompareNoCase(c.right), c.result);
    EXPECT_EQ(s.CompareNoCase(other), c.result);
    EXPECT_EQ(s.CompareNoCase(&other), c.result);
    EXPECT_EQ(s.CompareNNoCase(c.right, -1), c.result);
    EXPECT_EQ(s.CompareNNoCase(&other, -1), c.result);
    // The free function is compared only when both texts hold something, so the -1 for an empty
    // left side remains a check of the members alone.
    if (TavUcLen(c.left) && TavUcLen(c.right)) {
      EXPECT_EQ(TavUcNCmpNoCase(c.left, c.right, 0xFFFFFFFFu), c.result);
    }
  }
  CTavUcStr s(u"caf\u00e9");
  EXPECT_EQ(s.CompareNoCase("CAF\\U+00C9"), 0);  // the narrow side's escape decodes first
  EXPECT_EQ(s.CompareNoCase("CAF\\U+00C9", "ascii"), 0);
  EXPECT_EQ(s.CompareNoCase("CAF\\U+00C9", TavAsciiCharSet()), 0);
  EXPECT_EQ(TavUcMbNCmpNoCase(u"caf\u00e9", "CAF\\U+00C9", 4, nullptr), 0);
  EXPECT_EQ(TavUcMbNCmp(u"caf\u00e9", "caf\\U+00E9", 0xFFFFFFFFu, nullptr), 0);
}

TEST(UcStr, EmptyStringEqualsEveryEmptyFormAndIsLessThanAnyText) {
  CTavUcStr empty;
  CTavUcStr other;
  EXPECT_TRUE(empty == "");
  EXPECT_TRUE(empty == u"");
  EXPECT_TRUE(empty == other);
  EXPECT_TRUE("" == empty);
  EXPECT_TRUE(u"" == empty);
  EXPECT_TRUE(empty < "a");
  // U+0001 is the lowest unit a text can hold, so even the smallest non-empty text ranks above the
  // empty string.
  EXPECT_TRUE(empty < u"\u0001");
  EXPECT_TRUE(empty < CTavUcStr(u"a"));
  EXPECT_FALSE(empty > "a");
}

TEST(UcStr, OperatorsGiveTheRelationOfTheLeftOperandToTheRight) {
  CTavUcStr b(u"b");
  CTavUcStr a(u"a");
  CTavUcStr b2(u"b");
  struct Case {
    const char* name;
    bool result;
    bool expected;
  } cases[] = {
      {"narrow < string on the right", "a" < b, true},
      {"narrow > string on the right", "a" > b, false},
      {"narrow <= string on the right", "b" <= b, true},
      {"narrow >= string on the right", "c" >= b, true},
      {"narrow == string on the right", "b" == b, true},
      {"narrow != string on the right", "b" != b, false},
      {"UTF-16 < string on the right", u"a" < b, true},
      {"UTF-16 > string on the right", u"c" > b, true},
      {"pointer < string", &a < b, true},
      {"pointer >= string", &a >= b, false},
      {"string < narrow", a < "b", true},
      {"string > narrow", a > "b", false},
      {"string <= UTF-16", a <= u"a", true},
      {"string != UTF-16", a != u"a", false},
      {"string < string", a < b, true},
      {"string == string", b == b2, true},
      {"string > string", b > a, true},
      {"string < pointer", a < &b, true},
      {"string == pointer", b == &b2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
}
