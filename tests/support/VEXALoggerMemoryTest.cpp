// The logger when memory runs out in a commit or a removal. This program replaces
// the global allocation functions, so it stands apart from the other logger tests.
#include "tests/support/LoggerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// When set, the next allocation on this thread fails.
thread_local bool failNextAllocation = false;

void* allocate(std::size_t size) {
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

// Every form that pairs with free(), so the sanitizers see one allocator throughout.
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

namespace {

class VEXALoggerMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { drainLog(); }
    void TearDown() override {
        failNextAllocation = false;
        drainLog();
    }
};

TEST_F(VEXALoggerMemoryTest, CommitThatCannotStoreKeepsTheTextPending) {
    {
        MTostream statement = VEXALogger::error();
        // Long enough to live on the heap, so the buffer already holds room for the
        // line feed and the store's entry is the first allocation of the commit.
        statement << "a line that does not fit in a short string";
        failNextAllocation = true;
        statement << std::endl << "lost";
        EXPECT_FALSE(failNextAllocation);
        EXPECT_TRUE(statement.bad());
    }
    EXPECT_FALSE(VEXALogger::hasMessages());

    VEXALogger::error() << "next" << std::endl;

    const std::vector<LogEntry> entries = drainLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "a line that does not fit in a short string\nnext\n");
}

TEST_F(VEXALoggerMemoryTest, RemovalThatCannotCopyLeavesTheEntryStored) {
    const std::string text = "an entry long enough to need its own memory\n";
    VEXALogger::info() << text << std::flush;

    failNextAllocation = true;
    EXPECT_THROW(VEXALogger::instance()->pop(), std::bad_alloc);

    const std::vector<LogEntry> entries = drainLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, text);
}

} // namespace
