// Contract of ScaledItemCall and ReplacementPrologue against a fake host routine, in a real
// Windows process. The test executable is linked at its fixed base without relocation and
// carries a zeroed array large enough to span the host's display object variable, the way a
// host image holds that variable in its own data.
#include "display/scaled_item_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "display/display_metrics.h"
#include "display/host_interface.h"
#include "display/scaled_item_call_test_layout.h"

namespace {

// One call's exchange with the assembly helper CallScaledItem. Call fills the object, the
// arguments and the in fields, and reads the out, esp and fpu fields afterwards.
struct ItemCall {
    uint32_t object;
    uint32_t args[5];
    uint32_t inEsi, inEdi, inEbx, inEbp;
    uint32_t outEsi, outEdi, outEbx, outEbp, outEax, outEdx;
    uint32_t espBefore, espAfter;
    uint32_t fpuBefore, fpuAfter;
};
// The assembly addresses these fields through the IC_ constants, so moving a field without
// changing its constant stops the build here instead of corrupting a call.
static_assert(offsetof(ItemCall, args) == IC_ARGS && offsetof(ItemCall, inEsi) == IC_IN_ESI &&
              offsetof(ItemCall, inEbp) == IC_IN_EBP && offsetof(ItemCall, outEsi) == IC_OUT_ESI &&
              offsetof(ItemCall, outEbp) == IC_OUT_EBP &&
              offsetof(ItemCall, outEax) == IC_OUT_EAX &&
              offsetof(ItemCall, outEdx) == IC_OUT_EDX &&
              offsetof(ItemCall, espBefore) == IC_ESP_BEFORE &&
              offsetof(ItemCall, espAfter) == IC_ESP_AFTER &&
              offsetof(ItemCall, fpuBefore) == IC_FPU_BEFORE &&
              offsetof(ItemCall, fpuAfter) == IC_FPU_AFTER);

// What the fake host routine saw on entry. Its address travels as the first stack argument, so
// every call has its own record and threads do not share one.
struct Observation {
    float product;
    float second;
    uint32_t jnzTaken;
    int32_t first;
    uint32_t frame0;
    float frameSecond;
    float pair[2];
    uint32_t esi, edx;
    uint32_t a2, a3;
};
static_assert(offsetof(Observation, second) == OB_SECOND &&
              offsetof(Observation, jnzTaken) == OB_JNZ &&
              offsetof(Observation, first) == OB_FIRST &&
              offsetof(Observation, frame0) == OB_FRAME0 &&
              offsetof(Observation, frameSecond) == OB_FRAME_SECOND &&
              offsetof(Observation, pair) == OB_PAIR && offsetof(Observation, esi) == OB_ESI &&
              offsetof(Observation, edx) == OB_EDX && offsetof(Observation, a2) == OB_A2 &&
              offsetof(Observation, a3) == OB_A3);

// The offsets work out only with 4-byte pointers: 4 + 4 + 8 puts records at 0x10, and 4 + 8 more
// puts index at 0x1C. A 64-bit build fails the assertion below.
struct HostItemObject {  // the host's layout
    uint8_t unused0[4];
    float (*pairs)[2];
    uint8_t unused1[8];
    uint8_t (*records)[16];
    uint8_t unused2[8];
    uint8_t index;
};
static_assert(offsetof(HostItemObject, pairs) == AA_HOST_ITEM_SIZE_PAIRS &&
              offsetof(HostItemObject, records) == AA_HOST_ITEM_RECORDS &&
              offsetof(HostItemObject, index) == AA_HOST_ITEM_INDEX);

struct HostDisplayObject {
    uint8_t unused[8];
    int32_t first;
    int32_t second;
};
static_assert(offsetof(HostDisplayObject, first) == AA_HOST_DISPLAY_FIRST &&
              offsetof(HostDisplayObject, second) == AA_HOST_DISPLAY_SECOND);

}  // namespace

extern "C" void CallScaledItem(ItemCall* call);
extern "C" void FakeContinuation();
extern "C" float FakeHostItemFactor;

namespace aa {
namespace {

constexpr uintptr_t kDisplayObjectVariable = AA_HOST_DISPLAY_OBJECT_VARIABLE;

// Spans the display object variable when the image sits at its preferred base 0x400000
// (checked in the fixture).
alignas(4096) uint8_t hostDataBacking[0x800000];
// Built from the bit pattern the assembly interface defines, so the expected product uses the
// identical single and not a separately rounded 1/640.
constexpr float kReferenceFactor = std::bit_cast<float>(uint32_t{AA_HOST_ITEM_REFERENCE_BITS});

// The narrowing loses nothing because this test runs as 32-bit code, where a pointer fits the
// uint32_t slots of the call.
uint32_t Address(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// One item object with 256 entries in both arrays, each distinct.
struct ItemArrays {
    float pairs[256][2];
    uint8_t records[256][16];
    HostItemObject object{};

    // Values differ from index to index within each column, so reading the wrong entry shows:
    // index 0 holds 1.5 and 0.75, index 1 holds 2.5 and 1.0. The records stay unfilled because the
    // checks compare only their addresses. The object points into this same instance, so a copied
    // ItemArrays would still refer to the original's arrays.
    ItemArrays()
    {
        for (int i = 0; i < 256; ++i) {
            pairs[i][0] = 1.5f + static_cast<float>(i);
            pairs[i][1] = 0.25f * static_cast<float>(i + 3);
        }
        object.pairs = pairs;
        object.records = records;
    }
};

class ItemCallContract : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const auto begin = reinterpret_cast<uintptr_t>(hostDataBacking);
        // All four bytes of the variable must lie inside the array, since the code below writes a
        // pointer to that fixed address. Without this check the write could hit unrelated memory.
        backed_ = begin <= kDisplayObjectVariable &&
                  kDisplayObjectVariable + 4 <= begin + sizeof hostDataBacking;
        if (!backed_) {
            return;
        }
        display_.first = 1920;
        display_.second = 1080;
        *reinterpret_cast<HostDisplayObject**>(kDisplayObjectVariable) = &display_;
        // ReplacementPrologue jumps through this field, so it must be set before the first call.
        DisplayMetrics.ContinuationAddress =
            Address(reinterpret_cast<const void*>(&FakeContinuation));
    }
    // A fatal failure in SetUp keeps the test body from running, so no call is made without a
    // valid display object pointer behind the variable.
    void SetUp() override
    {
        ASSERT_TRUE(backed_) << "the display object variable lies outside this image's data";
    }

    // Calls the item routine for `items` at `index` with scale a4 and flag a5, and checks
    // every register and stack rule of its contract; returns what the host routine saw.
    static Observation Call(ItemArrays& items, uint8_t index, float scale, uint32_t a5)
    {
        // Zeroed first, so a host routine that never ran is caught by the a2 and a3 checks below.
        Observation seen{};
        items.object.index = index;
        ItemCall call{};
        call.object = Address(&items.object);
        call.args[0] = Address(&seen);
        call.args[1] = 0xA2A2A2A2;
        call.args[2] = 0xA3A3A3A3;
        // The scale goes over as its raw bits, because the stack slots are plain 32-bit words.
        call.args[3] = std::bit_cast<uint32_t>(scale);
        call.args[4] = a5;
        // Each register gets a different pattern, so two registers restored in swapped order are
        // noticed as well as a lost one.
        call.inEsi = 0x51515151;
        call.inEdi = 0xD0D0D0D0;
        call.inEbx = 0xB0B0B0B0;
        call.inEbp = 0xBFBFBFBF;
        CallScaledItem(&call);
        EXPECT_EQ(call.espAfter, call.espBefore) << "20 argument bytes removed";
        EXPECT_EQ(call.outEsi, call.inEsi);
        EXPECT_EQ(call.outEdi, call.inEdi);
        EXPECT_EQ(call.outEbx, call.inEbx);
        EXPECT_EQ(call.outEbp, call.inEbp);
        EXPECT_EQ(call.outEax, uint32_t{FAKE_HOST_EAX}) << "eax as the host routine left it";
        EXPECT_EQ(call.outEdx, uint32_t{FAKE_HOST_EDX}) << "edx as the host routine left it";
        // 0x3800 selects bits 11 to 13 of the x87 status word, the top-of-stack field. The other
        // status bits may change during the call.
        EXPECT_EQ(call.fpuAfter & 0x3800, call.fpuBefore & 0x3800) << "x87 stack depth unchanged";
        EXPECT_EQ(seen.a2, 0xA2A2A2A2u);
        EXPECT_EQ(seen.a3, 0xA3A3A3A3u);
        return seen;
    }

    // The values the host routine must see for one call.
    static void ExpectObservation(const Observation& seen, const ItemArrays& items, uint8_t index,
                                  float scale, uint32_t a5)
    {
        EXPECT_EQ(seen.pair[0], scale * items.pairs[index][0]);
        EXPECT_EQ(seen.pair[1], scale * items.pairs[index][1]);
        // Records are 16 bytes each, so index 200 means 3200 bytes past the start; edx must point
        // 8 bytes into the same record.
        EXPECT_EQ(seen.esi, Address(items.records[index]));
        EXPECT_EQ(seen.edx, Address(items.records[index]) + 8);
        EXPECT_EQ(seen.jnzTaken, a5 != 0 ? 1u : 0u) << "a5 = " << a5;
        EXPECT_EQ(seen.first, display_.first);
        // The product is formed in double and rounded once to single. For a first dimension of
        // 1920 it gives 3.0.
        EXPECT_EQ(seen.product, static_cast<float>(static_cast<double>(kReferenceFactor) *
                                                   static_cast<double>(display_.first)));
        EXPECT_EQ(seen.frame0, 0u);
        EXPECT_EQ(seen.frameSecond, static_cast<float>(display_.second));
        EXPECT_EQ(seen.second, static_cast<float>(display_.second) * FakeHostItemFactor);
    }

    static inline bool backed_ = false;
    // Shared by the whole suite, because the host variable keeps pointing at this one object. A
    // test that changes a dimension has to put it back for the tests after it.
    static inline HostDisplayObject display_{};
};

TEST_F(ItemCallContract, FakeHostHasTheContinuationSequence)
{
    // These eight bytes and the 0x75 at offset 12 are the fixed parts of the item continuation
    // pattern in display_steps.h. The four bytes between them are an address, which differs per
    // image and is not compared.
    const uint8_t expected[] = {0xD8, 0xC9, 0xD9, 0x44, 0x24, 0x0C, 0xD8, 0x0D};
    const auto* code = reinterpret_cast<const uint8_t*>(&FakeContinuation);
    EXPECT_EQ(std::memcmp(code, expected, sizeof expected), 0);
    EXPECT_EQ(code[12], 0x75) << "jnz short at continuation + 12";
}

TEST_F(ItemCallContract, ScalesThePairAndEntersTheHostRoutine)
{
    ItemArrays items;
    // Indices from 128 up catch a sign-extended index byte: 200 would become -56. The flags 0x100
    // and 0x80000000 have a zero low byte, so a test of that byte alone would wrongly treat them
    // as zero.
    const struct {
        uint8_t index;
        float scale;
        uint32_t a5;
    } cases[] = {
        {0, 1.0f, 0},         {1, 2.0f, 1},       {7, 0.3f, 0x80000000}, {200, -1.25f, 0xFFFFFFFF},
        {255, 1.7777778f, 0}, {255, 3.0f, 0x100}, {128, 0.0f, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "index " << int(c.index) << " scale " << c.scale << " a5 " << c.a5);
        const Observation seen = Call(items, c.index, c.scale, c.a5);
        ExpectObservation(seen, items, c.index, c.scale, c.a5);
    }
    // With a4 = 1.0 the pair is passed as stored.
    const Observation identity = Call(items, 42, 1.0f, 0);
    EXPECT_EQ(identity.pair[0], items.pairs[42][0]);
    EXPECT_EQ(identity.pair[1], items.pairs[42][1]);
}

TEST_F(ItemCallContract, ReferenceFactorDoesNotFollowTheAspectRatio)
{
    ItemArrays items;
    const int32_t firsts[] = {1, 640, 2560, 5760};
    for (int32_t first : firsts) {
        display_.first = first;
        // About 0.00088, well away from 1/640 = 0.0015625, so a routine that used this scale
        // instead of the fixed factor would give a different product.
        DisplayMetrics.HorizontalScale = 1.0f / (480.0f * 2.37f);
        const Observation seen = Call(items, 3, 1.0f, 1);
        // With a first dimension of 1 the product is the factor itself.
        if (first == 1) {
            EXPECT_EQ(seen.product, 1.0f / 640.0f) << "the host's own reference factor";
        }
        ExpectObservation(seen, items, 3, 1.0f, 1);
    }
    // Restores the shared display object to the value SetUpTestSuite gave it.
    display_.first = 1920;
}

TEST_F(ItemCallContract, ManyThreadsAtOnce)
{
    constexpr int kThreads = 8;
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own items, while the display object and DisplayMetrics are
            // shared and only read during the run.
            ItemArrays items;
            // Threads spin here until all have been created, so that their calls overlap.
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 20000; ++i) {
                // The cast wraps modulo 256, and since 37 is odd, any 256 consecutive rounds visit
                // every index once. In thread 0, round 7 gives 259, which wraps to 3.
                const auto index = static_cast<uint8_t>(i * 37 + t);
                // Every thread scales differently, from 0.5 to 7.5, so a pair kept in shared
                // storage could surface as another thread's result.
                const float scale = 0.5f + static_cast<float>(t);
                const uint32_t a5 = static_cast<uint32_t>(i % 3);
                const Observation seen = Call(items, index, scale, a5);
                const bool ok = seen.pair[0] == scale * items.pairs[index][0] &&
                                seen.pair[1] == scale * items.pairs[index][1] &&
                                seen.esi == Address(items.records[index]) &&
                                seen.jnzTaken == (a5 != 0 ? 1u : 0u) &&
                                seen.first == display_.first;
                if (!ok) {
                    failures.fetch_add(1);
                }
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace aa
