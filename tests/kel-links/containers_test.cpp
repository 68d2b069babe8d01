// Id arrays and selection-set wrappers: growth, lookups, set algebra with
// walks from the last entity to the first, and what shows an entity in the
// current space.
#include <vector>

#include "tests/kel-links/linksfixture.h"

namespace {

using linkstest::LinksTest;
using linkstest::Make;
using linkstest::Name;
using linkstest::NewBlock;
using linkstest::Script;

// Reads the set by index from 0 up, so the result keeps the set's own order. The tests below
// compare order as well as membership.
std::vector<uint32_t> Members(const CKelDEntSel& s) {
  std::vector<uint32_t> v;
  for (int32_t i = 0; i < s.Count(); ++i) {
    uint32_t id = 0;
    s.GetObjectId(&id, i);
    v.push_back(id);
  }
  return v;
}

TEST_F(LinksTest, IdArraysGrowByTenAndFindTheFirstEqualId) {
  CKelDIdArray a(&Sys());
  EXPECT_EQ(a.Find(5), -1);
  // The eleven values are 0 to 9 and then 3 again, so 3 stands at indexes 3 and 10. Find must
  // answer 3, the first of them, and the eleventh id forces a second block of ten, which gives the
  // capacity of 20.
  for (uint32_t i = 0; i < 11; ++i) ASSERT_EQ(a.Add(i == 10 ? 3 : i), 1);
  EXPECT_EQ(a.Capacity(), 20);
  EXPECT_EQ(a.Count(), 11);
  EXPECT_EQ(a.Find(3), 3);
  uint32_t id = 77;
  EXPECT_EQ(a.Get(&id, -1), 0);
  EXPECT_EQ(a.Get(&id, 11), 0);
  EXPECT_EQ(id, 77u);
  EXPECT_EQ(a.Get(&id, 10), 1);
  EXPECT_EQ(id, 3u);
  // Init drops the ids but keeps the storage: the count falls to 0 while the capacity stays at 20.
  ASSERT_EQ(a.Init(), 1);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Capacity(), 20);
  // Out of memory stores nothing.
  CKelDIdArray b(&Sys());
  QdFailAllocation(QdFamily::kTable, 1);
  EXPECT_EQ(b.Add(1), 0);
  QdFailAllocation(QdFamily::kTable, 0);
  EXPECT_EQ(b.Count(), 0);
  // FindError answers a position in the error list, so 0 means the message is there as the first
  // item.
  EXPECT_EQ(Sys().FindError(2, 2), 0);
}

TEST_F(LinksTest, SelectionWrappersCopyFromTheLastEntityToTheFirst) {
  const uint32_t a = Make("MAKE Point position=0,0");
  const uint32_t b = Make("MAKE Point position=1,0");
  const uint32_t c = Make("MAKE Point position=2,0");
  Bind();
  CKelDEntSel none(&Sys());
  EXPECT_EQ(none.Free(), 1);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  EXPECT_EQ(none.Count(), 0);
  // Nothing picked first: Select finds nothing.
  EXPECT_EQ(none.Select("I", nullptr, nullptr, nullptr), 0);
  CKelDEntSel s(&Sys());
  for (uint32_t id : {a, b, c}) ASSERT_EQ(s.AddName(Name(id).data()), 1);
  EXPECT_EQ(Members(s), (std::vector<uint32_t>{a, b, c}));
  CKelDEntSel copy(&Sys());
  // Assign walks its source from the last entity to the first and appends, so a, b, c arrives as
  // c, b, a.
  ASSERT_EQ(copy.Assign(&s), 1);
  EXPECT_EQ(Members(copy), (std::vector<uint32_t>{c, b, a}));
  int32_t name[2];
  s.GetName(name);
  CKelDEntSel again(&Sys());
  ASSERT_EQ(again.CopyFrom(name), 1);
  EXPECT_EQ(Members(again), (std::vector<uint32_t>{c, b, a}));
  CKelDEntSel two(&Sys());
  ASSERT_EQ(two.AddName(Name(b).data()), 1);
  ASSERT_EQ(two.AddName(Name(c).data()), 1);
  // The walk runs over the receiver, not the argument: c, b, a read backwards is a, b, c, and
  // dropping a, which the other set lacks, leaves b, c.
  ASSERT_EQ(again.IntersectWith(&two), 1);
  EXPECT_EQ(Members(again), (std::vector<uint32_t>{b, c}));
  ASSERT_EQ(copy.RemoveAll(&two), 1);
  EXPECT_EQ(Members(copy), (std::vector<uint32_t>{a}));
  // Here the argument is walked backwards: b, c is appended to a as c, b.
  ASSERT_EQ(copy.AddAll(&two), 1);
  EXPECT_EQ(Members(copy), (std::vector<uint32_t>{a, c, b}));
  EXPECT_EQ(copy.Assign(nullptr), 0);
  EXPECT_EQ(Sys().ErrorKind(0), 1);
  EXPECT_EQ(s.Highlight(3), 1);
  EXPECT_TRUE(static_cast<QdDbEntity*>(linkstest::Obj(a))->highlighted);
  EXPECT_EQ(s.Highlight(4), 1);
  EXPECT_FALSE(static_cast<QdDbEntity*>(linkstest::Obj(a))->highlighted);
  // A set handed to its caller is not freed by the wrapper.
  s.Detach();
  EXPECT_EQ(QdHostTable()->selectionFree(name), kQdNormal);
  // EraseAll erases the entities in the drawing as well as emptying the set.
  ASSERT_EQ(two.EraseAll(), 1);
  EXPECT_TRUE(linkstest::Obj(b)->erased());
  EXPECT_TRUE(linkstest::Obj(c)->erased());
  EXPECT_EQ(two.Count(), 0);
}

TEST_F(LinksTest, WhatShowsAnEntityInTheCurrentSpace) {
  NewBlock("B");
  Make("MAKE AttributeDefinition in B tag=T");
  const uint32_t inBlock = Make("MAKE Line in B start=0,0 end=1,1");
  const uint32_t ref = Make("MAKE BlockReference block=B position=0,0");
  const uint32_t attr = Make("MAKE Attribute in #" + linkstest::Handle(ref) + " tag=T text=v");
  Script({"SPACE PAPER"});
  const uint32_t paperLine = Make("MAKE Line in *Paper_Space start=0,0 end=1,1");
  Script({"SPACE MODEL"});
  Bind();
  linkstest::ScanAll(DSys());
  uint32_t model = 0, paper = 0;
  DSys().GetModelSpaceId(&model);
  DSys().GetPaperSpaceId(&paper);
  CKelDEntSel s(&Sys());
  // The paper space line is not shown while model space is current, so nothing is added.
  EXPECT_EQ(s.AddVisible(paper, paperLine), 0);
  EXPECT_EQ(s.Count(), 0);
  // An attribute is shown through the insert that owns it, so the set receives ref and not attr.
  EXPECT_EQ(s.AddVisible(model, attr), 1);
  EXPECT_EQ(Members(s), (std::vector<uint32_t>{ref}));
  CKelDEntSel t(&Sys());
  // A line inside block B is shown wherever B is placed, so its id leads to the insert of B in
  // model space.
  EXPECT_EQ(t.AddVisible(QdEmbedDrawing()->blockId("B"), inBlock), 1);
  EXPECT_EQ(Members(t), (std::vector<uint32_t>{ref}));
  CKelDEntSel u(&Sys());
  EXPECT_EQ(u.AddBlockInserts(QdEmbedDrawing()->blockId("B")), 1);
  EXPECT_EQ(Members(u), (std::vector<uint32_t>{ref}));
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

}  // namespace
