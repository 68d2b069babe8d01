// Tests of the name and list nodes: the printed forms of qualified and
// table names (with "@server" and its password masked), their equality,
// assignment and copies, and the eight lists with their exact separators.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "tav/foundation/containers.h"
#include "tav/foundation/file.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/parse/names.h"
#include "tav/values/ident.h"
#include "tests/foundation/raised.h"
#include "tests/support/fixture.h"

namespace {

// Passes the length explicitly, so the result does not depend on a terminator, and gives the tests
// a standard string that gtest can compare and show.
std::u16string Str(const CTavUcStr& s) { return std::u16string(s.Text(), size_t(s.Length())); }

// Takes the node by non-const reference because Print is not a const method. The text starts
// empty, so the result is exactly what the node itself prints.
template <class Node>
std::u16string Printed(Node& node) {
  CTavUcStr out;
  // Success is a return of 1. This has to be EXPECT, as gtest's ASSERT macros return without a
  // value and cannot be used in a function that returns one.
  EXPECT_EQ(node.Print(out), 1);
  return Str(out);
}

// Builds an identifier whose spelling is kept as given and printed in double quotes.
// Delimited(u"a") is therefore a different name from CTavIdent("a"), which is stored as A.
CTavIdent Delimited(const char16_t* name) {
  CTavIdent ident;
  ident.Set(1, CTavUcStr(), CTavUcStr(name));
  return ident;
}

// A list item that prints a fixed text, as definitions and actions do.
class CTextNode : public CTavNode {
 public:
  explicit CTextNode(const char* text) : mText(text) {}
  CTextNode(const CTextNode& other) : CTavNode(other), mText(other.mText) {}
  // Returns a new object that the caller owns. The list tests depend on this when they check that
  // a copied list holds items of its own.
  CTextNode* Clone() const override { return new CTextNode(*this); }
  int Print(CTavUcStr& out) override {
    // Appends rather than assigns, because a list prints its separators and its items into one
    // shared text.
    out.Append(mText.c_str());
    return 1;
  }

 private:
  std::string mText;
};

// A list item whose print fails.
class CFailingNode : public CTavNode {
 public:
  CFailingNode* Clone() const override { return new CFailingNode(*this); }
  int Print(CTavUcStr& out) override {
    // Leaves some text behind before raising, so the tests can tell a list that empties the text
    // from one that merely stops.
    out.Append("partial");
    return TavThrow(kTavErrBadArguments, 0, nullptr);
  }
};

// Hands back a heap list of heap items. Every caller passes it on to SetList, after which the node
// is responsible for the list and its items.
CTavList* Items(std::initializer_list<CTavObject*> items) {
  auto* list = new CTavList();
  for (CTavObject* item : items) list->Append(item);
  return list;
}

// Returns a heap object: the caller either wraps it in a unique_ptr or gives it to a node or list.
// The parts are undelimited identifiers, so "hr" prints as HR. A part left empty is skipped
// together with its dot.
CTavNodeQualifiedName* Qualified(const char* catalog, const char* schema, const char* name) {
  auto* q = new CTavNodeQualifiedName();
  q->SetCatalog(CTavIdent(catalog));
  q->SetSchema(CTavIdent(schema));
  q->SetName(CTavIdent(name));
  return q;
}

// --- Qualified and table names --------------------------------------------------------

TEST(QualifiedName, PrintsTheNonEmptyPartsJoinedByDots) {
  struct Case {
    const char* name;
    const char* catalog;
    const char* schema;
    const char* object;
    std::u16string expected;
  } const cases[] = {
      {"name alone", "", "", "emp", u"EMP"},
      {"schema and name", "", "hr", "emp", u"HR.EMP"},
      {"all three", "cat", "hr", "emp", u"CAT.HR.EMP"},
      {"catalog without schema", "cat", "", "emp", u"CAT.EMP"},
      {"all empty", "", "", "", u""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CTavNodeQualifiedName> q(Qualified(c.catalog, c.schema, c.object));
    // The row's name is streamed into the failure message, since the line number is the same for
    // every row.
    EXPECT_EQ(Printed(*q), c.expected) << c.name;
  }
}

TEST(QualifiedName, PrintsDelimitedPartsInQuotes) {
  CTavNodeQualifiedName q;
  q.SetSchema(Delimited(u"my schema"));
  // The quote inside the name has to be doubled when printed, so the three characters a"b come out
  // as "a""b".
  q.SetName(Delimited(u"a\"b"));
  EXPECT_EQ(Printed(q), u"\"my schema\".\"a\"\"b\"");
}

TEST(QualifiedName, EqualityAssignmentAndCopies) {
  std::unique_ptr<CTavNodeQualifiedName> a(Qualified("c", "s", "n"));
  // Undelimited names are stored upper-cased, so c.s.n and C.S.N must compare equal.
  std::unique_ptr<CTavNodeQualifiedName> same(Qualified("C", "S", "N"));
  std::unique_ptr<CTavNodeQualifiedName> otherSchema(Qualified("c", "x", "n"));
  EXPECT_TRUE(*a == *a);
  EXPECT_TRUE(*a == *same);
  EXPECT_FALSE(*a == *otherSchema);
  EXPECT_FALSE(*a == CTavNodeQualifiedName());

  CTavNodeQualifiedName target;
  target = *a;
  EXPECT_TRUE(target == *a);
  target = target;  // self-assignment changes nothing
  EXPECT_EQ(Printed(target), u"C.S.N");

  std::unique_ptr<CTavNodeQualifiedName> clone(a->Clone());
  EXPECT_TRUE(*clone == *a);
  // Clearing the copy and then printing both shows that the two objects share no parts.
  clone->Clear();
  EXPECT_EQ(Printed(*clone), u"");
  EXPECT_EQ(Printed(*a), u"C.S.N");
  EXPECT_EQ(a->Kind(), 3);
}

TEST(TableName, PrintsTheQualifiedNameThenTheServer) {
  struct Case {
    const char* name;
    // Fills a fresh table name in place, so a row can leave out the qualified name, the server or
    // both.
    std::function<void(CTavNodeTableName&)> build;
    std::u16string expected;
  } const cases[] = {
      {"schema, name and server",
       [](CTavNodeTableName& t) {
         t.SetQualifiedName(Qualified("", "hr", "emp"));
         t.SetServer(CTavIdent("srv"));
       },
       u"HR.EMP@SRV"},
      {"only a server", [](CTavNodeTableName& t) { t.SetServer(CTavIdent("srv")); }, u"@SRV"},
      {"empty", [](CTavNodeTableName&) {}, u""},
      {"no server", [](CTavNodeTableName& t) { t.SetQualifiedName(Qualified("c", "s", "t")); }, u"C.S.T"},
      {"delimited server without password",
       [](CTavNodeTableName& t) {
         t.SetQualifiedName(Qualified("", "", "t"));
         // With a single slash there is no password part, so the server prints unchanged.
         t.SetServer(Delimited(u"env/user"));
       },
       u"T@\"env/user\""},
      {"password masked",
       [](CTavNodeTableName& t) {
         t.SetQualifiedName(Qualified("", "", "t"));
         // Masking starts after the second slash: env/user/ is kept and secret becomes four
         // asterisks.
         t.SetServer(Delimited(u"env/user/secret"));
       },
       u"T@\"env/user/****\""},
      {"password with a slash masked whole",
       [](CTavNodeTableName& t) {
         t.SetQualifiedName(Qualified("", "", "t"));
         // Only the first two slashes divide the server name. The third belongs to the password,
         // so se/cret is replaced as a whole and neither half shows.
         t.SetServer(Delimited(u"env/user/se/cret"));
       },
       u"T@\"env/user/****\""},
      {"empty password still masked",
       [](CTavNodeTableName& t) {
         t.SetQualifiedName(Qualified("", "", "t"));
         // The second slash alone brings in the mask, even with nothing after it. The four
         // asterisks thus say nothing about the password's length.
         t.SetServer(Delimited(u"env//"));
       },
       u"T@\"env//****\""},
  };
  for (const Case& c : cases) {
    CTavNodeTableName t;
    c.build(t);
    EXPECT_EQ(Printed(t), c.expected) << c.name;
    // HasServer must agree with the stored server's length and answer exactly 1 or 0; the rows
    // cover both results.
    EXPECT_EQ(t.HasServer(), t.Server().Length() > 0 ? 1 : 0) << c.name;
  }
}

TEST(TableName, MaskingThePasswordLeavesTheStoredServerIntact) {
  CTavNodeTableName t;
  t.SetServer(Delimited(u"env/user/secret"));
  // Called only for its effect: the check that follows would fail if printing masked the stored
  // name instead of the output.
  Printed(t);
  EXPECT_EQ(Str(t.Server().Name()), u"env/user/secret");
}

TEST(TableName, EqualityNeedsQualifiedNamesAndEqualServers) {
  // A null argument leaves that part unset, which differs from setting it. The schema is always s,
  // so two rows can differ only in object and server.
  auto make = [](const char* object, const char* server) {
    auto t = std::make_unique<CTavNodeTableName>();
    if (object) t->SetQualifiedName(Qualified("", "s", object));
    if (server) t->SetServer(CTavIdent(server));
    return t;
  };
  struct Case {
    const char* name;
    const char* objectA;
    const char* serverA;
    const char* objectB;
    const char* serverB;
    bool equal;
  } const cases[] = {
      {"same names", "t", nullptr, "T", nullptr, true},
      {"same names and servers", "t", "x", "t", "x", true},
      {"different servers", "t", "x", "t", "y", false},
      {"server on one side only", "t", "x", "t", nullptr, false},
      {"different names", "t", nullptr, "u", nullptr, false},
      {"neither has a qualified name", nullptr, "x", nullptr, "x", false},
      {"one has no qualified name", "t", nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    auto a = make(c.objectA, c.serverA);
    auto b = make(c.objectB, c.serverB);
    EXPECT_EQ(*a == *b, c.equal) << c.name;
    // Compared in both directions, because with a qualified name on one side only, the missing one
    // is once the left and once the right operand.
    EXPECT_EQ(*b == *a, c.equal) << c.name;
  }
  CTavNodeTableName empty;
  // An object equals itself even without a qualified name, although two separate objects that both
  // lack one are unequal.
  EXPECT_TRUE(empty == empty) << "the same object";
}

TEST(TableName, AssignmentCopiesTheNameOnlyWhenTheSourceHasOne) {
  CTavNodeTableName source;
  source.SetQualifiedName(Qualified("c", "s", "t"));
  source.SetServer(CTavIdent("srv"));

  CTavNodeTableName target;
  target = source;
  // ASSERT stops the test here, since the checks further down rely on this name being present.
  ASSERT_NE(target.QualifiedName(), nullptr);
  EXPECT_NE(target.QualifiedName(), source.QualifiedName()) << "a copy of its own";
  EXPECT_TRUE(target == source);

  // Remembers the address, so the next assignments can show that the qualified name object is
  // reused. Pointers obtained from QualifiedName() stay valid across them.
  CTavNodeQualifiedName* kept = target.QualifiedName();
  target = source;
  EXPECT_EQ(target.QualifiedName(), kept) << "the parts are copied into the existing one";

  CTavNodeTableName serverOnly;
  serverOnly.SetServer(CTavIdent("other"));
  // The result mixes both sides: C.S.T stays from the earlier assignment while the server changes
  // from SRV to OTHER.
  target = serverOnly;
  ASSERT_EQ(target.QualifiedName(), kept) << "a source without name leaves this name";
  EXPECT_EQ(Printed(target), u"C.S.T@OTHER") << "the server is copied in every case";

  target = target;
  EXPECT_EQ(Printed(target), u"C.S.T@OTHER");
}

TEST(TableName, CloneIsIndependent) {
  CTavNodeTableName t;
  t.SetQualifiedName(Qualified("", "s", "t"));
  t.SetServer(CTavIdent("srv"));
  std::unique_ptr<CTavNodeTableName> copy(t.Clone());
  EXPECT_TRUE(*copy == t);
  EXPECT_NE(copy->QualifiedName(), t.QualifiedName());
  // Clear drops both the qualified name and the server of the copy; the original must still print
  // S.T@SRV afterwards.
  copy->Clear();
  EXPECT_EQ(copy->QualifiedName(), nullptr);
  EXPECT_EQ(copy->HasServer(), 0);
  ASSERT_NE(t.QualifiedName(), nullptr);
  EXPECT_EQ(Printed(t), u"S.T@SRV");
  EXPECT_EQ(t.Kind(), 2);
}

TEST(TableName, SetQualifiedNameDeletesTheOneBefore) {
  CTavNodeTableName t;
  t.SetQualifiedName(Qualified("", "", "a"));
  // Counted after the first name is in place. The second call adds one name and must delete one,
  // so the count has to come back to the same value.
  const int32_t live = TavLiveObjects();
  t.SetQualifiedName(Qualified("", "", "b"));
  EXPECT_EQ(TavLiveObjects(), live);
  EXPECT_EQ(Printed(t), u"B");
}

// --- Lists ------------------------------------------------------------------------------

TEST(NodeList, ItemAtOutsideTheListAnswersNone) {
  CTavNodeIdentList list;
  EXPECT_EQ(list.Degree(), 0) << "no list";
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.ItemAt(0), nullptr);
  // Two items make 0 and 1 the valid positions. Position 2, equal to the count, is the first one
  // outside.
  list.SetList(Items({new CTavIdent("a"), new CTavIdent("b")}));
  struct Case {
    const char* name;
    int32_t n;
    bool present;
  } const cases[] = {
      {"negative", -1, false}, {"count", 2, false}, {"first", 0, true}, {"last", 1, true}, {"far", 99, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.ItemAt(c.n) != nullptr, c.present) << c.name;
    // At must keep the same bounds as ItemAt, answering null outside the list.
    EXPECT_EQ(list.At(c.n) != nullptr, c.present) << c.name;
  }
  EXPECT_EQ(list.Degree(), 2);
}

TEST(NodeList, EachListPrintsWithItsOwnSeparators) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CTavNodeList>()> build;
    // A missing list prints as nothing for most kinds, but a privilege list without one prints ALL
    // PRIVILEGES and a trailing space.
    std::u16string expected;
    int32_t kind;
  };
  // Null items mean that SetList is never called, which gives the rows "without list". The node is
  // returned as its base type, so one loop can print every kind through the virtual Print.
  auto with = [](auto* node, CTavList* items) {
    if (items) node->SetList(items);
    return std::unique_ptr<CTavNodeList>(node);
  };
  // Grantees are joined by a bare comma, and an identifier without a name prints as PUBLIC with a
  // leading space. So ann and bob give ANN,BOB, while ann and a nameless one give ANN, PUBLIC. The
  // builders capture the helper above by reference and must run while it is in scope.
  const Case cases[] = {
      {"identifiers", [&] { return with(new CTavNodeIdentList(), Items({new CTavIdent("a"), new CTavIdent("b")})); },
       u"A, B", 131},
      {"identifiers without list", [&] { return with(new CTavNodeIdentList(), nullptr); }, u"", 131},
      {"INTO two targets",
       [&] { return with(new CTavNodeIntoList(), Items({new CTavIdent("x"), new CTavIdent("y")})); },
       u" INTO :X, :Y", 16},
      {"INTO without list", [&] { return with(new CTavNodeIntoList(), nullptr); }, u"", 16},
      {"constraint names",
       [&] {
         // The items here are whole qualified names, so each prints its own schema and dot between
         // the list's separators.
         return with(new CTavNodeConstraintNameList(), Items({Qualified("", "s", "c1"), Qualified("", "", "c2")}));
       },
       u"S.C1, C2", 17},
      {"table elements",
       [&] {
         return with(new CTavNodeTableElementList(), Items({new CTextNode("A INTEGER"), new CTextNode("B DATE")}));
       },
       u"(A INTEGER, B DATE)", 20},
      {"table elements without list", [&] { return with(new CTavNodeTableElementList(), nullptr); }, u"", 20},
      {"column constraints",
       [&] {
         return with(new CTavNodeColumnConstraintList(), Items({new CTextNode("NOT NULL"), new CTextNode("UNIQUE")}));
       },
       u"NOT NULL UNIQUE", 27},
      {"domain constraints",
       [&] {
         return with(new CTavNodeDomainConstraintList(),
                     Items({new CTextNode("CHECK (1)"), new CTextNode("CHECK (2)")}));
       },
       u"CHECK (1) CHECK (2)", 34},
      {"grantees: PUBLIC alone", [&] { return with(new CTavNodeGranteeList(), Items({new CTavIdent()})); },
       u" PUBLIC", 47},
      {"grantees: two identifiers",
       [&] { return with(new CTavNodeGranteeList(), Items({new CTavIdent("ann"), new CTavIdent("bob")})); },
       u"ANN,BOB", 47},
      {"grantees: identifier then PUBLIC",
       [&] { return with(new CTavNodeGranteeList(), Items({new CTavIdent("ann"), new CTavIdent()})); },
       u"ANN, PUBLIC", 47},
      {"grantees without list", [&] { return with(new CTavNodeGranteeList(), nullptr); }, u"", 47},
      {"privileges without list", [&] { return with(new CTavNodePrivilegeList(), nullptr); }, u"ALL PRIVILEGES ",
       48},
      {"two privileges",
       [&] { return with(new CTavNodePrivilegeList(), Items({new CTextNode("SELECT"), new CTextNode("INSERT")})); },
       u"SELECT,INSERT", 48},
  };
  for (const Case& c : cases) {
    auto list = c.build();
    EXPECT_EQ(Printed(*list), c.expected) << c.name;
    EXPECT_EQ(list->Kind(), c.kind) << c.name;
    // A copy prints the same, from items of its own.
    std::unique_ptr<CTavNodeList> copy(static_cast<CTavNodeList*>(list->Clone()));
    ASSERT_NE(copy, nullptr) << c.name;
    EXPECT_EQ(Printed(*copy), c.expected) << c.name;
    EXPECT_EQ(copy->Kind(), c.kind) << c.name;
    EXPECT_EQ(copy->Count(), list->Count()) << c.name;
    // Only a filled list has a first item to compare; different addresses show that the items were
    // cloned.
    if (list->Count() > 0) { EXPECT_NE(copy->ItemAt(0), list->ItemAt(0)) << c.name; }
    // A copy must keep a missing list missing, because for privileges its absence is what prints
    // ALL PRIVILEGES.
    EXPECT_EQ(copy->List() == nullptr, list->List() == nullptr) << c.name;
  }
}

TEST(NodeList, PrintAppendsToWhatTheTextHolds) {
  CTavNodeIdentList list;
  list.SetList(Items({new CTavIdent("a")}));
  CTavUcStr out(u"SELECT ");
  EXPECT_EQ(list.Print(out), 1);
  EXPECT_EQ(Str(out), u"SELECT A");
}

TEST(NodeList, APrintThatFailsEmptiesTheWholeTextAndRaisesAgain) {
  // The good item comes first, so text from the list is already in the output when the second item
  // raises.
  auto fill = [](CTavNodeList& list) { list.SetList(Items({new CTextNode("ok"), new CFailingNode()})); };
  CTavNodeTableElementList elements;
  fill(elements);
  CTavNodeColumnConstraintList constraints;
  fill(constraints);
  CTavNodePrivilegeList privileges;
  fill(privileges);
  // The array only points at the lists above, which stay owned by the test's scope.
  CTavNode* lists[] = {&elements, &constraints, &privileges};
  for (CTavNode* list : lists) {
    CTavUcStr out(u"CREATE TABLE T ");
    EXPECT_EQ(RaisedBy([&] { list->Print(out); }), kTavErrBadArguments) << list->Kind();
    // The caller's own CREATE TABLE T goes too, not just what the list added. Code that prints
    // into a text it has begun cannot count on that beginning after a failure.
    EXPECT_EQ(out.Length(), 0) << list->Kind();
  }
}

TEST(NodeList, AConstraintNameListWhoseItemFailsEmptiesTheText) {
  CTavNodeConstraintNameList names;
  // Items are held as plain objects, so a failing node can stand among the qualified names.
  names.SetList(Items({Qualified("", "", "c"), new CFailingNode()}));
  CTavUcStr out(u"x");
  EXPECT_EQ(RaisedBy([&] { names.Print(out); }), kTavErrBadArguments);
  EXPECT_EQ(Str(out), u"");
}

TEST(IdentList, AllDistinctComparesStoredNames) {
  struct Case {
    const char* name;
    // Each list is built only when its row runs, since SetList takes it over.
    std::function<CTavList*()> items;
    int expected;
  } const cases[] = {
      {"a and A are both stored upper-cased", [] { return Items({new CTavIdent("a"), new CTavIdent("A")}); }, 0},
      {"a and delimited \"a\"", [] { return Items({new CTavIdent("a"), new CTavIdent(Delimited(u"a"))}); }, 1},
      {"a, b, a", [] { return Items({new CTavIdent("a"), new CTavIdent("b"), new CTavIdent("a")}); }, 0},
      {"one identifier", [] { return Items({new CTavIdent("a")}); }, 1},
      {"no list", [] { return static_cast<CTavList*>(nullptr); }, 1},
  };
  for (const Case& c : cases) {
    CTavNodeIdentList list;
    // SetList is also called with null here, which leaves the node without a list; AllDistinct
    // then answers 1, as it does for a single identifier.
    list.SetList(c.items());
    EXPECT_EQ(list.AllDistinct(), c.expected) << c.name;
  }
}

TEST(IdentList, IndexOfFindsTheFirstEqualName) {
  CTavNodeIdentList list;
  EXPECT_EQ(list.IndexOf(CTavIdent("a")), -1) << "no list";
  // The repeated b sits at 1 and 2, so the answer 1 shows that the search stops at the first
  // match.
  list.SetList(Items({new CTavIdent("a"), new CTavIdent("b"), new CTavIdent("b")}));
  EXPECT_EQ(list.IndexOf(CTavIdent("A")), 0);
  EXPECT_EQ(list.IndexOf(CTavIdent("b")), 1);
  EXPECT_EQ(list.IndexOf(CTavIdent("c")), -1);
  EXPECT_EQ(list.IndexOf(Delimited(u"a")), -1) << "delimited a is not A";
}

TEST(NodeList, SetListAndCopyFromReplaceWithoutLeaking) {
  // Taken before the inner block and compared after it, when both lists are destroyed, so an item
  // left behind by any step shows as a higher count.
  const int32_t live = TavLiveObjects();
  {
    CTavNodeGranteeList list;
    list.SetList(Items({new CTavIdent("a"), new CTavIdent()}));
    // The replacement list has the same shape, two identifiers, so an equal count means the old
    // list and its items were deleted.
    const int32_t filled = TavLiveObjects();
    list.SetList(Items({new CTavIdent("b"), new CTavIdent()}));
    EXPECT_EQ(TavLiveObjects(), filled);
    CTavNodeGranteeList other;
    other.CopyFrom(list);
    EXPECT_EQ(Printed(other), u"B, PUBLIC") << "a copy keeps its PUBLIC entries";
    // Copying from a node without a list must remove the list held so far, not leave it in place.
    other.CopyFrom(CTavNodeGranteeList());
    EXPECT_EQ(other.List(), nullptr);
    // Copying a list onto itself must not delete the items before they are read.
    list.CopyFrom(list);
    EXPECT_EQ(Printed(list), u"B, PUBLIC");
  }
  EXPECT_EQ(TavLiveObjects(), live);
}

}  // namespace
