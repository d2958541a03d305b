// Ordered and sorted collections: order, duplicate placement and ownership.
#include <gtest/gtest.h>

#include "expr/dbf_prsdef.h"
#include "test_parser.h"

namespace {

// Counts live instances in Alive, so a test can tell which items a collection freed and which it
// left alone.
struct TCounted {
  explicit TCounted(int key) : Key(key) { ++Alive; }
  ~TCounted() { --Alive; }
  int Key;
  static int Alive;
};
int TCounted::Alive = 0;

class TCountedList : public TSortedCollection<TCounted> {
 public:
  TCountedList() : TSortedCollection<TCounted>(4) {}
  // Orders by key difference: 1 against 3 gives -2, so 1 sorts first; the small keys used here
  // cannot overflow the subtraction.
  int CompareKeys(const void* a, const void* b) const override {
    return static_cast<const TCounted*>(a)->Key - static_cast<const TCounted*>(b)->Key;
  }
  std::vector<int> Keys() const {
    std::vector<int> keys;
    for (int32_t i = 0; i < Count(); ++i) keys.push_back(Items(i)->Key);
    return keys;
  }
};

// Builds a "+" word whose argument letters vary, so two overloads share one name.
TFunction* Plus(const char* letters) {
  return new TFunction("+", letters, vkString, nullptr, 40);
}

TEST(SortedCollection, KeepsKeyOrderAndRefusesDuplicatesUnlessAllowed) {
  {
    TCountedList list;
    for (int key : {5, 1, 3}) ASSERT_TRUE(list.AddSorted(new TCounted(key)));
    EXPECT_EQ(list.Keys(), (std::vector<int>{1, 3, 5}));

    TCounted duplicate(3);
    EXPECT_FALSE(list.AddSorted(&duplicate));  // stays with the caller
    EXPECT_EQ(list.Count(), 3);

    // Key 4 is absent from 1, 3, 5, so LocateKey fails and reports index 2, between 3 and 5.
    TCounted probe(4);
    int32_t index = -1;
    EXPECT_FALSE(list.LocateKey(&probe, index));
    EXPECT_EQ(index, 2);  // insertion point
    EXPECT_TRUE(list.LocateKey(list.Items(1), index));
    EXPECT_EQ(index, 1);

    // Frees the item with key 1, so Alive drops from five (three listed, two on the stack) to
    // four.
    list.RemoveAndRelease(0);
    EXPECT_EQ(list.Keys(), (std::vector<int>{3, 5}));
    EXPECT_EQ(TCounted::Alive, 2 + 2);  // two in the list, two on the stack
  }
  EXPECT_EQ(TCounted::Alive, 0);  // destroying the list released the rest
}

// Insertion order 9, 7, 7, 1 ends as 1, second, first, 9: each new duplicate goes before its
// equals.
TEST(SortedCollection, WithDuplicatesNewItemGoesInFrontAndFindItemFindsThatVeryItem) {
  TCountedList list;
  list.SetAllowDuplicates(true);
  auto* first = new TCounted(7);
  auto* second = new TCounted(7);
  list.AddSorted(new TCounted(9));
  list.AddSorted(first);
  list.AddSorted(second);
  list.AddSorted(new TCounted(1));
  int32_t index = -1;
  // LocateKey stops at the first equal key, which is the later-added item at index 1, not `first`.
  ASSERT_TRUE(list.LocateKey(first, index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list.Items(1), second);
  EXPECT_EQ(list.Items(2), first);
  EXPECT_EQ(list.FindItem(first), 2);
  EXPECT_EQ(list.FindItem(second), 1);
  // FindItem matches by identity, so an equal key in another object is not found.
  TCounted stranger(7);
  EXPECT_EQ(list.FindItem(&stranger), -1);
}

TEST(SortedCollection, ReplaceSortedHandsBackTheItemItTookOut) {
  TCountedList list;
  auto* old = new TCounted(2);
  list.AddSorted(old);
  auto* fresh = new TCounted(2);
  // The equal-keyed item is swapped out and returned unfreed.
  TCounted* taken = list.ReplaceSorted(fresh);
  EXPECT_EQ(taken, old);
  EXPECT_EQ(list.Items(0), fresh);
  std::unique_ptr<TCounted> owned(taken);  // the caller owns what was taken out
}

TEST(Collections, NoOwnerCollectionEmptiesWithoutFreeing) {
  TCounted a(1);
  TCounted b(2);
  {
    TNoOwnerCollection<TCounted> list(2);
    list.Add(&a);
    list.Add(&b);
    list.ReleaseAll();
    EXPECT_EQ(list.Count(), 0);
    // After ReleaseAll the list accepts items again.
    list.Add(&a);
  }  // destroying it frees nothing either
  EXPECT_EQ(TCounted::Alive, 2);
}

TEST(Collections, ReleaseAllEmptiesTheListEvenWhenAReleaseFails) {
  class TFailing : public TNoOwnerCollection<TCounted> {
   public:
    using TNoOwnerCollection<TCounted>::TNoOwnerCollection;
    void ReleaseItem(TCounted* item) override {
      if (item->Key == 2) throw Exception("release failed");
    }
  };
  TCounted a(1), b(2), c(3);
  TFailing list(3);
  list.Add(&a);
  list.Add(&b);
  list.Add(&c);
  // The exception from key 2 still reaches the caller, yet the list is already empty.
  EXPECT_THROW(list.ReleaseAll(), Exception);
  EXPECT_EQ(list.Count(), 0);
}

TEST(ExpressList, LooksUpNamesWithoutRegardToCaseOfLetters) {
  TExpressList words(30);
  // Names are stored lowercased and looked up case-blind; a longer name like "substr_" does not
  // match.
  words.AddSorted(new TFunction("SUBSTR", "", "SII", 3, vkString, nullptr));
  words.AddSorted(new TFunction("DTOS", "", "D", 1, vkString, nullptr));
  EXPECT_EQ(words.Items(1)->Name(), "substr");  // stored lowercased
  EXPECT_EQ(words.IndexOfName("SubStr"), 1);
  EXPECT_EQ(words.IndexOfName("dtos"), 0);
  EXPECT_EQ(words.IndexOfName("substr_"), -1);
}

TEST(ExpressList, ComparesBytesUnsignedFoldingOnlyAsciiLetters) {
  TExpressList words(4);
  // '_' (0x5F) sorts after the letters folded to A-Z; 0xE9 after everything ASCII.
  for (const char* name : {"\xe9", "_", "b", "A"}) {
    words.AddSorted(new TLeftBracket(name));
  }
  std::vector<std::string> names;
  for (int32_t i = 0; i < words.Count(); ++i) names.push_back(words.Items(i)->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "_", "\xe9"}));
}

TEST(ExpressList, OverloadsOfOneNameStandInReverseOrderOfRegistration) {
  TExpressList words(4);
  words.SetAllowDuplicates(true);
  TFunction* text = Plus("SS");
  TFunction* number = Plus("FF");
  // The text overload is registered first, so the number overload, added later, lands in front of
  // it.
  words.AddSorted(text);
  words.AddSorted(number);
  int32_t index = -1;
  ASSERT_TRUE(words.LocateKey("+", index));
  EXPECT_EQ(words.Items(index), number);
  EXPECT_EQ(words.Items(index + 1), text);
}

}  // namespace
