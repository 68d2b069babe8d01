// Tests of the message-file reader against the writer of tools/xmxwriter.h
// as the oracle: record lookup across slots, record types, unscrambling,
// the memory limit and pins, damaged files, the driver and library message
// services, the character-class table and the generated tavloc.xmx.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/libmsg.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/xmxformat.h"
#include "tools/xmxwriter.h"
#include "tests/foundation/raised.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Widens byte by byte, so it is right only for ASCII text: a byte of 0x80 or more is not decoded,
// and where char is signed it would widen to 0xFFxx.
std::u16string Utf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::u16string Text(const CTavUcStr& s) { return std::u16string(s.Text()); }

// A failed build is recorded as a test failure with the writer's own message but does not stop the
// test, so the caller still gets whatever is in the image. The layout is filled for tests that
// need the offsets of slots and tables.
Bytes Build(const xmx::Writer& w, xmx::Layout* layout = nullptr) {
  Bytes image;
  std::string error;
  EXPECT_TRUE(w.Build(&image, &error, layout)) << error;
  return image;
}

void Put16(Bytes& b, size_t at, uint16_t v) { xmx::PutLE16(b, at, v); }
void Put32(Bytes& b, size_t at, uint32_t v) { xmx::PutLE32(b, at, v); }

// Owns one directory for the length of a test. The process id keeps parallel test processes apart
// and the counter keeps several instances within one process apart.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    mPath = fs::temp_directory_path() /
            ("tav-msgfile-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(mPath);
  }
  ~TempDir() {
    // The error_code overload reports a failed removal through ec instead of throwing, which would
    // end the program if it happened in a destructor.
    std::error_code ec;
    fs::remove_all(mPath, ec);
  }
  // The stream is closed when the function returns, so the file is complete before the caller
  // opens it by the returned path. An existing file of the same name is replaced, which the damage
  // loop relies on when it reuses "bad.xmx".
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = (mPath / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  const fs::path& Path() const { return mPath; }

 private:
  fs::path mPath;
};

// A writer of kind-1 texts "text <n>" for the given numbers.
xmx::Writer Texts(uint32_t perSlot, std::initializer_list<int32_t> numbers, int32_t kind = 1) {
  // A small perSlot spreads few records over several slots: with 1 each record has a slot of its
  // own, with 4 records 1 to 4 share the first.
  xmx::Writer w;
  w.recordsPerSlot = perSlot;
  for (int32_t n : numbers) w.AddText(kind, n, "text " + std::to_string(n), nullptr);
  return w;
}

// Copies the record into a string at once, because the returned pointer reaches into a loaded slot
// and a later fetch may unload it. Use it for text records only: the NUL check reads data[length],
// which other record types need not have.
std::string RecordText(CTavMsgFile& f, int32_t kind, int32_t number) {
  int32_t length = -1;
  const uint8_t* data = f.GetRecord(kind, number, &length);
  if (!data) return "<null>";
  const std::string s(reinterpret_cast<const char*>(data), size_t(length));
  EXPECT_EQ(data[length], 0) << "a text record ends in its NUL";
  return s;
}

// --- Lookup and layout. --------------------------------------------------------

TEST(MsgFileOpen, ReadsHeaderFieldsAndCodeNumber) {
  xmx::Writer w = Texts(4, {1});
  w.charSet = "ascii";
  w.shortCode = "FX";
  TempDir dir;
  CTavMsgFile f;
  EXPECT_EQ(f.IsOpen(), 0);
  ASSERT_EQ(f.Open(dir.Write("a.xmx", Build(w)).c_str()), 1);
  EXPECT_EQ(f.IsOpen(), 1);
  EXPECT_STREQ(f.CharSetName(), "ascii");
  EXPECT_STREQ(f.ShortCode(), "FX");
  // The two letters are packed as base-128 digits: 70 * 128 + 88 = 9048.
  EXPECT_EQ(f.CodeNumber(), 'F' * 128 + 'X');
  EXPECT_EQ(f.Open("/nonexistent/never"), 1) << "already open: 1 at once";
  f.Close();
  EXPECT_EQ(f.IsOpen(), 0);
  EXPECT_STREQ(f.CharSetName(), "");
}

// With four records per slot, record n belongs to slot (n - 1) / 4 of its kind. The numbers hit
// both ends of the slots 1..4, 5..8 and 9..12 and the start of 13..16. The record of kind 2 shows
// that number 1 is looked up within its kind.
TEST(MsgFileLookup, RecordsAtSlotBoundariesAreFound) {
  const std::initializer_list<int32_t> numbers = {1, 3, 4, 5, 8, 9, 12, 13};
  xmx::Writer w = Texts(4, numbers);
  w.AddText(2, 1, "other kind", nullptr);
  CTavMsgFile f;
  const Bytes image = Build(w);
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  for (int32_t n : numbers) EXPECT_EQ(RecordText(f, 1, n), "text " + std::to_string(n)) << n;
  EXPECT_EQ(RecordText(f, 2, 1), "other kind");
}

TEST(MsgFileLookup, WithFourPerSlotRecordFourIsInFirstSlotAndFiveInNext) {
  xmx::Writer w = Texts(4, {1, 2, 3, 4, 5, 6});
  xmx::Layout layout;
  const Bytes image = Build(w, &layout);
  // Six records at four per slot round up to two slots: 1..4 and 5..8, the second only partly
  // filled.
  ASSERT_EQ(layout.slots.size(), 2u);
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  EXPECT_EQ(RecordText(f, 1, 4), "text 4");
  // Slots are loaded on demand: opening reads the tables, and the count of loaded slots grows only
  // when a record of a new slot is fetched.
  EXPECT_EQ(f.LoadedSlots(), 1);
  EXPECT_EQ(RecordText(f, 1, 1), "text 1");
  EXPECT_EQ(f.LoadedSlots(), 1) << "record 1 shares record 4's slot";
  EXPECT_EQ(RecordText(f, 1, 5), "text 5");
  EXPECT_EQ(f.LoadedSlots(), 2);
}

// A record takes 8 header bytes, its text and the NUL, rounded up to an even size. "ab" needs 11
// and occupies 12, "abc" needs and occupies 12, so the records start at 0, 12 and 24. Stepping by
// the unpadded 11 would miss the second header by one byte.
TEST(MsgFileLookup, OddLengthRecordIsPaddedAndNextHeaderIsEven) {
  xmx::Writer w;
  w.recordsPerSlot = 8;
  w.AddText(1, 1, "ab", nullptr);   // 8 + 3 = 11 bytes: one padding byte
  w.AddText(1, 2, "abc", nullptr);  // 12 bytes
  w.AddText(1, 3, "x", nullptr);
  xmx::Layout layout;
  const Bytes image = Build(w, &layout);
  const size_t slot = layout.slots[0].offset;
  // The length is stored high byte first in header bytes 3 and 4, and it is the unpadded 11, not
  // the 12 bytes occupied.
  EXPECT_EQ((image[slot + 3] << 8) | image[slot + 4], 11);
  EXPECT_EQ(image[slot + 12 + 1], 2) << "record 2 starts at 12";
  EXPECT_EQ(image[slot + 24 + 1], 3);
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  EXPECT_EQ(RecordText(f, 1, 3), "x");
  EXPECT_EQ(RecordText(f, 1, 2), "abc");
  EXPECT_EQ(RecordText(f, 1, 1), "ab");
}

// The container is located from the end of the file, so its stored offsets count from the
// container's start and not from the file's. The prefix of 1001 bytes is odd, so the slots' even
// offsets hold only relative to the container.
TEST(MsgFileLookup, ContainerAfterOtherDataIsFoundThroughTheTrailer) {
  Bytes image = Build(Texts(4, {1, 2}));
  Bytes prefixed = image;
  prefixed.insert(prefixed.begin(), size_t(1001), uint8_t(0xEE));
  TempDir dir;
  CTavMsgFile f;
  ASSERT_EQ(f.Open(dir.Write("p.xmx", prefixed).c_str()), 1);
  EXPECT_EQ(RecordText(f, 1, 2), "text 2");
}

// The stored record is 9 bytes, the header and a lone NUL. The reported length leaves out the NUL,
// so 0 with a non-null pointer means an empty text and not a missing one. Kind 0 is a valid kind.
TEST(MsgFileLookup, EmptyTextHasLengthZero) {
  xmx::Writer w;
  w.AddText(0, 1, "", nullptr);
  const Bytes image = Build(w);
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  EXPECT_EQ(RecordText(f, 0, 1), "");
}

// reportedLength is in the unit GetRecord uses for the type, which need not be bytes. storedPlain
// says whether the data appears unscrambled in the built image.
struct TypeCase {
  const char* name;
  uint8_t type;
  Bytes data;
  int32_t reportedLength;
  bool storedPlain;
};

TEST(MsgFileTypes, EachTypeReportsItsLengthAndData) {
  // The unit differs by type: the 16-bit array's 4 bytes are reported as 2 elements, while the
  // 32-bit and 64-bit arrays report all 8 bytes. Type 42 is treated as text, so its 3 bytes count
  // as 2 without the NUL.
  const TypeCase cases[] = {
      {"scrambled bytes", kTavXmxTypeBytes, {1, 2, 3, 0, 5}, 5, false},
      {"plain bytes", kTavXmxTypePlainBytes, {9, 8, 7}, 3, true},
      {"16-bit array: elements", kTavXmxTypeArray16, {0x34, 0x12, 0x78, 0x56}, 2, true},
      {"32-bit array: bytes", kTavXmxTypeArray32, {1, 0, 0, 0, 2, 0, 0, 0}, 8, false},
      {"64-bit array: bytes", kTavXmxTypeArray64, {1, 2, 3, 4, 5, 6, 7, 8}, 8, false},
      {"text of another type", 42, {'h', 'i', 0}, 2, false},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    xmx::Writer w;
    std::string error;
    ASSERT_TRUE(w.Add(3, 1, c.type, c.data, false, &error)) << error;
    xmx::Layout layout;
    const Bytes image = Build(w, &layout);
    const size_t at = layout.slots[0].offset + kTavXmxRecordHeaderSize;
    // Compares the bytes as stored, right behind the first record's header: they match the source
    // data exactly when the type is stored plain. The same data must come back from GetRecord
    // below in either case.
    EXPECT_EQ(std::memcmp(image.data() + at, c.data.data(), c.data.size()) == 0, c.storedPlain);
    CTavMsgFile f;
    ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
    int32_t length = -1;
    const uint8_t* data = f.GetRecord(3, 1, &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, c.reportedLength);
    EXPECT_EQ(std::memcmp(data, c.data.data(), c.data.size()), 0);
    EXPECT_EQ(f.GetByte(3, 1), c.data[0]);
  }
}

// Elements are stored low byte first: 34 12 becomes 0x1234 and CD AB becomes 0xABCD, whatever the
// byte order of the host.
TEST(MsgFileTypes, SixteenBitArrayArrivesInHostOrder) {
  xmx::Writer w;
  ASSERT_TRUE(w.Add(2, 1, kTavXmxTypeArray16, {0x34, 0x12, 0xCD, 0xAB}, false, nullptr));
  const Bytes image = Build(w);
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  const uint8_t* data = f.GetRecord(2, 1);
  ASSERT_NE(data, nullptr);
  uint16_t v[2];
  // Copying avoids reading uint16_t through a byte pointer, so the test needs no alignment or
  // aliasing assumption.
  std::memcpy(v, data, sizeof v);
  EXPECT_EQ(v[0], 0x1234);
  EXPECT_EQ(v[1], 0xABCD);
}

// --- Unscrambling, the memory limit and pins. ------------------------------------

TEST(MsgFileSlots, SecondFetchDoesNotUnscrambleAgainAndReloadUnscramblesFresh) {
  // One record per slot puts records 1 and 2 in different slots, so under the limit of 1 a fetch
  // of one drops the other. The fetch order 1, 1, 2, 1 therefore covers a load, a hit in memory,
  // an unload and a reload.
  xmx::Writer w = Texts(1, {1, 2});
  w.memoryLimit = 1;  // every read from the file unloads first
  const Bytes image = Build(w);
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  EXPECT_EQ(RecordText(f, 1, 1), "text 1");
  EXPECT_EQ(RecordText(f, 1, 1), "text 1") << "bit 7 set: not unscrambled twice";
  EXPECT_EQ(RecordText(f, 1, 2), "text 2");  // unloads slot 0
  EXPECT_EQ(RecordText(f, 1, 1), "text 1") << "reloaded from the file's bytes";
}

// The slot just read is kept even though its 16 bytes alone exceed the limit of 4; only the others
// are dropped. Otherwise no record could be returned at all.
TEST(MsgFileSlots, MemoryLimitBelowOneSlotUnloadsEveryOtherUnpinnedSlot) {
  xmx::Writer w = Texts(1, {1, 2, 3});
  w.memoryLimit = 4;
  const Bytes image = Build(w);
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  for (int round = 0; round < 3; ++round) {
    for (int32_t n = 1; n <= 3; ++n) {
      EXPECT_EQ(RecordText(f, 1, n), "text " + std::to_string(n));
      EXPECT_EQ(f.LoadedSlots(), 1);
    }
  }
  // Each slot holds 8 header bytes, the 6 characters of "text n" and the NUL, 15 padded to 16.
  // Three rounds over three records are nine reads, 144 bytes.
  EXPECT_EQ(f.BytesLoaded(), 9 * 16) << "every fetch read its 16-byte slot again";
}

TEST(MsgFileSlots, WithoutLimitSlotsStayLoadedAndNothingIsCounted) {
  const Bytes image = Build(Texts(1, {1, 2, 3}));
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  for (int32_t n = 1; n <= 3; ++n) RecordText(f, 1, n);
  EXPECT_EQ(f.LoadedSlots(), 3);
  // The byte count is kept only for a file with a memory limit, so 0 here does not mean that no
  // slot was read.
  EXPECT_EQ(f.BytesLoaded(), 0);
}

// A pointer from GetRecord may be held across other fetches only if its slot is pinned. Here it is
// held over 15 fetches from the three other slots, each of which has to make room.
TEST(MsgFileSlots, PinnedSlotSurvivesEvictionAndItsPointerStaysValid) {
  xmx::Writer w = Texts(1, {1, 2, 3, 4});
  w.memoryLimit = 1;
  ASSERT_TRUE(w.Pin(1, 2, nullptr));
  const Bytes image = Build(w);
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  const uint8_t* pinned = f.GetRecord(1, 2);
  ASSERT_NE(pinned, nullptr);
  for (int round = 0; round < 5; ++round)
    for (int32_t n : {1, 3, 4}) EXPECT_EQ(RecordText(f, 1, n), "text " + std::to_string(n));
  // Records 1, 3 and 4 take turns in the one unpinned place, and record 4 was fetched last.
  EXPECT_EQ(f.LoadedSlots(), 2) << "the pinned slot and the last one read";
  EXPECT_STREQ(reinterpret_cast<const char*>(pinned), "text 2");
  EXPECT_EQ(f.GetRecord(1, 2), pinned) << "a pinned slot is not reloaded";
}

// --- Failures of lookups. -------------------------------------------------------

struct RangeCase {
  const char* name;
  int32_t kind;
  int32_t number;
};

// The two lookups fail differently: GetRecord raises, while GetText answers 0, raises nothing to
// its caller and leaves the output string as it was. Kind 0 exists in the table only because kinds
// are counted from 0, and it has no records.
TEST(MsgFileLookup, OutOfRangeKindOrNumberRaisesBadArguments) {
  // Kinds 0..2; kind 1 has records 1..3.
  xmx::Writer w = Texts(4, {1, 2, 3});
  w.AddText(2, 1, "k2", nullptr);
  const Bytes image = Build(w);
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  const RangeCase cases[] = {
      {"kind equal to the kind count", 3, 1}, {"negative kind", -1, 1},
      {"number 0", 1, 0},                     {"number one above the count", 1, 4},
      {"kind without records", 0, 1},
  };
  for (const RangeCase& c : cases) {
    EXPECT_EQ(RaisedBy([&] { f.GetRecord(c.kind, c.number); }), kTavErrBadArguments) << c.name;
    CTavUcStr out(u"unchanged");
    EXPECT_EQ(f.GetText(c.kind, c.number, &out), 0) << c.name;
    EXPECT_EQ(Text(out), u"unchanged") << c.name;
  }
  // A reader that was never opened has no kinds, so each lookup on it counts as bad arguments and
  // not as an internal error.
  CTavMsgFile closed;
  EXPECT_EQ(RaisedBy([&] { closed.GetRecord(1, 1); }), kTavErrBadArguments);
  EXPECT_EQ(closed.GetRecord(1, 1), nullptr) << "no TRY level: the raise returns and the answer is null";
}

// A gap in the numbering differs from a number out of range. The highest number is 9, so 2 and 6
// pass the range check and fail only when the slot is searched: 2 in a slot that has other
// records, 6 in a slot that has none.
TEST(MsgFileLookup, RecordMissingFromItsSlotRaisesInternal) {
  const Bytes image = Build(Texts(4, {1, 3, 9}));  // 2 is missing; slot 2 (5..8) is empty
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  EXPECT_EQ(RaisedBy([&] { f.GetRecord(1, 2); }), kTavErrInternal);
  EXPECT_EQ(RaisedBy([&] { f.GetRecord(1, 6); }), kTavErrInternal);
  CTavUcStr out(u"unchanged");
  EXPECT_EQ(f.GetText(1, 2, &out), 0);
  EXPECT_EQ(Text(out), u"unchanged");
  // A null output string gives 0 even though record 3 exists; the next line fetches the same
  // record with success.
  EXPECT_EQ(f.GetText(1, 3, nullptr), 0);
  EXPECT_EQ(f.GetText(1, 3, &out), 1);
  EXPECT_EQ(Text(out), u"text 3");
}

// The character set is needed only to convert text, so an unknown name lets the file open and raw
// records be read, and shows up first in GetText.
TEST(MsgFileLookup, UnknownCharacterSetMakesGetTextFail) {
  xmx::Writer w = Texts(4, {1});
  w.charSet = "nosuchset";
  const Bytes image = Build(w);
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  CTavUcStr out(u"unchanged");
  EXPECT_EQ(f.GetText(1, 1, &out), 0);
  EXPECT_EQ(Text(out), u"unchanged");
  EXPECT_EQ(RecordText(f, 1, 1), "text 1") << "the record itself is fine";
}

// --- Damaged files. --------------------------------------------------------------

// A file of two kinds, R = 2, three slots, for corrupting.
struct Damage {
  const char* name;
  // Changes a copy of a good image in place. The layout describes the good image, whose container
  // starts at offset 0, so its offsets index the bytes directly.
  void (*apply)(Bytes& image, const xmx::Layout& layout);
};

// The trailer is the last part of the file and starts with the 32-bit container length. The image
// must be at least as long as the trailer, or the unsigned subtraction wraps.
size_t TrailerAt(const Bytes& image) { return image.size() - kTavXmxTrailerLength; }
// A kind's entry starts with its 16-bit record count, followed at +2 by the 32-bit index of its
// first slot.
size_t KindEntry(const xmx::Layout& l, uint32_t k) { return l.indexOffset + k * kTavXmxKindEntrySize; }
// The slot table follows the last kind entry directly. Within an entry the 16-bit byte count is at
// +2 and the 32-bit data offset at +4.
size_t SlotEntry(const xmx::Layout& l, uint32_t s) {
  return l.indexOffset + l.kinds * kTavXmxKindEntrySize + s * kTavXmxSlotEntrySize;
}

// Each case breaks one rule checked on opening. The huge values also test the arithmetic:
// 0xFFFFFFF0 plus a table of more than 16 bytes wraps to a small number in 32 bits. Kind 1 owns
// slots 1 and 2 of three, so a first slot of 2 makes it need slot 3, and so does a count of 5,
// which takes three slots from slot 1.
const Damage kOpenDamage[] = {
    {"signature byte changed", [](Bytes& b, const xmx::Layout&) { b[b.size() - 1] ^= 1; }},
    {"container length 0", [](Bytes& b, const xmx::Layout&) { Put32(b, TrailerAt(b), 0); }},
    {"container length larger than the file",
     [](Bytes& b, const xmx::Layout&) { Put32(b, TrailerAt(b), uint32_t(b.size())); }},
    {"container length 0xFFFFFFFF", [](Bytes& b, const xmx::Layout&) { Put32(b, TrailerAt(b), 0xFFFFFFFF); }},
    {"container shorter than its header", [](Bytes& b, const xmx::Layout&) { Put32(b, TrailerAt(b), 199); }},
    {"truncated by one byte", [](Bytes& b, const xmx::Layout&) { b.pop_back(); }},
    {"cut to half", [](Bytes& b, const xmx::Layout&) { b.resize(b.size() / 2); }},
    {"shorter than the trailer", [](Bytes& b, const xmx::Layout&) { b.resize(5); }},
    {"empty", [](Bytes& b, const xmx::Layout&) { b.clear(); }},
    {"version 2", [](Bytes& b, const xmx::Layout&) { Put16(b, kTavXmxVersionAt, 2); }},
    {"version 0", [](Bytes& b, const xmx::Layout&) { Put16(b, kTavXmxVersionAt, 0); }},
    {"character-set name of 21 characters",
     [](Bytes& b, const xmx::Layout&) { std::memset(b.data() + kTavXmxCharSetAt, 'a', kTavXmxCharSetSize); }},
    {"short code of 9 characters",
     [](Bytes& b, const xmx::Layout&) { std::memset(b.data() + kTavXmxShortCodeAt, 'C', kTavXmxShortCodeSize); }},
    {"code-page table past the end",
     [](Bytes& b, const xmx::Layout& l) { Put32(b, TavXmxFieldAt(kTavXmxFieldCodePage), l.containerLength - 100); }},
    {"code-page offset huge",
     [](Bytes& b, const xmx::Layout&) { Put32(b, TavXmxFieldAt(kTavXmxFieldCodePage), 0xFFFFFFF0); }},
    {"index past the end",
     [](Bytes& b, const xmx::Layout& l) { Put32(b, TavXmxFieldAt(kTavXmxFieldIndex), l.containerLength - 4); }},
    {"kind count huge", [](Bytes& b, const xmx::Layout&) { Put32(b, TavXmxFieldAt(kTavXmxFieldKinds), 0x40000000); }},
    {"slot count huge", [](Bytes& b, const xmx::Layout&) { Put32(b, TavXmxFieldAt(kTavXmxFieldSlots), 0xFFFFFFFF); }},
    {"records per slot 0",
     [](Bytes& b, const xmx::Layout&) { Put32(b, TavXmxFieldAt(kTavXmxFieldRecordsPerSlot), 0); }},
    {"record count above 32767", [](Bytes& b, const xmx::Layout& l) { Put16(b, KindEntry(l, 1), 0x8000); }},
    {"kind's slots beyond the slot table", [](Bytes& b, const xmx::Layout& l) { Put32(b, KindEntry(l, 1) + 2, 2); }},
    {"record count reaching past the slot table", [](Bytes& b, const xmx::Layout& l) { Put16(b, KindEntry(l, 1), 5); }},
    {"slot data past the end",
     [](Bytes& b, const xmx::Layout& l) { Put32(b, SlotEntry(l, 2) + 4, l.containerLength - 2); }},
    {"slot offset odd", [](Bytes& b, const xmx::Layout& l) { Put32(b, SlotEntry(l, 0) + 4, l.slots[0].offset + 1); }},
    {"slot byte count below one header", [](Bytes& b, const xmx::Layout& l) { Put16(b, SlotEntry(l, 0) + 2, 6); }},
    {"slot byte count above 32767", [](Bytes& b, const xmx::Layout& l) { Put16(b, SlotEntry(l, 0) + 2, 0x9000); }},
};

// Slots are handed out by kind, not in the order of adding: kind 0 gets slot 0, kind 1 with three
// records at two per slot gets slots 1 and 2. The damage table uses these indexes as fixed
// numbers, so a change of this shape can turn its cases into valid files.
xmx::Writer DamageSubject() {
  xmx::Writer w = Texts(2, {1, 2, 3});  // kind 1: slots 0 and 1
  w.AddText(0, 1, "zero", nullptr);     // kind 0: slot 0, kind 1 then slots 1, 2
  return w;
}

// Both ways of opening, from memory and from disk, must refuse the same damage with the same
// condition. A refused open leaves the reader closed, so a lookup afterwards fails as on one that
// was never opened.
TEST(MsgFileDamage, DamagedFileFailsToOpenWithInternal) {
  xmx::Layout layout;
  const Bytes good = Build(DamageSubject(), &layout);
  ASSERT_EQ(layout.slots.size(), 3u);
  TempDir dir;
  for (const Damage& d : kOpenDamage) {
    SCOPED_TRACE(d.name);
    Bytes bad = good;
    d.apply(bad, layout);
    CTavMsgFile f;
    TavConditionCode failure = 0;
    EXPECT_EQ(f.OpenImage(bad.data(), uint32_t(bad.size()), &failure), 0);
    EXPECT_EQ(failure, kTavErrInternal);
    EXPECT_EQ(f.IsOpen(), 0);
    EXPECT_EQ(RaisedBy([&] { f.GetRecord(1, 1); }), kTavErrBadArguments);
    CTavMsgFile g;
    // Cleared so that the check after the second open cannot pass on the first open's result.
    failure = 0;
    EXPECT_EQ(g.Open(dir.Write("bad.xmx", bad).c_str(), &failure), 0);
    EXPECT_EQ(failure, kTavErrInternal);
    EXPECT_EQ(g.IsOpen(), 0);
  }
}

// The control for the damage cases: the same image opens when left alone, so a refusal there comes
// from the damage and not from the subject.
TEST(MsgFileDamage, UndamagedSubjectOpens) {
  const Bytes good = Build(DamageSubject());
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(good.data(), uint32_t(good.size())), 1);
  EXPECT_EQ(RecordText(f, 1, 3), "text 3");
  EXPECT_EQ(RecordText(f, 0, 1), "zero");
}

// A file that cannot be opened passes on the condition of the file layer, so callers can tell it
// from a file that exists but is damaged, which gives kTavErrInternal. A null path fails as well.
TEST(MsgFileDamage, MissingFileFailsWithTheFileLayersCondition) {
  CTavMsgFile f;
  TavConditionCode failure = 0;
  EXPECT_EQ(f.Open("/nonexistent-dir/none.xmx", &failure), 0);
  EXPECT_NE(failure, 0u);
  EXPECT_NE(failure, kTavErrInternal);
  EXPECT_EQ(f.IsOpen(), 0);
  EXPECT_EQ(f.Open(nullptr, &failure), 0);
}

// Damage inside a slot's records, here to the first header and its data. The first record is 8 + 7
// + 1 = 16 bytes. A length of 3 is below the header's 8, a high byte of 0x80 makes the 16-bit
// length negative, and 0x7F, 127, passes the end of the 32-byte slot. A length of 8 covers the
// header but leaves a text no room for its NUL.
const Damage kRecordDamage[] = {
    {"record length below its header", [](Bytes& b, const xmx::Layout& l) { b[l.slots[0].offset + 4] = 3; }},
    {"record length negative", [](Bytes& b, const xmx::Layout& l) { b[l.slots[0].offset + 3] = 0x80; }},
    {"record length past its slot", [](Bytes& b, const xmx::Layout& l) { b[l.slots[0].offset + 4] = 0x7F; }},
    {"text without its NUL",
     [](Bytes& b, const xmx::Layout& l) {
       const size_t h = l.slots[0].offset;
       const size_t length = (b[h + 3] << 8) | b[h + 4];
       // Record data is stored scrambled, so the replacement is scrambled too and comes out as 'x'
       // where the NUL was, at offset 15 of the record.
       b[h + length - 1] = TavXmxScramble('x');
     }},
    {"text record of header only",
     [](Bytes& b, const xmx::Layout& l) { b[l.slots[0].offset + 4] = 8; }},
};

TEST(MsgFileDamage, DamagedRecordRaisesInternalAndNeverReadsOutside) {
  xmx::Writer w;
  w.recordsPerSlot = 2;
  w.AddText(1, 1, "abcdefg", nullptr);  // the record damaged
  w.AddText(1, 2, "second", nullptr);
  xmx::Layout layout;
  const Bytes good = Build(w, &layout);
  for (const Damage& d : kRecordDamage) {
    SCOPED_TRACE(d.name);
    Bytes bad = good;
    d.apply(bad, layout);
    CTavMsgFile f;
    // Opening succeeds because it checks the header and the tables but not the records. Each
    // record is checked when it is fetched, which keeps opening independent of the amount of data.
    ASSERT_EQ(f.OpenImage(bad.data(), uint32_t(bad.size())), 1);
    EXPECT_EQ(RaisedBy([&] { f.GetRecord(1, 1); }), kTavErrInternal);
    CTavUcStr out;
    EXPECT_EQ(f.GetText(1, 1, &out), 0);
  }
}

// --- Single values at the file position. ----------------------------------------

TEST(MsgFileValues, ReadsAndWritesNeedAFile) {
  // Single values are read and written at the file position, which a reader opened from a memory
  // image does not have. It fails in the same way as a closed reader.
  const Bytes image = Build(Texts(4, {1}));
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  uint16_t v16 = 0;
  EXPECT_EQ(RaisedBy([&] { f.ReadU16(&v16); }), kTavErrInternal);
  EXPECT_EQ(RaisedBy([&] { f.WriteU32(1); }), kTavErrInternal);
  CTavMsgFile closed;
  uint32_t v32 = 0;
  EXPECT_EQ(RaisedBy([&] { closed.ReadU32(&v32); }), kTavErrInternal);
  // An element size of 3 is refused as a bad argument even on this reader without a file, so the
  // size is checked before the file is.
  EXPECT_EQ(RaisedBy([&] { f.ReadArray(&v32, 1, 3); }), kTavErrBadArguments);
}

// The reader opens its file for reading only. The test asks just that a write raises some
// condition and that lookups still work after it.
TEST(MsgFileValues, WritingToTheReadOnlyFileFails) {
  TempDir dir;
  CTavMsgFile f;
  ASSERT_EQ(f.Open(dir.Write("w.xmx", Build(Texts(4, {1}))).c_str()), 1);
  EXPECT_NE(RaisedBy([&] { f.WriteU16(7); }), 0u);
  const uint64_t v[2] = {1, 2};
  EXPECT_NE(RaisedBy([&] { f.WriteArray(v, 2, 8); }), 0u);
  EXPECT_EQ(RecordText(f, 1, 1), "text 1") << "the reader keeps working";
}

// --- Threads. --------------------------------------------------------------------

TEST(MsgFileThreads, SharedReaderGivesEveryThreadItsTextsUnderEviction) {
  // Forty records at two per slot make 20 slots competing for one place, so the threads keep
  // unloading each other's slots. GetText is the call that suits sharing, as it puts the text in
  // the caller's own string; a GetRecord pointer into an unpinned slot could go stale through
  // another thread's fetch.
  xmx::Writer w;
  w.recordsPerSlot = 2;
  w.memoryLimit = 1;  // every slot read unloads the others
  for (int32_t n = 1; n <= 40; ++n) w.AddText(1, n, "message number " + std::to_string(n), nullptr);
  TempDir dir;
  CTavMsgFile f;
  ASSERT_EQ(f.Open(dir.Write("t.xmx", Build(w)).c_str()), 1);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      CTavUcStr out;
      for (int i = 0; i < 300; ++i) {
        // 7 and 40 have no common factor, so each thread visits all 40 numbers in every 40 steps.
        // The 13 shifts the threads against each other: at i = 0 they ask for 1, 14, 27 and 40.
        const int32_t n = 1 + (i * 7 + t * 13) % 40;
        // Mismatches are only counted here, through an atomic, and judged once the threads have
        // joined.
        if (!f.GetText(1, n, &out) || Text(out) != Utf16("message number " + std::to_string(n))) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// --- The character-class table. --------------------------------------------------

TEST(MsgFileCharClass, OpenCopiesTheCodePageTableAndDamagedFileLeavesItAlone) {
  // The table belongs to the process, not to a reader: a successful open replaces it, and it is
  // what the TavCc functions consult, none of which takes a reader.
  xmx::Writer w = Texts(4, {1});
  // An entry holds the class flags, the byte's counterpart in the other case and a value. 0xC4 is
  // flagged upper with counterpart 0xE4, so TavCcToLower(0xC4) gives 0xE4, and TavCcValue gives
  // 0x41.
  w.codePage[0xC4] = {kTavCcUpper, 0xE4, 0x41};
  w.codePage[0xE4] = {kTavCcLower, 0xC4, 0x41};
  w.byteMode = 1;
  const Bytes image = Build(w);
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  EXPECT_EQ(TavCcToUpper(0xE4), 0xC4);
  EXPECT_EQ(TavCcToLower(0xC4), 0xE4);
  EXPECT_EQ(TavCcValue(0xC4), 0x41);
  EXPECT_EQ(TavByteMode(), 1);

  xmx::Writer other = Texts(4, {1});
  // Were this table copied before the version check, 0xE4 would lose its counterpart and
  // TavCcToUpper would no longer give 0xC4. The copy must therefore come after all checks.
  other.codePage[0xE4] = {0, 0, 0};
  Bytes bad = Build(other);
  Put16(bad, kTavXmxVersionAt, 2);
  CTavMsgFile g;
  EXPECT_EQ(g.OpenImage(bad.data(), uint32_t(bad.size())), 0);
  EXPECT_EQ(TavCcToUpper(0xE4), 0xC4) << "a file that failed its checks changes nothing";
}

// One query with characters it must accept and characters it must refuse. The lists end at their
// NUL, so character 0 cannot be listed.
struct CcCase {
  const char* name;
  int (*query)(int32_t);
  const char* yes;
  const char* no;
};

TEST(MsgFileCharClass, QueriesOverTheAsciiTable) {
  // Opening this file also puts the ASCII table back in place of whatever an earlier test left in
  // the process-wide one.
  const Bytes image = Build(Texts(4, {1}));  // the writer's default ASCII table
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  const CcCase cases[] = {
      {"letter", TavCcIsLetter, "aZ", "0 !"},    {"upper", TavCcIsUpper, "AZ", "az0"},
      {"lower", TavCcIsLower, "az", "AZ0"},      {"digit", TavCcIsDigit, "09", "a "},
      {"space", TavCcIsSpace, " \t\n\r", "a0"},  {"punctuation", TavCcIsPunct, "!.~", "a0 "},
      {"control", TavCcIsControl, "\x01\x1f\x7f", "a "}, {"hex digit", TavCcIsHexDigit, "09afAF", "gG "},
      {"letter or digit", TavCcIsAlnum, "a0Z", " !"},  {"printable", TavCcIsPrint, "a !", "\t\x01"},
      {"graphic", TavCcIsGraph, "a!", " \t"},      {"ascii letter or digit", TavCcIsAsciiAlnum, "aZ9", "!\x80"},
  };
  for (const CcCase& c : cases) {
    // The cast keeps a character such as \x80 at 128; passed as a signed char it would arrive
    // negative.
    for (const char* p = c.yes; *p; ++p) EXPECT_NE(c.query(uint8_t(*p)), 0) << c.name << " " << int(*p);
    for (const char* p = c.no; *p; ++p) EXPECT_EQ(c.query(uint8_t(*p)), 0) << c.name << " " << int(*p);
  }
  EXPECT_EQ(TavCcToUpper('a'), 'A');
  EXPECT_EQ(TavCcToUpper('1'), '1');
  EXPECT_EQ(TavCcToLower('Q'), 'q');
  // Only the low seven bits are kept: 0xC1 and 0x7F give 0x41.
  EXPECT_EQ(TavCcToAscii(0xC1), 0x41);
  EXPECT_EQ(TavCcIsAscii(0x7F), 1);
  EXPECT_EQ(TavCcIsAscii(0x80), 0);
  EXPECT_EQ(TavCcIsUpper(0x100 + 'A'), 1) << "indexed by c and 0xFF";
}

// A 16-bit code has its first byte in the high half. 0x8140 joins a pair lead with a pair trail
// and gives 3, 0x8241 has an ordinary lead byte and gives 2, and 0x0082 is a lead byte on its own
// and gives 1. With no lead byte in either half the answer is 0.
TEST(MsgFileCharClass, DoubleByteKinds) {
  xmx::Writer w = Texts(4, {1});
  w.byteMode = 2;
  w.codePage[0x81] = {uint16_t(kTavCcLead | kTavCcPairLead), 0x81, 0x81};
  w.codePage[0x40] = {uint16_t(kTavCcPairTrail | kTavCcUpper), 0x40, 0x40};
  w.codePage[0x82] = {kTavCcLead, 0x82, 0x82};
  const Bytes image = Build(w);
  CTavMsgFile f;
  ASSERT_EQ(f.OpenImage(image.data(), uint32_t(image.size())), 1);
  EXPECT_EQ(TavCcCharKind(0x8140), 3);
  EXPECT_EQ(TavCcCharKind(0x8241), 2);
  EXPECT_EQ(TavCcCharKind(0x4141), 0);
  EXPECT_EQ(TavCcCharKind(0x0082), 1);
  EXPECT_EQ(TavCcCharKind(0x0041), 0);
  EXPECT_EQ(TavCcLeadKind(0x8241), 2);
  // Without a lead byte in the high half the low half decides: 0x82 is one, which gives 1.
  EXPECT_EQ(TavCcLeadKind(0x4182), 1);
  EXPECT_EQ(TavCcLeadKind(0x4141), 0);
  // A mode outside the accepted values is refused and the current one stays.
  EXPECT_EQ(TavSetByteMode(4), 0);
  EXPECT_EQ(TavByteMode(), 2);
  EXPECT_EQ(TavSetByteMode(1), 1);
  EXPECT_EQ(TavCcCharKind(0x8140), 0) << "only byte mode 2 has double-byte kinds";
  // The index is taken modulo 256, so 0x130 changes the entry of 0x30, the digit '0'.
  EXPECT_EQ(TavSetCharClass(0x100 + 0x30, kTavCc800, 0, 0), 1);
  EXPECT_EQ(TavCcFlag800(0x30), 1);
  // The table outlives this test, so '0' is made a digit again; otherwise later queries in this
  // process would see the changed entry.
  TavSetCharClass(0x30, kTavCcDigit, 0x30, 0x30);
}

// --- The driver message service. -------------------------------------------------

TEST(MsgFileDriver, MissingFileGivesTheDefaultOrTheFixedText) {
  // The service keeps one file and the result of opening it for the whole process. Closing first
  // drops what an earlier test may have stored.
  TavCloseDriverMsgFile();
  EXPECT_EQ(TavOpenDriverMsgFile("tav-no-such-driver-file.xmx"), 0);
  CTavUcStr out;
  EXPECT_EQ(TavDriverMessage(1, 1, "the default", &out), 1);
  EXPECT_EQ(Text(out), u"the default");
  EXPECT_EQ(TavDriverMessage(1, 1, nullptr, &out), 1);
  EXPECT_EQ(Text(out), u"cannot find external message file");
  // With no default and no file the fixed text would be given, but a null output string leaves
  // nowhere to put it, and the answer is 0.
  EXPECT_EQ(TavDriverMessage(1, 1, nullptr, nullptr), 0);
  TavCloseDriverMsgFile();
}

TEST(MsgFileDriver, OpenFileGivesItsTextsAndNamesMissingMessages) {
  TempDir dir;
  xmx::Writer w = Texts(4, {1, 2});
  const std::string path = dir.Write("tavtest.xmx", Build(w));
  TavCloseDriverMsgFile();
  ASSERT_EQ(TavOpenDriverMsgFile(path.c_str()), 1);
  EXPECT_EQ(TavOpenDriverMsgFile("tav-no-such-driver-file.xmx"), 1) << "the stored result";
  CTavUcStr out;
  EXPECT_EQ(TavDriverMessage(1, 2, "ignored", &out), 1);
  EXPECT_EQ(Text(out), u"text 2");
  // Once a file is open, the caller's default is no longer used for a missing message; the text
  // names both indexes instead. The library message service differs here and does fall back to the
  // default.
  EXPECT_EQ(TavDriverMessage(5, 7, "ignored", &out), 1);
  EXPECT_EQ(Text(out), u"message not found, file index 5 and msg index 7");
  EXPECT_EQ(TavDriverMessage(-3, 2147483647, nullptr, &out), 1);
  EXPECT_EQ(Text(out), u"message not found, file index -3 and msg index 2147483647");
  EXPECT_EQ(TavCloseDriverMsgFile(), 1);
  EXPECT_EQ(TavDriverMessage(1, 2, nullptr, &out), 1);
  EXPECT_EQ(Text(out), u"cannot find external message file");
}

// The result of the first open, success or failure, is stored until the file is closed. The file
// is created between two attempts at the same path, so the second 0 can come only from the stored
// failure.
TEST(MsgFileDriver, FailedOpenIsNotRetriedUntilClose) {
  TempDir dir;
  const std::string path = (dir.Path() / "later.xmx").string();
  TavCloseDriverMsgFile();
  EXPECT_EQ(TavOpenDriverMsgFile(path.c_str()), 0);
  dir.Write("later.xmx", Build(Texts(4, {1})));
  EXPECT_EQ(TavOpenDriverMsgFile(path.c_str()), 0) << "failed: not tried again";
  TavCloseDriverMsgFile();
  EXPECT_EQ(TavOpenDriverMsgFile(path.c_str()), 1);
  TavCloseDriverMsgFile();
}

// --- The library message file. ---------------------------------------------------

// The library message file these tests replace belongs to the started
// library: start it again from TAV.INI when a test is done with it.
struct RestartLibraryAtEnd {
  // Runs also when an ASSERT leaves the test early. Tests declare it before their other objects,
  // so it is destroyed last, after the temporary directory has gone. The shutdown must come first
  // for the start to load the library's own file again.
  ~RestartLibraryAtEnd() {
    TavLibShutdown();
    TavLibStart();
  }
};

// The build tree's data directory, found upwards from the test program.
fs::path BuildDir() {
  // Starts at the program's real location, found through Linux's /proc, so the result does not
  // depend on the working directory.
  fs::path p = fs::read_symlink("/proc/self/exe").parent_path();
  // Climbs one directory at a time and stops before the root. An empty path means that nothing was
  // found, which callers must check before joining names to it.
  for (; !p.empty() && p != p.root_path(); p = p.parent_path())
    if (fs::exists(p / "data" / "tavloc.xmx")) return p;
  return {};
}

TEST(MsgFileLibrary, LookupsAnswerDefaultsWithoutAFile) {
  RestartLibraryAtEnd restart;
  TavCloseLibMessageFile();
  CTavUcStr out;
  // Without a file and without a default a fixed text is given, and the call still answers 1. An
  // open file that lacks the message gives a different fixed text, so the two cases can be told
  // apart.
  EXPECT_EQ(TavLibMessage(1, 279, nullptr, &out), 1);
  EXPECT_EQ(Text(out), u"Cannot find tavloc.xmx and no default message");
  EXPECT_EQ(TavLibMessage(1, 11, "fallback", &out), 1);
  EXPECT_EQ(Text(out), u"fallback");
}

TEST(MsgFileLibrary, OpenFileAnswersItsTextsAndDefaultsForMissingOnes) {
  RestartLibraryAtEnd restart;
  xmx::Writer w;
  w.AddText(1, 11, "keine Daten", nullptr);
  TempDir dir;
  ASSERT_EQ(TavOpenLibMessageFile(dir.Write("lib.xmx", Build(w)).c_str()), 1);
  CTavUcStr out;
  // The file's text wins over the default passed in; the default serves only when the lookup finds
  // nothing.
  EXPECT_EQ(TavLibMessage(1, 11, "no data", &out), 1);
  EXPECT_EQ(Text(out), u"keine Daten");
  EXPECT_EQ(TavLibMessage(1, 12, "fallback", &out), 1);
  EXPECT_EQ(Text(out), u"fallback");
  EXPECT_EQ(TavLibMessage(1, 12, nullptr, &out), 1);
  EXPECT_EQ(Text(out), u"Invalid message index and no default message");
  char16_t buffer[8];
  EXPECT_EQ(TavLibMessageToBuffer(1, 11, nullptr, 8, buffer), 1);
  // The 11 characters of "keine Daten" are cut to the 8 that fit and no NUL is added, so the
  // string is built with an explicit length. Treating a full buffer as NUL-ended would read past
  // it.
  EXPECT_EQ(std::u16string(buffer, 8), u"keine Da");
  TavCloseLibMessageFile();
  EXPECT_EQ(TavLibMsgFile(), nullptr);
  EXPECT_EQ(TavLibMessage(1, 11, "no data", &out), 1);
  EXPECT_EQ(Text(out), u"no data");
}

TEST(MsgFileLibrary, FailedOpenRaisesAndKeepsThePreviousFile) {
  RestartLibraryAtEnd restart;
  xmx::Writer w;
  w.AddText(1, 11, "first", nullptr);
  TempDir dir;
  ASSERT_EQ(TavOpenLibMessageFile(dir.Write("lib.xmx", Build(w)).c_str()), 1);
  Bytes bad = Build(w);
  // The last byte of the file belongs to the signature, so this image is refused on opening.
  bad.back() ^= 1;
  const std::string badPath = dir.Write("bad.xmx", bad);
  // Unlike CTavMsgFile::Open, which returns 0, this call raises. The new file must pass its checks
  // before the old one is given up, which is why "first" is still found below.
  EXPECT_EQ(RaisedBy([&] { TavOpenLibMessageFile(badPath.c_str()); }), kTavErrInternal);
  CTavUcStr out;
  TavLibMessage(1, 11, nullptr, &out);
  EXPECT_EQ(Text(out), u"first");
  TavCloseLibMessageFile();
}

// Compares the generated file with the list of conditions in the build tree, text by text, so a
// loss in generation, scrambling or conversion shows up under the line concerned.
TEST(MsgFileLibrary, GeneratedTavlocGivesEveryConditionText) {
  RestartLibraryAtEnd restart;
  const fs::path build = BuildDir();
  ASSERT_FALSE(build.empty()) << "data/tavloc.xmx not found above the test program";
  EXPECT_FALSE(fs::exists(fs::read_symlink("/proc/self/exe").parent_path() / "tavloc.xmx"))
      << "generated data stays out of the test binaries' directory";
  ASSERT_EQ(TavOpenLibMessageFile((build / "data" / "tavloc.xmx").c_str()), 1);
  EXPECT_STREQ(TavLibMsgFile()->CharSetName(), "ascii");

  CTavUcStr out;
  EXPECT_EQ(TavLibMessage(1, 11, nullptr, &out), 1);
  EXPECT_EQ(Text(out), u"no data");
  EXPECT_EQ(TavLibMessage(3, 2, nullptr, &out), 1);
  EXPECT_EQ(Text(out), u"the system cannot find the file specified");
  EXPECT_EQ(TavLibMessage(3, 1, nullptr, &out), 1);
  EXPECT_EQ(Text(out), u"operation system error: ") << "trailing blank kept";

  std::ifstream source(build / "generated" / "tav" / "foundation" / "tavloc-conditions.txt");
  ASSERT_TRUE(source.good());
  int checked = 0;
  for (std::string line; std::getline(source, line);) {
    if (line.empty() || line[0] == '#') continue;
    // A line is kind, number and text, split at the first two blanks only, since the text may
    // contain more. In "1 11 no data" the blanks are at 1 and 4, which gives 1, 11 and "no data".
    const size_t a = line.find(' '), b = line.find(' ', a + 1);
    const int32_t kind = std::stoi(line.substr(0, a));
    const int32_t number = std::stoi(line.substr(a + 1, b - a - 1));
    CTavUcStr text;
    ASSERT_EQ(TavLibMsgFile()->GetText(kind, number, &text), 1) << line;
    EXPECT_EQ(Text(text), Utf16(line.substr(b + 1))) << line;
    ++checked;
  }
  // Keeps the test from passing on an empty or cut-off list, for which the loop would check little
  // or nothing.
  EXPECT_GT(checked, 300);
  TavCloseLibMessageFile();
}

// Runs the real generator program on a small source file and reads its output back, so the source
// syntax is tested together with the file format.
TEST(MsgFileGenerator, SourceFormReachesTheReader) {
  const fs::path build = BuildDir();
  ASSERT_FALSE(build.empty());
  const fs::path tool = build / "tools" / "genxmx";
  ASSERT_TRUE(fs::exists(tool));
  TempDir dir;
  const std::string source = (dir.Path() / "src.txt").string();
  {
    // The enclosing block closes the stream before the tool runs, so the tool sees the whole
    // source. Binary mode keeps the CR and LF bytes as written.
    std::ofstream out(source, std::ios::binary);
    // A .hex line gives type, kind, number and bytes, and a second line for the same record
    // continues it. A .codepage line gives the byte, its class flags, its counterpart in the other
    // case and its value.
    out << "# comment\n\n"
        << "1 1 first text  \r\n"
        << "1 3 third\n"
        << ".line 1 4 own line \n"
        << ".hex 9 2 1 3412\n"
        << ".hex 9 2 1 cdab\n"
        << ".hex 7 2 2 414243\n"
        << ".pin 1 3\n"
        << ".codepage 0xE4 2 0xC4 7\n"
        << ".bytemode 1\n";
  }
  const std::string target = (dir.Path() / "out.xmx").string();
  const std::string command = tool.string() + " --charset ascii --code ZQ --records-per-slot 2 " + target + " " +
                              source;
  ASSERT_EQ(std::system(command.c_str()), 0);
  CTavMsgFile f;
  ASSERT_EQ(f.Open(target.c_str()), 1);
  EXPECT_STREQ(f.ShortCode(), "ZQ");
  CTavUcStr out;
  ASSERT_EQ(f.GetText(1, 1, &out), 1);
  EXPECT_EQ(Text(out), u"first text  ") << "blanks kept, CR dropped";
  EXPECT_EQ(RecordText(f, 1, 3), "third");
  ASSERT_EQ(f.GetText(1, 4, &out), 1);
  EXPECT_EQ(Text(out), u"\nown line ") << ".line: a line end, then the text byte for byte";
  int32_t length = 0;
  const uint8_t* array = f.GetRecord(2, 1, &length);
  ASSERT_NE(array, nullptr);
  // The two lines give the bytes 34 12 cd ab, which are two 16-bit elements, hence 2 and not 4.
  EXPECT_EQ(length, 2) << "continued over two lines";
  EXPECT_EQ(array[2], 0xCD);
  EXPECT_EQ(TavCcToUpper(0xE4), 0xC4);
  EXPECT_EQ(TavCcValue(0xE4), 7);

  const std::string broken = (dir.Path() / "broken.txt").string();
  // The unnamed stream is destroyed at the end of the statement, so the file is written and closed
  // before the tool reads it.
  std::ofstream(broken) << "1 1 a\n1 1 b\n";
  EXPECT_NE(std::system((tool.string() + " " + target + ".2 " + broken + " 2>/dev/null").c_str()), 0)
      << "a record given twice is refused";
  // A refused source must leave no output behind that a later step could take for a finished file.
  EXPECT_FALSE(fs::exists(target + ".2"));
}

}  // namespace
