// Tests of the foundation containers: ownership and the cursor of CTavList,
// the non-owning CTavPtrArray, column conditions and sort specifications.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tests/foundation/raised.h"

namespace {

// An element whose destructor counts, so a test sees exactly which objects a
// container deleted.
class CCounted : public CTavObject {
 public:
  // The counter is borrowed and must outlive the element, which is why the tests declare deaths
  // ahead of the list: locals are destroyed in reverse order, so the list goes first.
  CCounted(int id, int* deaths) : mId(id), mDeaths(deaths) {}
  ~CCounted() override { ++*mDeaths; }
  // The copy shares the counter, so deaths of originals and clones add up in one number, and
  // mCloned tells the two apart.
  CCounted* Clone() const override {
    CCounted* copy = new CCounted(mId, mDeaths);
    copy->mCloned = true;
    return copy;
  }

  int mId;
  int* mDeaths;
  bool mCloned = false;
};

// The cast is unchecked, so this may be used only on elements known to be CCounted or null. The
// ids used in these tests are positive, which keeps -1 free to mean null.
int IdOf(CTavObject* element) { return element ? static_cast<CCounted*>(element)->mId : -1; }

// The ids of the list from First to the end of Next (-1 for a null element).
std::vector<int> Ids(CTavList& list) {
  std::vector<int> ids;
  // Without this return an empty list would yield {-1}, the same as a list holding one null
  // element.
  if (list.Count() == 0) return ids;
  ids.push_back(IdOf(list.First()));
  // The loop is bounded by Count and not by a null result, since Next returns null both for a
  // stored null element and past the end. Walking the list moves its cursor, so a caller that
  // tests the cursor must position it again.
  for (int32_t i = 1; i < list.Count(); ++i) ids.push_back(IdOf(list.Next()));
  return ids;
}

// A list of elements with ids 1..n; `elements` receives the pointers.
void Fill(CTavList& list, int n, int* deaths, std::vector<CCounted*>* elements = nullptr) {
  for (int i = 1; i <= n; ++i) {
    CCounted* c = new CCounted(i, deaths);
    // A failed ASSERT returns from this helper only and not from the calling test; it also
    // requires the helper to return void. The pointers handed out stay owned by the list.
    ASSERT_EQ(list.Append(c), 1);
    if (elements) elements->push_back(c);
  }
}

// The code raised by `body` inside a TRY level, 0 when it raised nothing.
// Runs `f` on a thread of its own, which has no TRY level and no frame, and
// frees that thread's block afterwards.
template <class F>
void OnThreadWithoutTry(F&& f) {
  // The body finishes, and its local containers are destroyed, before the thread block is freed.
  // The join keeps the caller's frame alive while the thread uses what was captured by reference.
  std::thread([&] {
    f();
    TavFreeThreadBlock();
  }).join();
}

}  // namespace

// ---------------------------------------------------------------------------
// CTavList
// ---------------------------------------------------------------------------

TEST(ContainerList, NextOnANewListReturnsNull) {
  CTavList list;
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.Count(), 0);
}

// Next is called after First and again after Last, so both calls are shown to leave no position
// behind on an empty list.
TEST(ContainerList, FirstAndLastOnAnEmptyListReturnNullAndLeaveTheCursorNull) {
  CTavList list;
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
  EXPECT_EQ(list.Next(), nullptr);
}

// The list becomes 1, 2, 3, null: Prepend puts 1 ahead of the 2 already there, and the null
// element takes a node and counts like the others.
TEST(ContainerList, IterationVisitsAppendedAndPrependedElementsInOrder) {
  int deaths = 0;
  CTavList list;
  list.Append(new CCounted(2, &deaths));
  list.Prepend(new CCounted(1, &deaths));
  list.Append(new CCounted(3, &deaths));
  list.Append(nullptr);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(IdOf(list.First()), 1);
  EXPECT_EQ(IdOf(list.Next()), 2);
  EXPECT_EQ(IdOf(list.Next()), 3);
  EXPECT_EQ(list.Next(), nullptr);  // the null element
  EXPECT_EQ(list.Next(), nullptr);  // past the end
  EXPECT_EQ(IdOf(list.Last()), -1);
  // At also places the cursor, here on the node at index 2, so the following Next steps to index 3
  // and returns the null stored there.
  EXPECT_EQ(IdOf(list.At(2)), 3);
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(deaths, 0);
}

// The first node is head and tail at once. If Prepend set only the head, the Append that follows
// would have no tail to link after and element 2 would not be reached from 1.
TEST(ContainerList, PrependOnAnEmptyListSetsTheTail) {
  int deaths = 0;
  CTavList list;
  list.Prepend(new CCounted(1, &deaths));
  list.Append(new CCounted(2, &deaths));
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 2}));
  EXPECT_EQ(IdOf(list.Last()), 2);
}

TEST(ContainerList, AtOutsideTheListReturnsNullAndClearsTheCursor) {
  int deaths = 0;
  CTavList list;
  Fill(list, 3, &deaths);
  const int32_t indices[] = {-1, 3, 4, INT32_MIN, INT32_MAX};
  for (int32_t index : indices) {
    // The cursor is put on a real node before each bad index. Otherwise the null from Next could
    // be left over from the previous round and would prove nothing about At.
    list.First();
    EXPECT_EQ(list.At(index), nullptr) << index;
    EXPECT_EQ(list.Next(), nullptr) << index;  // the cursor is null
  }
  EXPECT_EQ(list.At(list.Count()), nullptr);
  // The refused calls have not damaged the list: a valid index still finds its element.
  EXPECT_EQ(IdOf(list.At(0)), 1);
}

// Every way of taking off the last node leaves the node before it as the
// tail, so a following Append links after that node.
TEST(ContainerList, TakingOffTheTailMakesTheNodeBeforeItTheTail) {
  struct Case {
    const char* name;
    // The tail pointer serves the forms that search by element; the forms that take an index or a
    // length ignore it and use 2, the position of the third node.
    std::function<int(CTavList&, CCounted* tail)> op;
    int deaths;  // elements the operation deletes
  };
  const Case cases[] = {
      {"Remove", [](CTavList& l, CCounted* t) { return l.Remove(t); }, 1},
      {"RemoveAt", [](CTavList& l, CCounted*) { return l.RemoveAt(2); }, 1},
      {"Detach", [](CTavList& l, CCounted* t) { return l.Detach(t); }, 0},
      {"DetachAt", [](CTavList& l, CCounted*) { return l.DetachAt(2); }, 0},
      {"Truncate", [](CTavList& l, CCounted*) { return l.Truncate(2); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int deaths = 0;
    std::vector<CCounted*> elements;
    // The list is held by pointer so that it can be destroyed before the final death count is
    // compared.
    auto list = std::make_unique<CTavList>();
    Fill(*list, 3, &deaths, &elements);
    EXPECT_EQ(c.op(*list, elements[2]), 1);
    EXPECT_EQ(deaths, c.deaths);
    EXPECT_EQ(IdOf(list->Last()), 2);
    list->Append(new CCounted(4, &deaths));
    // If the tail still referred to the node taken off, element 4 would be missing from this walk.
    EXPECT_EQ(Ids(*list), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(IdOf(list->Last()), 4);
    // The detaching cases report no deaths because the element now belongs to the test, which
    // deletes it here. That brings both kinds of case to the same total: three filled elements
    // plus the appended one make 4.
    if (c.deaths == 0) delete elements[2];
    list.reset();
    EXPECT_EQ(deaths, 4);
  }
}

// Taking off the only node must clear head and tail together. A stale tail would show when 7 is
// appended, because the new node would not become the first.
TEST(ContainerList, TakingOffTheOnlyNodeLeavesAnEmptyListThatAcceptsAppends) {
  struct Case {
    const char* name;
    std::function<int(CTavList&, CCounted* only)> op;
  };
  const Case cases[] = {
      {"RemoveFirst", [](CTavList& l, CCounted*) { return l.RemoveFirst(); }},
      {"DetachFirst", [](CTavList& l, CCounted*) { return l.DetachFirst(); }},
      {"Remove", [](CTavList& l, CCounted* o) { return l.Remove(o); }},
      {"Truncate0", [](CTavList& l, CCounted*) { return l.Truncate(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int deaths = 0;
    std::vector<CCounted*> elements;
    CTavList list;
    Fill(list, 1, &deaths, &elements);
    EXPECT_EQ(c.op(list, elements[0]), 1);
    // No death so far means the operation detached the element, so the test has to delete it;
    // after a removing form the pointer is already dead.
    if (deaths == 0) delete elements[0];
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    list.Append(new CCounted(7, &deaths));
    EXPECT_EQ(IdOf(list.First()), 7);
    EXPECT_EQ(IdOf(list.Last()), 7);
  }
}

TEST(ContainerList, RemoveFormsDeleteTheElementAndDetachFormsHandItBack) {
  struct Case {
    const char* name;
    // The operation gets the element pointers as well, since Remove and Detach look for an element
    // by its address, while the other forms go by position.
    std::function<int(CTavList&, std::vector<CCounted*>&)> op;
    int result;
    std::vector<int> remaining;
    int deaths;
    int detached;  // index of the element handed back, -1 for none
  };
  const Case cases[] = {
      {"RemoveMiddle", [](CTavList& l, auto& e) { return l.Remove(e[1]); }, 1, {1, 3}, 1, -1},
      {"RemoveAtHead", [](CTavList& l, auto&) { return l.RemoveAt(0); }, 1, {2, 3}, 1, -1},
      {"RemoveFirst", [](CTavList& l, auto&) { return l.RemoveFirst(); }, 1, {2, 3}, 1, -1},
      {"RemoveAbsent", [](CTavList& l, auto&) { return l.Remove(nullptr); }, 0, {1, 2, 3}, 0, -1},
      {"RemoveAtPastEnd", [](CTavList& l, auto&) { return l.RemoveAt(3); }, 0, {1, 2, 3}, 0, -1},
      {"RemoveAtNegative", [](CTavList& l, auto&) { return l.RemoveAt(-1); }, 0, {1, 2, 3}, 0, -1},
      {"DetachMiddle", [](CTavList& l, auto& e) { return l.Detach(e[1]); }, 1, {1, 3}, 0, 1},
      {"DetachAtHead", [](CTavList& l, auto&) { return l.DetachAt(0); }, 1, {2, 3}, 0, 0},
      {"DetachFirst", [](CTavList& l, auto&) { return l.DetachFirst(); }, 1, {2, 3}, 0, 0},
      {"DetachAtPastEnd", [](CTavList& l, auto&) { return l.DetachAt(3); }, 0, {1, 2, 3}, 0, -1},
      {"DetachAbsent", [](CTavList& l, auto&) { return l.Detach(nullptr); }, 0, {1, 2, 3}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int deaths = 0;
    std::vector<CCounted*> elements;
    CTavList list;
    Fill(list, 3, &deaths, &elements);
    EXPECT_EQ(c.op(list, elements), c.result);
    EXPECT_EQ(deaths, c.deaths);
    EXPECT_EQ(Ids(list), c.remaining);
    list.Clear();
    // Clear deletes what the operation left in the list. RemoveMiddle gives 1 + 2 = 3 deaths,
    // while DetachMiddle gives 0 + 2 = 2 and reaches 3 after the detached element is deleted
    // below.
    EXPECT_EQ(deaths, c.deaths + static_cast<int>(c.remaining.size()));
    if (c.detached >= 0) {
      // Still alive after the list is gone; the caller deletes it.
      EXPECT_EQ(elements[c.detached]->mId, c.detached + 1);
      delete elements[c.detached];
    }
    EXPECT_EQ(deaths, 3);
  }
}

// Null is matched like any other pointer value, so Remove(nullptr) succeeds when a null element is
// stored. On a list without one it answers 0, as the RemoveAbsent case shows.
TEST(ContainerList, RemoveOfANullElementRemovesItsNode) {
  int deaths = 0;
  CTavList list;
  list.Append(new CCounted(1, &deaths));
  list.Append(nullptr);
  EXPECT_EQ(list.Remove(nullptr), 1);
  EXPECT_EQ(Ids(list), (std::vector<int>{1}));
  EXPECT_EQ(deaths, 0);
}

// The cursor stands on element 2, and that node and element 3 survive each operation. A kept
// cursor would therefore make Next return 3, so the null proves a reset even where another node
// was touched or, as in FailedRemove, nothing was removed.
TEST(ContainerList, InsertionAndRemovalResetTheCursor) {
  struct Case {
    const char* name;
    std::function<void(CTavList&, std::vector<CCounted*>&, int* deaths)> op;
    int firstAfter;  // id at the head afterwards
  };
  const Case cases[] = {
      {"Append", [](CTavList& l, auto&, int* d) { l.Append(new CCounted(9, d)); }, 1},
      {"Prepend", [](CTavList& l, auto&, int* d) { l.Prepend(new CCounted(9, d)); }, 9},
      {"Remove", [](CTavList& l, auto& e, int*) { l.Remove(e[3]); }, 1},
      {"RemoveAt", [](CTavList& l, auto&, int*) { l.RemoveAt(3); }, 1},
      {"RemoveFirst", [](CTavList& l, auto&, int*) { l.RemoveFirst(); }, 2},
      {"DetachAt", [](CTavList& l, auto& e, int*) { l.DetachAt(3), delete e[3]; }, 1},
      {"Truncate", [](CTavList& l, auto&, int*) { l.Truncate(3); }, 1},
      {"FailedRemove", [](CTavList& l, auto&, int*) { l.Remove(nullptr); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int deaths = 0;
    std::vector<CCounted*> elements;
    CTavList list;
    Fill(list, 4, &deaths, &elements);
    EXPECT_EQ(IdOf(list.First()), 1);
    EXPECT_EQ(IdOf(list.Next()), 2);
    c.op(list, elements, &deaths);
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(IdOf(list.First()), c.firstAfter);
  }
}

// The element under the cursor is the one replaced. Next still reaches 2, so, unlike insertion and
// removal, a replacement may be done in the middle of a walk.
TEST(ContainerList, ReplaceAtKeepsTheCursor) {
  int deaths = 0;
  CTavList list;
  Fill(list, 3, &deaths);
  list.First();
  EXPECT_EQ(list.ReplaceAt(0, new CCounted(10, &deaths)), 1);
  EXPECT_EQ(IdOf(list.Next()), 2);
}

// Truncate answers 1 only when it drops at least one node. Keeping 3 of 3 changes nothing and
// answers 0, the same as a negative or too large length, so 0 does not by itself mean a bad
// argument.
TEST(ContainerList, TruncateKeepsTheFirstNodesAndDeletesTheRest) {
  struct Case {
    const char* name;
    int32_t keep;
    int result;
    int deaths;
    std::vector<int> remaining;
  };
  const Case cases[] = {
      {"ZeroDeletesAllThree", 0, 1, 3, {}},
      {"OneKeepsTheHead", 1, 1, 2, {1}},
      {"TwoKeepsTwo", 2, 1, 1, {1, 2}},
      {"ThreeOnThreeNodesIsRefused", 3, 0, 0, {1, 2, 3}},
      {"MoreThanTheListIsRefused", 7, 0, 0, {1, 2, 3}},
      {"NegativeIsRefused", -1, 0, 0, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int deaths = 0;
    CTavList list;
    Fill(list, 3, &deaths);
    EXPECT_EQ(list.Truncate(c.keep), c.result);
    EXPECT_EQ(deaths, c.deaths);
    EXPECT_EQ(Ids(list), c.remaining);
    EXPECT_EQ(IdOf(list.Last()), c.remaining.empty() ? -1 : c.remaining.back());
    // Appending afterwards checks the tail in each case, including the one where Truncate(0) left
    // no nodes.
    list.Append(new CCounted(4, &deaths));
    EXPECT_EQ(IdOf(list.Last()), 4);
  }
}

// The length to keep equals the count here too, so nothing is dropped and the answer is 0, as with
// three of three.
TEST(ContainerList, TruncateOfAnEmptyListAnswersZero) {
  CTavList list;
  EXPECT_EQ(list.Truncate(0), 0);
}

TEST(ContainerList, ReplaceAtDeletesTheOldElementAndOwnsTheNewOne) {
  int deaths = 0;
  auto list = std::make_unique<CTavList>();
  std::vector<CCounted*> elements;
  Fill(*list, 3, &deaths, &elements);
  EXPECT_EQ(list->ReplaceAt(1, new CCounted(20, &deaths)), 1);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(Ids(*list), (std::vector<int>{1, 20, 3}));
  // The same pointer again: nothing is deleted.
  EXPECT_EQ(list->ReplaceAt(0, elements[0]), 1);
  EXPECT_EQ(deaths, 1);
  // Past the end: refused, and the offered element stays the caller's.
  CCounted* spare = new CCounted(30, &deaths);
  // A result of 0 means that ownership was not taken, so a caller that ignores it leaks the
  // offered element.
  EXPECT_EQ(list->ReplaceAt(3, spare), 0);
  EXPECT_EQ(list->ReplaceAt(-1, spare), 0);
  EXPECT_EQ(deaths, 1);
  delete spare;
  list.reset();
  // The five deaths are the replaced element 2, the refused spare 30, and the elements 1, 20 and 3
  // that the list still owned.
  EXPECT_EQ(deaths, 5);
}

TEST(ContainerList, ClearAndTheDestructorDeleteEveryElement) {
  int deaths = 0;
  auto list = std::make_unique<CTavList>();
  Fill(*list, 3, &deaths);
  list->Clear();
  EXPECT_EQ(deaths, 3);
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->First(), nullptr);
  // Filling the list again shows that Clear leaves it usable. The destructor then adds two deaths
  // to the three from Clear.
  Fill(*list, 2, &deaths);
  list.reset();
  EXPECT_EQ(deaths, 5);
}

TEST(ContainerList, DetachAllFreesTheNodesButNotTheElements) {
  int deaths = 0;
  // The count is taken before any node or element exists and compared after all are gone, so a
  // node that DetachAll failed to free would show as a difference.
  int32_t blocks = TavLiveBlocks();
  std::vector<CCounted*> elements;
  {
    CTavList list;
    Fill(list, 3, &deaths, &elements);
    list.DetachAll();
    EXPECT_EQ(list.Count(), 0);
    // The scope ends right after this, so the destructor also runs on a detached list and must
    // leave the elements alone.
    EXPECT_EQ(list.Last(), nullptr);
  }
  EXPECT_EQ(deaths, 0);
  for (CCounted* e : elements) delete e;
  EXPECT_EQ(deaths, 3);
  EXPECT_EQ(TavLiveBlocks(), blocks);
}

// An element whose destructor looks at the list that deletes it.
class CWatcher : public CTavObject {
 public:
  // Both pointers are borrowed. The list must still exist when the watcher is destroyed, which
  // holds when the list itself deletes it.
  CWatcher(CTavList* list, int32_t* seenCount) : mList(list), mSeenCount(seenCount) {}
  ~CWatcher() override { *mSeenCount = mList->Count(); }
  CTavList* mList;
  int32_t* mSeenCount;
};

TEST(ContainerList, ClearEmptiesTheListBeforeDeletingElements) {
  CTavList list;
  // The start value -1 cannot be a count, so a 0 at the end proves that a destructor ran. This
  // variable is destroyed before the list, so the watchers have to be gone by the time the test
  // ends, which the explicit Clear sees to.
  int32_t seen = -1;
  list.Append(new CWatcher(&list, &seen));
  list.Append(new CWatcher(&list, &seen));
  list.Clear();
  EXPECT_EQ(seen, 0);
}

// Elements whose clone is null keep their place as null nodes, so positions in the copy match the
// original: five nodes, of which three hold CCounted clones.
TEST(ContainerList, CloneHoldsTheElementsOwnClonesInOrder) {
  int deaths = 0;
  CTavList list;
  std::vector<CCounted*> elements;
  Fill(list, 3, &deaths, &elements);
  list.Append(nullptr);
  list.Append(new CTavObject);  // its Clone answers null
  std::unique_ptr<CTavList> copy(list.Clone());
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->Count(), 5);
  for (int32_t i = 0; i < 3; ++i) {
    CCounted* c = static_cast<CCounted*>(copy->At(i));
    EXPECT_NE(c, elements[i]);
    EXPECT_TRUE(c->mCloned);
    EXPECT_EQ(c->mId, i + 1);
  }
  EXPECT_EQ(copy->At(3), nullptr);
  EXPECT_EQ(copy->At(4), nullptr);
  // Each list deletes only its own elements.
  copy.reset();
  // Only the three CCounted clones count here; the copy's other two nodes hold null. Clearing the
  // original later adds its own three and makes 6.
  EXPECT_EQ(deaths, 3);
  for (CCounted* e : elements) EXPECT_FALSE(e->mCloned);
  list.Clear();
  EXPECT_EQ(deaths, 6);
}

TEST(ContainerList, NodesAndElementsAreReleased) {
  int32_t blocks = TavLiveBlocks();
  int32_t objects = TavLiveObjects();
  {
    int deaths = 0;
    CTavList list;
    // Five elements become four after RemoveAt and three after Truncate, and the clone adds three
    // more. Leaving the scope destroys the clone and the list, so nodes freed by each of these
    // paths enter the comparison.
    Fill(list, 5, &deaths);
    list.RemoveAt(2);
    list.Truncate(3);
    std::unique_ptr<CTavList> copy(list.Clone());
  }
  EXPECT_EQ(TavLiveBlocks(), blocks);
  EXPECT_EQ(TavLiveObjects(), objects);
}

// ---------------------------------------------------------------------------
// CTavPtrArray
// ---------------------------------------------------------------------------

TEST(ContainerPtrArray, ConstructionGivesNullItems) {
  // The count fixes the number of slots at construction. They are null until Set fills them, so a
  // reader of the array must expect null from a valid index.
  CTavPtrArray array(4);
  EXPECT_EQ(array.Count(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(array.Get(i), nullptr);
}

// A negative count is treated as zero, so even index 0 is out of range for both Set and Get.
TEST(ContainerPtrArray, NonPositiveCountGivesNoItems) {
  const int32_t counts[] = {0, -1, INT32_MIN};
  for (int32_t n : counts) {
    CTavPtrArray array(n);
    EXPECT_EQ(array.Count(), 0) << n;
    EXPECT_EQ(array.Set(0, nullptr), 0) << n;
    EXPECT_EQ(array.Get(0), nullptr) << n;
  }
}

// One stack object is stored in two slots, which works only because the array does not own its
// items. An index equal to the count is already refused.
TEST(ContainerPtrArray, SetAndGetOutsideTheArrayAreRefused) {
  CTavObject object;
  CTavPtrArray array(3);
  struct Case {
    const char* name;
    int32_t index;
    int result;
  };
  const Case cases[] = {
      {"First", 0, 1},      {"Last", 2, 1},           {"Count", 3, 0},
      {"Negative", -1, 0}, {"Minimum", INT32_MIN, 0}, {"Maximum", INT32_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(array.Set(c.index, &object), c.result);
    // After a refused Set the same index reads as null, so nothing was stored.
    EXPECT_EQ(array.Get(c.index), c.result ? &object : nullptr);
  }
}

TEST(ContainerPtrArray, DeletingTheArrayLeavesTheObjectsAlive) {
  int deaths = 0;
  CCounted a(1, &deaths), b(2, &deaths);
  // The block count is taken before the array exists. Equal counts after the scope show that the
  // array's own storage was freed, while the death counter shows that the objects were not.
  int32_t blocks = TavLiveBlocks();
  {
    auto array = std::make_unique<CTavPtrArray>(2);
    array->Set(0, &a);
    array->Set(1, &b);
  }
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(TavLiveBlocks(), blocks);
  EXPECT_EQ(a.mId, 1);
}

// Copying is shallow here, in contrast to CTavList, whose Clone clones the elements. The
// pointed-to objects must therefore outlive the array and its copies.
TEST(ContainerPtrArray, CopyAndCloneHoldTheSamePointers) {
  int deaths = 0;
  CCounted a(1, &deaths), b(2, &deaths);
  CTavPtrArray array(3);
  array.Set(0, &a);
  array.Set(2, &b);
  CTavPtrArray copy(array);
  std::unique_ptr<CTavPtrArray> clone(array.Clone());
  for (CTavPtrArray* other : {&copy, clone.get()}) {
    EXPECT_EQ(other->Count(), 3);
    EXPECT_EQ(other->Get(0), &a);
    EXPECT_EQ(other->Get(1), nullptr);
    EXPECT_EQ(other->Get(2), &b);
  }
  // The copy has an item array of its own.
  copy.Set(1, &a);
  EXPECT_EQ(array.Get(1), nullptr);
  clone.reset();
  EXPECT_EQ(deaths, 0);
}

// Clear drops the slots themselves and does not merely null them, so a cleared array refuses Set
// and cannot be refilled that way.
TEST(ContainerPtrArray, ClearLeavesAnEmptyArrayAndCopiesOfItHaveNoItems) {
  CTavObject object;
  int32_t blocks = TavLiveBlocks();
  CTavPtrArray array(2);
  array.Set(0, &object);
  array.Clear();
  EXPECT_EQ(array.Count(), 0);
  EXPECT_EQ(array.Get(0), nullptr);
  EXPECT_EQ(array.Set(0, &object), 0);
  // The array object is still alive at this point, so the equal counts show that Clear itself
  // frees the item storage and does not leave it to the destructor.
  EXPECT_EQ(TavLiveBlocks(), blocks);
  CTavPtrArray copy(array);
  EXPECT_EQ(copy.Count(), 0);
  EXPECT_EQ(copy.Get(0), nullptr);
  array.Clear();  // twice is harmless
}

// ---------------------------------------------------------------------------
// CTavColumnCond and CTavColumnCondList
// ---------------------------------------------------------------------------

TEST(ContainerColumnCond, DefaultIsNoValueNoColumnNoOperator) {
  CTavColumnCond c;
  EXPECT_EQ(c.mValue, nullptr);
  // The column starts at -1 because 0 is used as an ordinary column value, as the list tests below
  // do.
  EXPECT_EQ(c.mColumn, -1);
  EXPECT_EQ(c.mOperator, 0);
}

// The value is shared and not owned: it lives on the stack here, and three conditions point at it
// when they are destroyed. It has to outlive them.
TEST(ContainerColumnCond, CopyAndCloneCopyTheFieldsAndShareTheValue) {
  CTavObject value;
  CTavColumnCond c;
  c.mValue = &value;
  c.mColumn = 3;
  c.mOperator = 17;
  CTavColumnCond copy(c);
  std::unique_ptr<CTavColumnCond> clone(c.Clone());
  for (CTavColumnCond* other : {&copy, clone.get()}) {
    EXPECT_EQ(other->mValue, &value);
    EXPECT_EQ(other->mColumn, 3);
    EXPECT_EQ(other->mOperator, 17);
  }
}

// The list creates a condition object for each position, so Get on a valid index gives something
// to fill in, unlike a new CTavPtrArray, whose slots are null. A negative count gives an empty
// list.
TEST(ContainerColumnCondList, CountConstructorGivesDefaultConditions) {
  CTavColumnCondList list(3);
  EXPECT_EQ(list.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    CTavColumnCond* c = list.Get(i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mValue, nullptr);
    EXPECT_EQ(c->mColumn, -1);
    EXPECT_EQ(c->mOperator, 0);
  }
  EXPECT_EQ(CTavColumnCondList().Count(), 0);
  EXPECT_EQ(CTavColumnCondList(-2).Count(), 0);
}

// Add returns the count after the insertion, so the new condition's index is the result minus one.
// Changing the caller's object afterwards, here to 99, does not reach the stored clone.
TEST(ContainerColumnCondList, AddAppendsACloneAndTheCallerKeepsItsOwn) {
  CTavColumnCondList list;
  CTavColumnCond c;
  c.mColumn = 1;
  EXPECT_EQ(list.Add(c), 1);
  c.mColumn = 2;
  EXPECT_EQ(list.Add(c), 2);
  c.mColumn = 99;
  EXPECT_NE(list.Get(0), &c);
  EXPECT_EQ(list.Get(0)->mColumn, 1);
  EXPECT_EQ(list.Get(1)->mColumn, 2);
}

// The copy goes one level deep: the conditions are new objects, but their value pointers still
// lead to the same object.
TEST(ContainerColumnCondList, CopyAndCloneHoldClonesOfEveryCondition) {
  CTavObject value;
  CTavColumnCondList list;
  for (int32_t i = 0; i < 3; ++i) {
    CTavColumnCond c;
    c.mValue = &value;
    c.mColumn = i;
    c.mOperator = 10 + i;
    list.Add(c);
  }
  CTavColumnCondList copy(list);
  std::unique_ptr<CTavColumnCondList> clone(list.Clone());
  for (CTavColumnCondList* other : {&copy, clone.get()}) {
    ASSERT_EQ(other->Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_NE(other->Get(i), list.Get(i));
      EXPECT_EQ(other->Get(i)->mValue, &value);
      EXPECT_EQ(other->Get(i)->mColumn, i);
      EXPECT_EQ(other->Get(i)->mOperator, 10 + i);
    }
  }
}

TEST(ContainerColumnCondList, GetOutsideTheListRaisesIndexOutOfRange) {
  CTavColumnCondList list(2);
  struct Case {
    const char* name;
    int32_t index;
    TavConditionCode code;
  };
  const Case cases[] = {
      {"Last", 1, 0},
      {"EqualToCount", 2, kTavErrIndexRange},
      {"Negative", -1, kTavErrIndexRange},
      {"Minimum", INT32_MIN, kTavErrIndexRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // RaisedBy gives 0 when nothing was raised, which is what the valid index 1 of two conditions
    // expects.
    EXPECT_EQ(RaisedBy([&] { list.Get(c.index); }), c.code);
  }
}

// With no level to unwind to, the raise returns and Get goes on to answer null. Code that may run
// without a TRY level has to check the result.
TEST(ContainerColumnCondList, GetOutsideTheListAnswersNullWithoutATryLevel) {
  OnThreadWithoutTry([] {
    CTavColumnCondList list(1);
    EXPECT_EQ(list.Get(1), nullptr);
    EXPECT_NE(list.Get(0), nullptr);
  });
}

TEST(ContainerColumnCondList, ConditionsAreReleased) {
  int32_t blocks = TavLiveBlocks();
  int32_t objects = TavLiveObjects();
  {
    CTavColumnCondList list(4);
    // The clone holds four conditions of its own beside the four of the list, and both sets must
    // be gone when the scope ends.
    std::unique_ptr<CTavColumnCondList> clone(list.Clone());
  }
  EXPECT_EQ(TavLiveBlocks(), blocks);
  EXPECT_EQ(TavLiveObjects(), objects);
}

// ---------------------------------------------------------------------------
// CTavSortSpecList
// ---------------------------------------------------------------------------

TEST(ContainerSortSpecList, EntriesStartAsZeros) {
  CTavSortSpecList list(2);
  EXPECT_EQ(list.Count(), 2u);
  // The variables start at 7 so that the zeros below can only have been written by Get.
  int32_t column = 7, order = 7, extra = 7;
  EXPECT_EQ(list.Get(1, &column, &order, &extra), 1);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(order, 0);
  EXPECT_EQ(extra, 0);
}

// An omitted extra is stored as -1, which differs from the 0 of an entry that was not set, so the
// two states can be told apart.
TEST(ContainerSortSpecList, SetWithoutExtraStoresMinusOne) {
  CTavSortSpecList list(2);
  EXPECT_EQ(list.Set(0, 4, -1), 1);
  EXPECT_EQ(list.Set(1, 5, 1, 8), 1);
  int32_t column, order, extra;
  EXPECT_EQ(list.Get(0, &column, &order, &extra), 1);
  EXPECT_EQ(column, 4);
  EXPECT_EQ(order, -1);
  EXPECT_EQ(extra, -1);
  EXPECT_EQ(list.Get(1, &column, &order, &extra), 1);
  EXPECT_EQ(column, 5);
  EXPECT_EQ(order, 1);
  EXPECT_EQ(extra, 8);
}

// Read as unsigned, -1 is 4294967295 and INT32_MIN is 2147483648, both far above a count of 3, so
// one comparison with the count covers negative indices as well. In an empty list even index 0
// fails. Both forms of Set and Get keep the same rule.
TEST(ContainerSortSpecList, IndexNotBelowTheCountRaisesInvalidArguments) {
  struct Case {
    const char* name;
    int32_t count;
    int32_t index;
    TavConditionCode code;
  };
  const Case cases[] = {
      {"Last", 3, 2, 0},
      {"EqualToCount", 3, 3, kTavErrBadArguments},
      {"NegativeReadAsUnsigned", 3, -1, kTavErrBadArguments},
      {"Minimum", 3, INT32_MIN, kTavErrBadArguments},
      {"EmptyList", 0, 0, kTavErrBadArguments},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavSortSpecList list(c.count);
    int32_t column, order, extra;
    EXPECT_EQ(RaisedBy([&] { list.Set(c.index, 1, 1); }), c.code);
    EXPECT_EQ(RaisedBy([&] { list.Set(c.index, 1, 1, 1); }), c.code);
    EXPECT_EQ(RaisedBy([&] { list.Get(c.index, &column, &order, &extra); }), c.code);
  }
}

// Index 0 is valid, so the null pointer is the sole cause of the raise. Each output is tried in
// turn because all three are required, even if the caller wants just one of them.
TEST(ContainerSortSpecList, GetIntoANullOutputRaisesInvalidArguments) {
  CTavSortSpecList list(1);
  int32_t v;
  EXPECT_EQ(RaisedBy([&] { list.Get(0, nullptr, &v, &v); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { list.Get(0, &v, nullptr, &v); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { list.Get(0, &v, &v, nullptr); }), kTavErrBadArguments);
}

// The raise returns here, so the functions must still stop before touching memory. The outputs
// keep 5, 6 and 7, and entry 0 still reads 0 after the two refused Sets with 9.
TEST(ContainerSortSpecList, WithoutATryLevelABadIndexAnswersZeroAndChangesNothing) {
  OnThreadWithoutTry([] {
    CTavSortSpecList list(1);
    EXPECT_EQ(list.Set(1, 9, 9), 0);
    EXPECT_EQ(list.Set(-1, 9, 9, 9), 0);
    int32_t column = 5, order = 6, extra = 7;
    EXPECT_EQ(list.Get(1, &column, &order, &extra), 0);
    EXPECT_EQ(column, 5);
    EXPECT_EQ(order, 6);
    EXPECT_EQ(extra, 7);
    EXPECT_EQ(list.Get(0, &column, &order, &extra), 1);
    EXPECT_EQ(column, 0);
  });
}

// Count is unsigned, so a stored -5 would read as a huge number; a negative request has to become
// 0 instead.
TEST(ContainerSortSpecList, NonPositiveCountGivesAnEmptyList) {
  EXPECT_EQ(CTavSortSpecList(0).Count(), 0u);
  EXPECT_EQ(CTavSortSpecList(-5).Count(), 0u);
}
