/*
 * Checks the dictionary kinds against a plain vector model and then pins down what sets each kind
 * apart. The parameterized suite runs random operations and the SetVar/GetVar helpers through the
 * StrDict interface, with Kind supplying a factory and the rule set to expect. The remaining tests
 * use StrBufDict and BufferDict directly for drop order, pointer stability, copying, the pair
 * limit and views into a dictionary's own buffer. Enumerate turns a dictionary into owned strings,
 * so whole contents can be compared in order.
 */
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include "support/dicts/buffer_dict.h"
#include "support/dicts/str_buf_dict.h"
#include "support/dicts/str_ptr_dict.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"
#include "support/strings/str_views.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string Str(const StrPtr& s) {
    return std::string(s.Chars(), s.Len());
}

// Relies on VarAt returning 0 past the last pair to stop. The texts are copied out, so the result
// does not depend on how long the views last.
Pairs Enumerate(StrDict& d) {
    Pairs pairs;
    StrPtr name, value;
    for (int i = 0; d.VarAt(i, name, value); ++i) {
        pairs.emplace_back(Str(name), Str(value));
    }
    return pairs;
}

// The rules every dictionary kind follows, written plainly over a vector.
struct Model {
    bool bufferKind;  // BufferDict: 20 pairs, only the last can be dropped
    Pairs pairs;

    void Store(const std::string& n, const std::string& v) {
        if (bufferKind && pairs.size() == BufferDict::kMaxEntries) {
            // Makes room by giving up the newest pair, so the first nineteen keep their places.
            pairs.pop_back();
        }
        pairs.emplace_back(n, v);
    }
    void Drop(const std::string& n) {
        if (bufferKind) {
            if (!pairs.empty() && pairs.back().first == n) {
                pairs.pop_back();
            }
            return;
        }
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (pairs[i].first == n) {
                // Mirrors EntryListDict, which fills the gap with the last pair instead of
                // shifting; a plain erase would keep another order and fail the comparison of
                // enumerations.
                std::swap(pairs[i], pairs.back());
                pairs.pop_back();
                return;
            }
        }
    }
    const std::string* Lookup(const std::string& n) const {
        for (const auto& p : pairs) {
            if (p.first == n) {
                return &p.second;
            }
        }
        return nullptr;
    }
};

// One parameter of the suite. A factory rather than an instance, because every round starts with a
// new dictionary.
struct Kind {
    const char* name;
    std::function<std::unique_ptr<StrDict>()> make;
    bool bufferKind;
};

class DictKindTest : public ::testing::TestWithParam<Kind> {};

// Random operation sequences against the model.
TEST_P(DictKindTest, FollowsTheModel) {
    // The fixed seed makes a failing sequence repeat on the next run.
    std::mt19937 rng(1234);
    // Few names, so duplicates, hits and drops are frequent. "a" and "A" check that case matters,
    // and the empty string is a name like the others.
    const std::vector<std::string> names = {"a", "b", "code0", "fmt0", "", "longer-name", "A"};
    std::deque<std::string> keepAlive;  // a StrPtrDict only points at its texts
    for (int round = 0; round < 20; ++round) {
        std::unique_ptr<StrDict> dict = GetParam().make();
        Model model{GetParam().bufferKind, {}};
        for (int step = 0; step < 300; ++step) {
            const std::string& n = names[rng() % names.size()];
            const int op = static_cast<int>(rng() % 10);
            // Of ten values, five store, two drop, two look up, and the last clears one time in
            // eight. That is one clear in about 80 steps, leaving room for some 40 stores in
            // between, enough to reach the 20-pair limit.
            if (op < 5) {
                keepAlive.push_back(n);
                const std::string& name = keepAlive.back();
                // push_back on a deque leaves references to existing elements valid, so name still
                // holds here; a vector could move its strings and break both name and the stored
                // views.
                keepAlive.push_back("v" + std::to_string(rng() % 1000));
                const std::string& value = keepAlive.back();
                dict->StoreVar(StrPtr(name.c_str(), static_cast<int32_t>(name.size())),
                               StrPtr(value.c_str(), static_cast<int32_t>(value.size())));
                model.Store(name, value);
            } else if (op < 7) {
                dict->DropVar(StrLiteral(n.c_str()));
                model.Drop(n);
            } else if (op < 9) {
                const StrPtr* got = dict->GetVar(n.c_str());
                const std::string* want = model.Lookup(n);
                // Presence is compared first, so that neither pointer is dereferenced when just
                // one side found the name.
                ASSERT_EQ(got != nullptr, want != nullptr) << n;
                if (got) {
                    EXPECT_EQ(Str(*got), *want);
                }
            } else if (rng() % 8 == 0) {
                dict->ClearVars();
                model.pairs.clear();
            }
            // Comparing after each step makes a failure show up at the operation that caused it.
            ASSERT_EQ(Enumerate(*dict), model.pairs);
        }
    }
}

TEST_P(DictKindTest, HelperOperations) {
    if (std::string(GetParam().name) == "StrPtrDict") {
        GTEST_SKIP() << "the helpers store views of temporaries, which only owning kinds keep";
    }
    std::unique_ptr<StrDict> d = GetParam().make();
    d->SetVar("a", "1");
    d->SetVar("a", "2");
    EXPECT_EQ(Str(*d->GetVar("a")), "1");  // the first pair wins
    // The casts pick the overload; a bare nullptr would fit both pointer versions. Both must store
    // nothing, which the lookup below confirms.
    d->SetVar("skip", static_cast<const char*>(nullptr));
    d->SetVar("skip", static_cast<const StrPtr*>(nullptr));
    EXPECT_EQ(d->GetVar("skip"), nullptr);
    d->SetVar("n", int64_t{-12});
    EXPECT_EQ(Str(*d->GetVar("n")), "-12");
    // Unlike a null value, this stores a pair, so the lookup returns a view of length 0 and not
    // null.
    d->SetVar("empty");
    EXPECT_EQ(Str(*d->GetVar("empty")), "");
    // The index becomes part of the name: "fmt" with 0 is stored as "fmt0", which both the indexed
    // and the plain lookup find.
    d->SetVar("fmt", 0, StrLiteral("zero"));
    EXPECT_EQ(Str(*d->GetVar(StrLiteral("fmt"), 0)), "zero");
    EXPECT_EQ(Str(*d->GetVar("fmt0")), "zero");

    ErrorInfo e;
    EXPECT_EQ(d->GetVar("missing", &e), nullptr);
    StrBuf text;
    // The name passed to ReportMissing has become the message's argument, and the severity checked
    // below comes from the top four bits of the message code.
    e.Format(text, 0);
    EXPECT_EQ(Str(text), "Required parameter 'missing' not set!");
    EXPECT_EQ(e.GetSeverity(), 4);
}

// The last argument names each test instance after its kind, so a failure shows which dictionary
// it concerns.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DictKindTest,
    ::testing::Values(Kind{"StrBufDict", [] { return std::make_unique<StrBufDict>(); }, false},
                      Kind{"StrPtrDict", [] { return std::make_unique<StrPtrDict>(); }, false},
                      Kind{"BufferDict", [] { return std::make_unique<BufferDict>(); }, true}),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

TEST(StrBufDictTest, DropSwapsWithTheLastAndReplaceVar) {
    StrBufDict d;
    d.SetVar("first", "1");
    d.SetVar("second", "2");
    d.SetVar("third", "3");
    // The last pair moves into the gap: first, second, third becomes third, second.
    d.RemoveVar("first");
    EXPECT_EQ(Enumerate(d), (Pairs{{"third", "3"}, {"second", "2"}}));
    d.SetVar("second", "again");
    // The pairs are third, second=2, second=again. Dropping second=2 moves "again" into its place,
    // and "new" is appended behind it, so the lookup meets "again" first.
    d.ReplaceVar("second", "new");
    EXPECT_EQ(Str(*d.GetVar("second")), "again");  // only the first was replaced
    d.ReplaceVar("third", "x");
    EXPECT_EQ(Str(*d.GetVar("third")), "x");
    // A null value returns before the drop, so the old pair stays.
    d.ReplaceVar("third", nullptr);
    EXPECT_EQ(Str(*d.GetVar("third")), "x");
}

TEST(StrBufDictTest, ValuesStayPutWhileTheDictionaryGrows) {
    StrBufDict d;
    d.SetVar("keep", "value");
    const StrPtr* kept = d.GetVar("keep");
    // Growing the array moves the pointers to the entries, not the entries, so kept must still
    // point at the same value.
    for (int i = 0; i < 100; ++i) {
        d.SetVar("filler", i, StrLiteral("x"));
    }
    EXPECT_EQ(Str(*kept), "value");  // ASan checks the pointer too
}

TEST(StrBufDictTest, CopyVars) {
    StrBufDict from, to;
    from.SetVar("a", "1");
    from.SetVar("b", "2");
    to.SetVar("old", "gone");
    to.CopyVars(from);
    EXPECT_EQ(Enumerate(to), (Pairs{{"a", "1"}, {"b", "2"}}));
    // Copying onto itself must return early, or the clear would empty the source.
    to.CopyVars(to);
    EXPECT_EQ(Enumerate(to), (Pairs{{"a", "1"}, {"b", "2"}}));
}

TEST(BufferDictTest, TwentyOnePairsKeepTwenty) {
    BufferDict d;
    // v1 to v20 fill the dictionary; v21 then takes the slot of v20, so index 18 holds v19 and
    // index 19 holds v21.
    for (int i = 1; i <= 21; ++i) {
        d.SetVar("v", i, StrInt(i));
    }
    const Pairs pairs = Enumerate(d);
    ASSERT_EQ(pairs.size(), 20u);
    EXPECT_EQ(pairs[18].first, "v19");
    EXPECT_EQ(pairs[19].first, "v21");
}

TEST(BufferDictTest, LookupSlotAndSelfReferences) {
    BufferDict d;
    d.SetVar("a", "alpha");
    d.SetVar("b", "beta");
    const StrPtr* a = d.GetVar("a");
    EXPECT_EQ(Str(*a), "alpha");
    d.GetVar("b");
    EXPECT_EQ(Str(*a), "beta");  // one result slot, overwritten by the next lookup

    // Storing a view of the dictionary's own bytes survives the growth.
    for (int i = 0; i < 15; ++i) {
        const StrPtr* v = d.GetVar("a");
        // Name and value are both views into the buffer being appended to. Fifteen such pairs on
        // top of two make 17, which stays below the limit.
        d.StoreVar(*v, *v);
    }
    EXPECT_EQ(Str(*d.GetVar("alpha")), "alpha");

    // The copy has a buffer of its own, so clearing d must leave its pairs readable.
    BufferDict copy(d);
    d.ClearVars();
    EXPECT_EQ(d.GetVar("a"), nullptr);
    EXPECT_EQ(Str(*copy.GetVar("b")), "beta");
}

}  // namespace
