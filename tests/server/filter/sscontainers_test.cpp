// The runtime's stack, set and references: growth in order, each refusal with its numbered
// message, and a refused operation leaving the container as it was.
#include "server/filter/sscontainers.h"

#include <gtest/gtest.h>

#include <string>

#include "server/filter/ssref.h"
#include "tests/server/filter/sstest.h"

namespace {

// Counts its own destructions.
class Counted : public SSRefCount {
public:
    // The destructor writes through this pointer, so the counter must outlive the object; each
    // destruction adds one to it.
    explicit Counted(int* deaths) : deaths(deaths) {}
    ~Counted() override { ++*deaths; }

private:
    int* deaths;
};

TEST(SSLifo, GrowsByItsStepKeepingEntriesInOrder) {
    // The first argument is the starting room and the second the growth step: the 65th push finds
    // 64 slots full and grows by 64, giving 128.
    SSLifo<long> stack(64, 64);
    for (long i = 0; i < 65; ++i) ASSERT_TRUE(stack.push(i));
    EXPECT_EQ(stack.capacityNow(), 128u);
    ASSERT_EQ(stack.size(), 65u);
    // at() counts down from the top: depth 0 is the last value pushed, 64, and depth 64 is the
    // first, 0.
    for (size_t depth = 0; depth < 65; ++depth) EXPECT_EQ(*stack.at(depth), 64 - long(depth));
}

TEST(SSLifo, RefusalsRaiseTheirIdsAndChangeNothing) {
    // A step of 0 means the stack never grows, so the third push is refused with id 8.
    SSLifo<long> fixed(2, 0);
    ASSERT_TRUE(fixed.push(1));
    ASSERT_TRUE(fixed.push(2));
    sstest::ExpectError([&] { fixed.push(3); }, 8, "SSLifo0001e: Stack full");
    // Popping three entries from two is refused as a whole; the size check below shows both
    // entries stayed.
    sstest::ExpectError([&] { fixed.pop(3); }, 10, "SSLifo0004e: Cannot pop empty stack");
    // With two entries, only indexes 0 and 1 are valid.
    sstest::ExpectError([&] { fixed.at(2); }, 11, "SSLifo0003e: Invalid index");
    ASSERT_EQ(fixed.size(), 2u);
    EXPECT_EQ(*fixed.peek(), 2);
    EXPECT_EQ(*fixed.at(1), 1);
    ASSERT_TRUE(fixed.pop(2));
    sstest::ExpectError([&] { fixed.peek(); }, 9, "SSLifo0002e: No top, stack empty");
}

TEST(SSLifo, StoredErrorModeAnswersFailureAndKeepsTheError) {
    SSExceptionControl& control = ssExceptionControl();
    // The control comes from a shared accessor, so the flag is put back before any check can stop
    // the test.
    control.storeErrors = true;
    SSLifo<long> empty(1, 0);
    const bool popped = empty.pop();
    const long* top = empty.peek();
    control.storeErrors = false;
    EXPECT_FALSE(popped);
    EXPECT_EQ(top, nullptr);
    ASSERT_NE(empty.storedError(), nullptr);
    // The pop failed first with id 10, then the peek with id 9; the stored error is the later one.
    EXPECT_EQ(empty.storedError()->errorId(), 9);  // the last error: the peek
}

TEST(SSLifo, RefFormSharesObjectsOnCopyAndReleasesOnPop) {
    int deaths = 0;
    // Room for one with a step of one, so the second push grows the stack.
    SSLifo<SSRef<Counted>> stack(1, 1);
    {
        SSRef<Counted> first(new Counted(&deaths));
        // A fresh Counted starts at count 1 and the reference adds one; this release brings it
        // back to 1, held by first alone.
        first->release(false);  // the reference owns it now
        ASSERT_TRUE(stack.push(first));
        ASSERT_TRUE(stack.push(SSRef<Counted>(first.get())));
        EXPECT_EQ(first->refCount(), 3u);
        SSLifo<SSRef<Counted>> copy(stack);
        // Copying the stack adds one reference per entry: 3 + 2 = 5.
        EXPECT_EQ(first->refCount(), 5u);
        EXPECT_EQ(copy.at(1)->get(), first.get());
    }
    // Leaving the scope drops first and the copy's two entries (5 - 3 = 2); the stack's two keep
    // the object alive.
    EXPECT_EQ(deaths, 0);
    // Popping both entries takes the count to zero, which destroys the object.
    ASSERT_TRUE(stack.pop(2));
    EXPECT_EQ(deaths, 1);
}

TEST(SSSetArray, KeepsEachWordOnceAndGrows) {
    SSSetArray<unsigned long> set(1, 1);
    EXPECT_TRUE(set.add(7));
    // A duplicate is answered false and not counted again.
    EXPECT_FALSE(set.add(7));
    EXPECT_TRUE(set.add(9));
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(set.contains(9));
    EXPECT_FALSE(set.contains(8));
    // With a step of 0, a second distinct word is refused with id 23 and the size stays 1.
    SSSetArray<unsigned long> fixed(1, 0);
    ASSERT_TRUE(fixed.add(1));
    sstest::ExpectError([&] { fixed.add(2); }, 23, "SSSetArray0001e: Set full");
    EXPECT_EQ(fixed.size(), 1u);
}

TEST(SSRef, SettingOverItselfKeepsTheObjectAndReleaseBelowZeroRaises) {
    int deaths = 0;
    SSRef<Counted> ref(new Counted(&deaths));
    ref->release(false);
    // With the count at 1, setting the reference to its own object must leave it at 1 and the
    // object alive.
    ref.set(ref.get());
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(ref->refCount(), 1u);
    SSRef<Counted> other;
    // Sharing takes the count to 2, so clearing ref leaves it at 1 and only clearing other
    // destroys the object.
    other = ref;
    ref.set(nullptr);
    EXPECT_EQ(deaths, 0);
    other.set(nullptr);
    EXPECT_EQ(deaths, 1);

    // loose lives on the stack under no reference: its first release takes the count from 1 to 0,
    // and a second release raises id 28 and leaves it at 0.
    Counted loose(&deaths);
    loose.release(false);
    sstest::ExpectError([&] { loose.release(false); }, 28,
                        "SSRef0001e: Reference count less than zero");
    EXPECT_EQ(loose.refCount(), 0u);
}

TEST(SSException, LongTextsAreCutAt127AndOverlongFormatsRaise0002e) {
    const std::string longText(300, 'x');
    EXPECT_EQ(std::string(SSException(5, longText.c_str()).what()), longText.substr(0, 127));

    class Raiser : public SSExceptionPresent {
    public:
        void Raise(const std::string& arg) {
            // The argument goes into the formatted text; a 600-character argument makes that text
            // too long, so id 46 is raised in place of id 4.
            ssError(kSSLexInvalidTable, kSSLexInvalidTableMsg, arg.c_str());
        }
    } raiser;
    sstest::ExpectError([&] { raiser.Raise(std::string(600, 'y')); }, 46,
                        "SSException0002e: sprintf msg too long");
    sstest::ExpectError([&] { raiser.Raise("t.dfa"); }, 4, "SSLex0104e: Invalid table, t.dfa");
    // With raising off and storing not on, the error is neither thrown nor kept.
    ssExceptionControl().raiseErrors = false;
    raiser.Raise("t.dfa");  // dropped: no throw, nothing stored
    ssExceptionControl().raiseErrors = true;
    EXPECT_EQ(raiser.storedError(), nullptr);
}

}  // namespace
