// Material property blocks: what the fixed record buffer keeps and drops, the shared reference
// count, and the values written over a material's sheet before its pass is set up.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Shaders/ShaderTestSupport.h"

namespace
{
// Deleter for unique_ptr that gives back one reference with Release instead of calling delete. The
// block is reference counted, so a plain delete would free it under any other owner.
struct BlockReleaser
{
    void operator()(MaterialPropertyBlock* block) const { block->Release(); }
};
// Takes over the single reference a new block starts with, so wrapping the result of Create needs
// no AddRef.
typedef std::unique_ptr<MaterialPropertyBlock, BlockReleaser> BlockRef;

// Gives each record its own name, so a lookup in the sheet tells exactly which records were kept
// and which were dropped.
FastPropertyName Numbered(const char* prefix, int i)
{
    return FastPropertyName(Format("%s%d", prefix, i).c_str());
}

// Every element differs from its neighbours: Counting(2) runs from 2 to 17. Checking element 15
// alone therefore shows both that the right matrix arrived and that its value was copied to the
// end.
Matrix4x4f Counting(float start)
{
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m[i] = start + float(i);
    return m;
}

class MaterialPropertyBlockTest : public ShaderTest
{
protected:
    Material* NewMaterial(const char* text)
    {
        return Keep(Material::CreateWithString(text, 0));
    }
    // The colour the last pass set-up sent to the device.
    std::string LastColor() const
    {
        const std::vector<std::string>& calls = m_Device.GetCalls();
        // Walks from the newest call back, so colours sent by earlier passes do not matter.
        // Without any SetColor the result is empty, which no expected colour line equals.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        {
            if (it->rfind("SetColor ", 0) == 0)
                return *it;
        }
        return "";
    }
};

const char kColorShader[] = R"(Shader "Test/BlockColour" {
    Properties { _Color ("Color", Color) = (1, 1, 1, 1) }
    SubShader { Pass { Color [_Color] } } })";
}

TEST_F(MaterialPropertyBlockTest, TheBufferKeepsWholeRecordsUpTo192BytesAndDropsTheRest)
{
    struct Case
    {
        const char* what;
        int matrices, vectors, floats;
        size_t used;
        int keptMatrices, keptVectors, keptFloats;
    };
    // A record is an 8-byte header (name index and type) plus its value: 12 bytes for a float, 24
    // for a vector, 72 for a matrix. Three matrices would need 216 bytes, so the third is dropped
    // whole; the two kept use 144, and the 48 left hold four of the five floats. A record that
    // does not fit thus does not stop smaller ones after it.
    const Case cases[] = {
        {"seventeen floats", 0, 0, 17, 192, 0, 0, 16},
        {"nine vectors", 0, 9, 0, 192, 0, 8, 0},
        {"three matrices, then five floats", 3, 0, 5, 192, 2, 0, 4},
        {"one vector, then fifteen floats", 0, 1, 15, 24 + 14 * 12, 0, 1, 14},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BlockRef block(MaterialPropertyBlock::Create());
        for (int i = 0; i < c.matrices; ++i)
            block->AddMatrix(Numbered("_M", i), Counting(float(i)));
        for (int i = 0; i < c.vectors; ++i)
            block->AddVector(Numbered("_V", i), Vector4f(float(i), 1, 2, 3));
        for (int i = 0; i < c.floats; ++i)
            block->AddFloat(Numbered("_F", i), float(i) + 0.5f);
        EXPECT_EQ(block->GetUsedBytes(), c.used);

        // A new material for each case, because names such as _F0 repeat and would still be found
        // in a sheet used before.
        Material* material = NewMaterial(kColorShader);
        block->ApplyToSheet(*material);
        const Tintwork::PropertySheet& sheet = material->GetProperties();
        for (int i = 0; i < c.matrices; ++i)
        {
            const Matrix4x4f* m = sheet.FindMatrix(Numbered("_M", i));
            // The shader declares only _Color, so a numbered name can be in the sheet only if its
            // record was applied. The comparison checks both directions: kept records are found
            // and dropped ones are not.
            ASSERT_EQ(m != nullptr, i < c.keptMatrices) << i;
            if (m != nullptr)
            {
                EXPECT_EQ((*m)[15], float(i) + 15);
            }
        }
        for (int i = 0; i < c.vectors; ++i)
            EXPECT_EQ(sheet.FindVector(Numbered("_V", i)) != nullptr, i < c.keptVectors) << i;
        for (int i = 0; i < c.floats; ++i)
        {
            const float* f = sheet.FindFloat(Numbered("_F", i));
            ASSERT_EQ(f != nullptr, i < c.keptFloats) << i;
            if (f != nullptr)
            {
                EXPECT_EQ(*f, float(i) + 0.5f);
            }
        }
    }
}

TEST_F(MaterialPropertyBlockTest, RawRecordsAreAppendedOnlyWhenTheyFitAndAnUnknownTypeEndsTheWalk)
{
    BlockRef block(MaterialPropertyBlock::Create());
    const FastPropertyName first("_First"), last("_Last");
    block->AddFloat(first, 1);
    // Shaped like a float record, with a name index, a type and one value, but of type 7, which
    // the walk does not know.
    const int32_t unknown[3] = {FastPropertyName("_Odd").index, 7, 0};
    EXPECT_TRUE(block->AppendRaw(unknown, sizeof(unknown)));
    block->AddFloat(last, 2);
    uint8_t tooLarge[MaterialPropertyBlock::kBufferSize] = {};
    EXPECT_FALSE(block->AppendRaw(tooLarge, sizeof(tooLarge)));
    // Three records of 12 bytes. The refused append asked for a whole buffer's size with 36 bytes
    // already taken, and it must leave the used size as it was.
    EXPECT_EQ(block->GetUsedBytes(), 36u);

    Material* material = NewMaterial(kColorShader);
    block->ApplyToSheet(*material);
    EXPECT_NE(material->GetProperties().FindFloat(first), nullptr);
    // _Last is in the buffer but lies behind the unknown record, where the walk has already ended.
    EXPECT_EQ(material->GetProperties().FindFloat(last), nullptr);

    // A record cut short by the used size is not read past it.
    BlockRef cut(MaterialPropertyBlock::Create());
    // Only the 8-byte header of a matrix record: the 64 bytes of its value lie beyond the used
    // size, so nothing may be applied.
    const int32_t header[2] = {last.index, MaterialPropertyBlock::kMatrixRecord};
    EXPECT_TRUE(cut->AppendRaw(header, sizeof(header)));
    cut->ApplyToSheet(*material);
    EXPECT_EQ(material->GetProperties().FindMatrix(last), nullptr);
}

TEST_F(MaterialPropertyBlockTest, OwnersShareTheBlockAndTheLastReleaseFreesItFromAnyThread)
{
    MaterialPropertyBlock* block = MaterialPropertyBlock::Create();
    EXPECT_EQ(block->GetRefCount(), 1);
    EXPECT_EQ(block->GetUsedBytes(), 0u);
    constexpr int kThreads = 4, kRounds = 2000;
    // Takes 8000 references before any thread starts. Each round below adds one and releases two,
    // a net loss of one, so 4 x 2000 rounds bring the count from 8001 back to 1. It cannot reach
    // zero while the threads still use the block.
    for (int i = 0; i < kThreads * kRounds; ++i)
        block->AddRef();
    // Finalizer threads release while others take references.
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([block] {
            for (int i = 0; i < kRounds; ++i)
            {
                block->AddRef();
                block->Release();
                block->Release();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Read only after all threads are joined, when no other thread can change the count.
    EXPECT_EQ(block->GetRefCount(), 1);
    block->Release(); // frees it: the sanitizer build reports a leak or a double free otherwise
}

TEST_F(MaterialPropertyBlockTest, ValuesGoIntoTheMaterialsSheetForThePassAndStayForLaterDraws)
{
    Material* shared = NewMaterial(kColorShader);
    const FastPropertyName color("_Color");
    // Drops the built sheet, so ApplyToSheet has to build it before writing the block's value over
    // it; HasBuiltProperties confirms that below.
    shared->ClearProperties();

    // The first renderer holds a block making _Color red.
    BlockRef block(MaterialPropertyBlock::Create());
    block->AddVector(color, Vector4f(1, 0, 0, 1));
    block->ApplyToSheet(*shared);
    EXPECT_TRUE(shared->HasBuiltProperties());
    m_Device.InvalidateMaterialState();
    ASSERT_NE(shared->SetPass(0), nullptr);
    EXPECT_EQ(LastColor(), "SetColor 1 0 0 1");

    // The second renderer has no block and draws after it: the value is still in the sheet.
    m_Device.ClearCalls();
    ASSERT_NE(shared->SetPass(0), nullptr);
    EXPECT_EQ(LastColor(), "SetColor 1 0 0 1");
    // It was never saved: a rebuilt sheet has the saved colour again.
    shared->ClearProperties();
    ASSERT_NE(shared->SetPass(0), nullptr);
    EXPECT_EQ(LastColor(), "SetColor 1 1 1 1");

    // A cleared block applies nothing.
    block->Clear();
    EXPECT_EQ(block->GetUsedBytes(), 0u);
    // The sheet was rebuilt above with the saved white, so red could only come back from a record
    // that survived Clear.
    block->ApplyToSheet(*shared);
    ASSERT_NE(shared->SetPass(0), nullptr);
    EXPECT_EQ(LastColor(), "SetColor 1 1 1 1");
}
