/*
 * Checks cv::StaticPtr's lifecycle: Get creates the object on first use and hands eight racing
 * threads the same one, a second Create keeps it, and after Destroy, Get returns null instead of
 * recreating it. test::AssertionRecorder collects failed assertion expressions, so each misuse is
 * expected to report exactly one, filed under the StaticPtr source.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Containers/StaticPtr.h"
#include "Core/Debug/LoggerFixtures.h"

namespace
{
TEST(StaticPtr, CreatesOnFirstUseOnceAndReportsUseOutsideItsLife)
{
    test::AssertionRecorder recorder;
    cv::StaticPtr<std::string> holder;
    EXPECT_FALSE(holder.IsInitialized());

    // Many threads asking at once get the same object.
    std::vector<std::string*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = holder.Get(); });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_NE(seen[0], nullptr);
    for (std::string* object : seen)
        EXPECT_EQ(object, seen[0]);
    // Creation through Get races without reporting anything.
    EXPECT_TRUE(recorder.Taken().empty());

    EXPECT_EQ(holder.Create(), seen[0]);  // a second creation keeps the first object
    EXPECT_EQ(recorder.Taken(), std::vector<std::string>{"!IsInitialized()"});

    holder.Destroy();
    EXPECT_FALSE(holder.IsInitialized());
    EXPECT_TRUE(holder.IsGone());
    EXPECT_EQ(holder.Get(), nullptr);  // not silently created again after its end
    EXPECT_EQ(recorder.Taken(), std::vector<std::string>{"IsInitialized()"});
    ASSERT_FALSE(test::AssertionRecorder::Files().empty());
    EXPECT_EQ(test::AssertionRecorder::Files().back(), "EngineCode/Core/Containers/StaticPtr");
}
}  // namespace
