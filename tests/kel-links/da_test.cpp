// Displayable-attribute blocks: building them from text properties and
// from description lists, their line positions, recording and writing new
// texts, reading them back, and converting the older form.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tav/foundation/charset.h"
#include "tests/kel-links/linksfixture.h"

namespace {

using linkstest::LinksTest;
using linkstest::Make;
using linkstest::NewBlock;
using linkstest::Obj;
using linkstest::Script;

using linkstest::Texts;

using linkstest::BlockOf;

// The entities of the block an insert places, in order.
std::vector<QdDbEntity*> Defs(uint32_t insert) {
  std::vector<QdDbEntity*> out;
  for (uint32_t id : BlockOf(insert)->entities()) out.push_back(static_cast<QdDbEntity*>(Obj(id)));
  return out;
}
// The result of getPoint is ignored and the buffer starts at zero, so a call that writes nothing
// reads as the origin.
std::vector<double> Point(const QdDbEntity* e, const char* key) {
  double p[3] = {0, 0, 0};
  e->getPoint(key, p);
  return {p[0], p[1], p[2]};
}
std::string Str(const QdDbEntity* e, const char* key) {
  std::string s;
  e->getString(key, &s);
  return s;
}
// Starts from -1, so a call that leaves the value alone cannot pass for the 0 that many
// expectations ask for.
int64_t Int(const QdDbEntity* e, const char* key) {
  int64_t v = -1;
  e->getInt(key, &v);
  return v;
}
double Real(const QdDbEntity* e, const char* key) {
  double v = -1;
  e->getReal(key, &v);
  return v;
}

// Takes the expression once into a local, so a call passed as the argument runs a single time. The
// tolerance holds for each axis, and a tolerance of 0 demands equality. The do-while makes the
// macro one statement.
#define EXPECT_POINT(got, x, y, z, tol)  \
  do {                                   \
    const std::vector<double> g_ = got;  \
    EXPECT_NEAR(g_[0], x, tol);          \
    EXPECT_NEAR(g_[1], y, tol);          \
    EXPECT_NEAR(g_[2], z, tol);          \
  } while (0)

TEST_F(LinksTest, ThreeLeftJustifiedLinesFollowThePartsExample) {
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  Bind();
  // The byte FC is a u with diaeresis in cp1252, the set made active above. The drawing holds it
  // as the seven characters of the escape \U+00FC, which is why the field length of this line is 7
  // and not 1.
  auto texts = Texts(&Sys(), {"first", "\xFC", "third"});
  const double p[3] = {10, 20, 0};
  const uint32_t insert = DSys().CreateDAText(texts.get(), p, nullptr, 0, 0, 2.5, 0, 0);
  ASSERT_NE(insert, 0u) << AllErrors();
  EXPECT_EQ(Errors(), 0) << AllErrors();
  QdDbEntity* ref = static_cast<QdDbEntity*>(Obj(insert));
  EXPECT_EQ(ref->ownerId(), QdEmbedDrawing()->modelSpace());
  EXPECT_POINT(Point(ref, "position"), 10, 20, 0, 1e-12);
  EXPECT_EQ(Str(ref, "block").substr(0, 2), "*U");
  const std::vector<QdDbEntity*> defs = Defs(insert);
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_POINT(Point(defs[0], "position"), 0, 0, 0, 1e-12);
  // The step between lines is 2.5 * 1.6666666666666665 = 4.1666667, taken in the direction
  // rotation - 1.57. Since 1.57 is a little less than a right angle, each line also drifts to the
  // right: 4.1666667 * cos(-1.57) = 0.003318. The third line has twice both offsets.
  EXPECT_POINT(Point(defs[1], "position"), 0.003318, -4.166665, 0, 1e-6);
  EXPECT_POINT(Point(defs[2], "position"), 0.006636, -8.333331, 0, 1e-6);
  const char* texts3[] = {"first", "\\U+00FC", "third"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(defs[i]->className(), "QdDbAttributeDefinition");
    EXPECT_EQ(Str(defs[i], "tag"), std::to_string(i));
    EXPECT_EQ(Str(defs[i], "prompt"), std::to_string(i));
    EXPECT_EQ(Str(defs[i], "text"), texts3[i]);
    // The field length counts the characters of the stored text, escapes included.
    EXPECT_EQ(Int(defs[i], "field-length"), static_cast<int64_t>(std::strlen(texts3[i])));
    EXPECT_EQ(Int(defs[i], "invisible"), 0);
    EXPECT_EQ(Int(defs[i], "constant"), 1);
    EXPECT_EQ(Int(defs[i], "verify"), 0);
    EXPECT_EQ(Int(defs[i], "preset"), 0);
    EXPECT_EQ(Real(defs[i], "height"), 2.5);
    EXPECT_EQ(Str(defs[i], "style"), "Standard");
    EXPECT_EQ(defs[i]->layer, "0");
  }
  EXPECT_EQ(Int(defs[1], "field-length"), 7);
  // In paper space when it is current.
  Script({"SPACE PAPER"});
  const uint32_t onPaper = DSys().CreateDAText(texts.get(), p, nullptr, 0, 0, 2.5, 0, 0);
  ASSERT_NE(onPaper, 0u);
  EXPECT_EQ(Obj(onPaper)->ownerId(), QdEmbedDrawing()->blockId("*Paper_Space"));
  // Each call makes a block of its own, so a second insert from the same texts never shares the
  // first one's definitions.
  EXPECT_NE(Str(static_cast<QdDbEntity*>(Obj(onPaper)), "block"), Str(ref, "block"));
  // Empty lists make an empty block and its insert.
  auto none = Texts(&Sys(), {});
  const uint32_t empty = DSys().CreateDAText(none.get(), p, nullptr, 0, 0, 2.5, 0, 0);
  ASSERT_NE(empty, 0u);
  EXPECT_TRUE(Defs(empty).empty());
  // A null list is refused with 0, unlike the empty list above, which still gives a block and an
  // insert.
  EXPECT_EQ(DSys().CreateDAText(nullptr, p, nullptr, 0, 0, 2.5, 0, 0), 0u);
}

TEST_F(LinksTest, AlignedFitAndOtherJustifications) {
  Bind();
  auto texts = Texts(&Sys(), {"abcd", "ef", "g"});
  const double p[3] = {0, 0, 0}, q[3] = {8, 6, 0};
  // Aligned without a height: the first line takes the host's height.
  const uint32_t aligned = DSys().CreateDAText(texts.get(), p, q, 3, 0, 0, 0, 0);
  ASSERT_NE(aligned, 0u) << AllErrors();
  std::vector<QdDbEntity*> d = Defs(aligned);
  ASSERT_EQ(d.size(), 3u);
  // The points lie 10 apart (8 across, 6 up). Four characters, each 0.8 of the height wide, fill
  // that distance at a height of 10 / 3.2 = 3.125.
  const double angle = std::atan2(6, 8), first = 10 / (0.8 * 4);
  EXPECT_EQ(Int(d[0], "horizontal"), 3);
  EXPECT_NEAR(Real(d[0], "rotation"), angle, 1e-12);
  EXPECT_NEAR(static_cast<QdDbText*>(d[0])->height(), first, 1e-12);
  for (int i = 1; i < 3; ++i) {
    // The first line alone is aligned. The later ones are left justified and carry the height of
    // the first as a stored number, so they keep its size however long their texts are.
    EXPECT_EQ(Int(d[i], "horizontal"), 0);
    EXPECT_NEAR(Real(d[i], "height"), first, 1e-12);
  }
  // The step follows from the computed height, not from the 0 that was passed: 3.125 *
  // 1.6666666666666665 = 5.2083.
  const double step = first * 1.6666666666666665;
  EXPECT_POINT(Point(d[1], "position"), step * std::cos(angle - 1.57), step * std::sin(angle - 1.57), 0, 1e-9);
  // Fit: both points move down line by line.
  const uint32_t fit = DSys().CreateDAText(texts.get(), p, q, 5, 0, 2, 0, 0);
  d = Defs(fit);
  ASSERT_EQ(d.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // With a height of 2 the offsets are 0, 3.3333 and 6.6667. Each is added to both points, so
    // every line keeps the full distance between them.
    const double s = 2 * 1.6666666666666665 * i;
    EXPECT_POINT(Point(d[i], "position"), s * std::cos(angle - 1.57), s * std::sin(angle - 1.57), 0, 1e-9);
    EXPECT_POINT(Point(d[i], "alignment"), 8 + s * std::cos(angle - 1.57), 6 + s * std::sin(angle - 1.57), 0, 1e-9);
  }
  // Centred: the alignment point alone.
  const uint32_t centred = DSys().CreateDAText(texts.get(), p, nullptr, 1, 2, 2, 0.5, 0);
  d = Defs(centred);
  ASSERT_EQ(d.size(), 3u);
  // The rotation passed is 0.5, so lines advance in the direction 0.5 - 1.57. With no second point
  // the first one serves as the reference, and the offsets count from the block's origin.
  EXPECT_POINT(Point(d[1], "alignment"), 3.3333333333333330 * std::cos(0.5 - 1.57),
               3.3333333333333330 * std::sin(0.5 - 1.57), 0, 1e-9);
  // For a centred line the position stays at the origin; the alignment point places it.
  EXPECT_POINT(Point(d[1], "position"), 0, 0, 0, 0);
  EXPECT_EQ(Real(d[1], "rotation"), 0.5);
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

TEST_F(LinksTest, CreateDATextTakesItsPointsFromTheUserSystem) {
  // Turned by 90 degrees, the user x axis runs up in the world and the user y axis runs left. The
  // first point (1,0) therefore becomes (100, 50 + 1) = (100,51).
  Script({"UCS origin 100,50 90"});
  Bind();
  auto texts = Texts(&Sys(), {"a", "b"});
  const double p[3] = {1, 0, 0}, q[3] = {1, 5, 0};
  const uint32_t insert = DSys().CreateDAText(texts.get(), p, q, 3, 0, 2, 0, 0);
  ASSERT_NE(insert, 0u);
  EXPECT_POINT(Point(static_cast<QdDbEntity*>(Obj(insert)), "position"), 100, 51, 0, 1e-9);
  const std::vector<QdDbEntity*> d = Defs(insert);
  // (1,5) in the user system is (95, 51) in the world: 5 to the left.
  EXPECT_POINT(Point(d[0], "alignment"), -5, 0, 0, 1e-9);
  Script({"UCS world"});
}

// A description list: (code value ...) as a program hands it over.
struct Item {
  int code;
  int kind;  // 0 string, 1 point, 2 real, 3 short
  std::string text;
  // For a real or a short, x carries the number; y counts for points alone.
  double x = 0, y = 0;
};
// Builds begin, then a short with the code and a value for each item, then end. One string follows
// the end on purpose: a reader that runs past the list would meet it.
QdResBuf* DescList(const std::vector<Item>& items) {
  const QdHostFuncs* h = QdHostTable();
  QdResBuf* head = h->buildChain(kQdRtListBegin, 0);
  QdResBuf* tail = head;
  // Appends a chain and moves the tail to its very end, so a chain of more than one element would
  // be joined properly too.
  auto add = [&](QdResBuf* e) {
    tail->next = e;
    while (tail->next) tail = tail->next;
  };
  for (const Item& it : items) {
    // The code travels as an element of its own, separate from the value. Its value may therefore
    // have any type, which the refusals below use to send a string where a point belongs.
    add(h->buildChain(kQdRtShort, it.code, 0));
    const double pt[3] = {it.x, it.y, 0};
    switch (it.kind) {
      case 0: add(h->buildChain(kQdRtString, it.text.c_str(), 0)); break;
      case 1: add(h->buildChain(kQdRt3dPoint, pt, 0)); break;
      case 2: add(h->buildChain(kQdRtReal, it.x, 0)); break;
      default: add(h->buildChain(kQdRtShort, static_cast<int>(it.x), 0)); break;
    }
  }
  add(h->buildChain(kQdRtListEnd, 0));
  add(h->buildChain(kQdRtString, "after the list", 0));
  return head;
}

uint32_t FromList(CKelDSys& dsys, CKelStrList* texts, const std::vector<Item>& items) {
  CKelResBuf list(dsys.GetSys());
  list.Attach(DescList(items));
  list.Next();  // past the list's own begin
  return dsys.CreateDAFromList(texts, &list);
}

TEST_F(LinksTest, DescriptionLists) {
  // The list's points are used as they are, whatever the user system.
  Script({"LAYER NEW DA", "LAYER NEW CUR", "LAYER SET CUR", "UCS origin 100,50"});
  Bind();
  auto texts = Texts(&Sys(), {"x", "y"});
  // Defaults and current values; codes 6 and 8 on the insert and each line.
  uint32_t insert = FromList(DSys(), texts.get(),
                             {{10, 1, "", 5, 6}, {40, 2, "", 1.5}, {8, 0, "DA"}, {6, 0, "Continuous"}, {62, 3, "", 3},
                              {50, 2, "", 0.25}, {41, 3, "", 6}, {39, 2, "", 9}, {71, 3, "", 1}, {99, 2, "", 1}});
  ASSERT_NE(insert, 0u) << AllErrors();
  auto* ref = static_cast<QdDbEntity*>(Obj(insert));
  EXPECT_POINT(Point(ref, "position"), 5, 6, 0, 0);
  EXPECT_EQ(ref->layer, "DA");
  EXPECT_EQ(ref->linetype, "Continuous");
  std::vector<QdDbEntity*> d = Defs(insert);
  ASSERT_EQ(d.size(), 2u);
  for (QdDbEntity* e : d) {
    EXPECT_EQ(e->layer, "DA");
    EXPECT_EQ(e->linetype, "Continuous");
    EXPECT_EQ(e->colour, 3);
    EXPECT_EQ(Real(e, "height"), 1.5);
    EXPECT_EQ(Real(e, "rotation"), 0.25);
    EXPECT_EQ(Int(e, "mirror"), 3);
  }
  Script({"UCS world"});
  // Unknown names select the current ones.
  insert = FromList(DSys(), texts.get(), {{10, 1, "", 0, 0}, {40, 2, "", 1}, {8, 0, "NOSUCH"}, {7, 0, "NOSTYLE"}});
  ASSERT_NE(insert, 0u);
  EXPECT_EQ(Defs(insert)[0]->layer, "CUR");
  EXPECT_EQ(Str(Defs(insert)[0], "style"), "Standard");
  // Centred with the second point only: it becomes the reference point.
  insert = FromList(DSys(), texts.get(), {{11, 1, "", 7, 8}, {40, 2, "", 1}, {72, 3, "", 1}});
  ASSERT_NE(insert, 0u) << AllErrors();
  EXPECT_POINT(Point(static_cast<QdDbEntity*>(Obj(insert)), "position"), 7, 8, 0, 0);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  // A code of 1 stands for the general error looked up as (1, 1), which has no further text here.
  // Other codes are looked up in group 6, and their item must also contain the given message text.
  struct Refusal {
    const char* what;
    std::vector<Item> items;
    int code, message;
  } refusals[] = {
      {"left with only a second point", {{11, 1, "", 7, 8}, {40, 2, "", 1}}, 723, 29},
      {"aligned without a second point", {{10, 1, "", 1, 1}, {72, 3, "", 3}}, 723, 30},
      {"no height", {{10, 1, "", 1, 1}}, 723, 31},
      {"a string for a point", {{10, 0, "1,1"}, {40, 2, "", 1}}, 1, 0},
      {"a point for a height", {{10, 1, "", 1, 1}, {40, 1, "", 1, 1}}, 1, 0},
      {"a justification out of range", {{10, 1, "", 1, 1}, {40, 2, "", 1}, {72, 3, "", 9}}, 1, 0},
  };
  for (const Refusal& r : refusals) {
    Sys().ClearErrors();
    EXPECT_EQ(FromList(DSys(), texts.get(), r.items), 0u) << r.what;
    const int i = r.code == 1 ? Sys().FindError(1, 1) : Sys().FindError(6, r.code);
    // The message must be the first item, which holds because the errors are cleared before each
    // case.
    ASSERT_EQ(i, 0) << r.what << AllErrors();
    if (r.message) {
      EXPECT_NE(keltest::ItemText(Sys(), 0).find(Sys().Message(42, r.message)), std::string::npos);
    }
  }
  // Symbol tables that cannot be opened (every reader slot taken).
  QdDbDatabase* db = QdEmbedDrawing();
  struct Table {
    // The number code selects the description item that makes the reader open this table; error is
    // the message expected when that open fails.
    uint32_t id;
    int code, error;
  } tables[] = {{db->linetypeTable(), 6, 749}, {db->textStyleTable(), 7, 751}, {db->layerTable(), 8, 750}};
  for (const Table& t : tables) {
    std::vector<QdDbObject*> readers;
    // Opens the table for reading until the host refuses. The bound of 300 only keeps the loop
    // finite; the slots must run out before it for the expected message to come.
    for (int n = 0; n < 300; ++n) {
      QdDbObject* o = nullptr;
      if (db->open(&o, t.id, kQdForRead, false) != kQdOk) break;
      readers.push_back(o);
    }
    Sys().ClearErrors();
    // A table that cannot be opened costs a message but not the text block: the insert is still
    // made.
    EXPECT_NE(FromList(DSys(), texts.get(), {{10, 1, "", 0, 0}, {40, 2, "", 1}, {t.code, 0, "DA"}}), 0u);
    EXPECT_EQ(Sys().FindError(6, t.error), 0) << t.code << AllErrors();
    // Each successful open needs its close, or the table would stay blocked for whatever uses it
    // next.
    for (QdDbObject* o : readers) o->close();
  }
}

TEST_F(LinksTest, RecordedTextsAreWrittenIntoTheBlockAtRefresh) {
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  Bind();
  auto texts = Texts(&Sys(), {"a", "b", "c"});
  const double p[3] = {0, 0, 0};
  const uint32_t insert = DSys().CreateDAText(texts.get(), p, nullptr, 0, 0, 1, 0, 0);
  ASSERT_NE(insert, 0u);
  // What the module's reactors report of the new block and its insert.
  ASSERT_NE(DSys().AddBlockRecord(BlockOf(insert)), nullptr);
  ASSERT_EQ(DSys().AddReference(Obj(insert)), 1);
  {
    // This list is destroyed at the end of the block, before RefreshDA writes, so the recorded
    // texts cannot depend on it.
    auto fresh = Texts(&Sys(), {"Z\xFCrich", "two"});
    EXPECT_EQ(DSys().RecordDAText(insert, fresh.get()), 1);
  }  // the caller's list goes at once
  EXPECT_EQ(DSys().FindDA(insert), 0);
  // The trace is switched on only around RefreshDA, so the captured output shows what the refresh
  // itself asks of the host.
  const std::string shown = keltest::Shown([&] {
    Script({"!trace writes"});
    DSys().RefreshDA(insert);
    Script({"!trace off"});
  });
  const std::vector<QdDbEntity*> d = Defs(insert);
  EXPECT_EQ(Str(d[0], "text"), "Z\\U+00FCrich");
  // One character, seven for the escape and four more: 1 + 7 + 4 = 12. The length is written anew
  // together with the text.
  EXPECT_EQ(Int(d[0], "field-length"), 12);
  EXPECT_EQ(Str(d[1], "text"), "two");
  EXPECT_EQ(Str(d[2], "text"), "c") << "a line without a text keeps its own";
  // Two texts were recorded for three lines. The refresh writes what it has and leaves message 740
  // naming the insert; the next test, with one text for one line, stays without a message.
  const int i = Sys().FindError(6, 740);
  ASSERT_EQ(i, 0) << AllErrors();
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1032), linkstest::HandleItem(insert));
  EXPECT_NE(shown.find("#" + linkstest::Handle(insert) + " display update"), std::string::npos) << shown;
  // Reading back: escapes the DBMS set cannot hold stay as they are.
  QdDbObject* open = nullptr;
  ASSERT_EQ(QdEmbedDrawing()->open(&open, d[2]->id(), kQdForWrite, false), kQdOk);
  // The character U+0141 has no place in cp1252, so its escape must come back unchanged, while
  // \U+00FC turns into the single byte FC again.
  static_cast<QdDbEntity*>(open)->setString("text", "\\U+0141odz");
  open->close();
  // The caller owns the list it gets back, and likewise the id array from GetBlockEntityIds below,
  // which is deleted by hand.
  std::unique_ptr<CKelStrList> back(DSys().GetAttDefTexts(insert));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Count(), 3);
  EXPECT_STREQ(back->At(0), "Z\xFCrich");
  EXPECT_STREQ(back->At(2), "\\U+0141odz");
  CKelDIdArray* ids = DSys().GetBlockEntityIds(insert);
  ASSERT_NE(ids, nullptr);
  ASSERT_EQ(ids->Count(), 3);
  for (int32_t k = 0; k < 3; ++k) {
    uint32_t id = 0;
    ids->Get(&id, k);
    EXPECT_EQ(id, d[static_cast<size_t>(k)]->id());
  }
  delete ids;
  // Null answers.
  Sys().ClearErrors();
  EXPECT_EQ(DSys().GetBlockEntityIds(d[0]->id()), nullptr);
  EXPECT_EQ(Errors(), 0) << "an object that is no insert: no message";
  // For the same id this call reports an error of kind 1, where GetBlockEntityIds just answers
  // null.
  EXPECT_EQ(DSys().GetAttDefTexts(d[0]->id()), nullptr);
  EXPECT_EQ(Sys().ErrorKind(0), 1);
  Sys().ClearErrors();
  auto none = Texts(&Sys(), {});
  const uint32_t empty = DSys().CreateDAText(none.get(), p, nullptr, 0, 0, 1, 0, 0);
  // An empty block also gives null, without a message, so null alone does not tell a caller that
  // something failed.
  EXPECT_EQ(DSys().GetAttDefTexts(empty), nullptr);
  EXPECT_EQ(DSys().GetBlockEntityIds(empty), nullptr);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  DSys().RefreshDA(424242);  // no entry: nothing happens
  EXPECT_EQ(Errors(), 0);
}

TEST_F(LinksTest, RefreshRegeneratesTheTopInsertsThatShowTheBlock) {
  Bind();
  auto texts = Texts(&Sys(), {"a"});
  const double p[3] = {0, 0, 0};
  const uint32_t da = DSys().CreateDAText(texts.get(), p, nullptr, 0, 0, 1, 0, 0);
  ASSERT_NE(da, 0u);
  const std::string daBlock = Str(static_cast<QdDbEntity*>(Obj(da)), "block");
  // The DA block placed again inside a block that the model space shows.
  NewBlock("HOLDER");
  Make("MAKE BlockReference in HOLDER block=" + daBlock + " position=0,0");
  // The changed lines are seen in model space at two removes: top places HOLDER, and HOLDER places
  // the block of da. A refresh that stopped at da's own insert would leave the picture of top out
  // of date.
  const uint32_t top = Make("MAKE BlockReference block=HOLDER position=9,9");
  Bind();
  // The scan comes after every insert has been made, so the nesting from the DA block up to top is
  // known before the refresh.
  linkstest::ScanAll(DSys());
  auto fresh = Texts(&Sys(), {"b"});
  DSys().RecordDAText(da, fresh.get());
  const std::string shown = keltest::Shown([&] {
    Script({"!trace writes"});
    DSys().RefreshDA(da);
    Script({"!trace off"});
  });
  EXPECT_NE(shown.find("#" + linkstest::Handle(top) + " display update"), std::string::npos) << shown;
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

TEST_F(LinksTest, ABlockOfPlainTextsIsConvertedToAttributeDefinitions) {
  // The block mixes three texts of different justification with a line. Conversion makes one
  // definition per text and drops the line, which is why three entities are expected at the end.
  NewBlock("OLDDA");
  Make("MAKE Text in OLDDA text=left position=1,2 height=2 rotation=0.5 layer=0");
  Make("MAKE Text in OLDDA text=centre horizontal=1 vertical=2 alignment=3,4 height=1");
  Make("MAKE Text in OLDDA text=fit horizontal=5 position=5,6 alignment=9,6 height=1.5 mirror=2");
  Make("MAKE Line in OLDDA start=0,0 end=1,1");
  const uint32_t insert = Make("MAKE BlockReference block=OLDDA position=0,0");
  const uint32_t oldBlock = QdEmbedDrawing()->blockId("OLDDA");
  Bind();
  EXPECT_EQ(DSys().ConvertDABlock(insert), 1) << AllErrors();
  // The insert survives and is given another block; the old one is erased rather than changed in
  // place.
  EXPECT_TRUE(Obj(oldBlock)->erased());
  // The handle is kept because it outlasts saving and opening. Ids and pointers taken before
  // belong to the drawing that is about to be replaced.
  const std::string handle = linkstest::Handle(insert);
  std::string dir = testing::TempDir();
  if (dir.empty() || dir.back() != '/') dir += '/';
  // The process number keeps test processes that run at the same time from sharing a file.
  const std::string file = dir + "convert" + std::to_string(getpid()) + ".kvd";
  // Reading the drawing back checks what the file holds, not just the objects in memory.
  Script({"SAVE " + file, "OPEN " + file});
  std::remove(file.c_str());
  const uint32_t again = QdEmbedDrawing()->idOfHandle(std::stoull(handle, nullptr, 16));
  ASSERT_NE(again, 0u);
  EXPECT_EQ(QdEmbedDrawing()->blockId("OLDDA"), 0u);
  const std::vector<QdDbEntity*> d = Defs(again);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(Str(d[0], "text"), "left");
  // Tags are the running numbers of the texts, counted from 0, so the third text has the tag 2.
  EXPECT_EQ(Str(d[0], "tag"), "0");
  EXPECT_POINT(Point(d[0], "position"), 1, 2, 0, 0);
  EXPECT_EQ(Real(d[0], "rotation"), 0.5);
  EXPECT_EQ(Real(d[0], "height"), 2);
  EXPECT_EQ(Str(d[1], "text"), "centre");
  EXPECT_EQ(Int(d[1], "horizontal"), 1);
  EXPECT_EQ(Int(d[1], "vertical"), 2);
  EXPECT_POINT(Point(d[1], "alignment"), 3, 4, 0, 0);
  EXPECT_EQ(Str(d[2], "tag"), "2");
  // Points of a converted text are taken over as they were in the old block, without an offset or
  // a line step.
  EXPECT_POINT(Point(d[2], "position"), 5, 6, 0, 0);
  EXPECT_POINT(Point(d[2], "alignment"), 9, 6, 0, 0);
  EXPECT_EQ(Int(d[2], "mirror"), 2);
  EXPECT_EQ(Int(d[2], "constant"), 1);
  EXPECT_EQ(Int(d[2], "field-length"), 3);
  // Not a block reference.
  EXPECT_EQ(DSys().ConvertDABlock(d[0]->id()), 0);
}

TEST_F(LinksTest, APythonReaderComputesTheLinePositionsAgain) {
#if !defined(KEL_PYTHON) || !defined(KEL_DA_CHECK)
  GTEST_SKIP() << "no Python interpreter";
#else
  Bind();
  auto texts = Texts(&Sys(), {"one", "two", "three", "four"});
  // Inside the block the second point lies at (13,9) less (3,4), which is (10,5). The script gets
  // that difference as the arguments 10 5 0.
  const double p[3] = {3, 4, 0}, q[3] = {13, 9, 0};
  struct Case {
    const char* what;
    int h;
    // Zero height in the aligned case leaves the height to be worked out from the points, so the
    // script has to repeat that calculation too.
    double height, rotation;
  } cases[] = {{"rotated", 0, 2.5, 0.7}, {"aligned", 3, 0, 0}, {"fit", 5, 1.25, 0}};
  std::string dir = testing::TempDir();
  if (dir.empty() || dir.back() != '/') dir += '/';
  const std::string file = dir + "dalines" + std::to_string(getpid()) + ".kvd";
  std::string args;
  for (const Case& c : cases) {
    const uint32_t insert = DSys().CreateDAText(texts.get(), p, q, c.h, 0, c.height, c.rotation, 0);
    ASSERT_NE(insert, 0u) << c.what;
    char line[256];
    // One argument per block: handle, justification, height and rotation, joined by colons.
    // Seventeen significant digits carry a double through text without loss, so the script
    // computes with the same numbers.
    std::snprintf(line, sizeof line, " %s:%d:%.17g:%.17g", QdHandleText(BlockOf(insert)->handle()).c_str(), c.h,
                  c.height, c.rotation);
    args += line;
  }
  Script({"SAVE " + file});
  // Error output is joined to standard output, so a script that fails shows its reason in the
  // message of the test.
  const std::string command = std::string(KEL_PYTHON) + " " + KEL_DA_CHECK + " " + file + " 10 5 0" + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  // The output is read to its end before the pipe is closed; a status of 0 means the script ran
  // and exited without an error.
  EXPECT_EQ(pclose(pipe), 0) << out;
  // Three blocks of four texts make the 12 lines. This catches a script that succeeds without
  // having looked at all of them.
  EXPECT_NE(out.find("12 lines"), std::string::npos) << out;
  std::remove(file.c_str());
#endif
}

}  // namespace
