// The program's operator new (src/memory/operator_new.cpp): large blocks on huge-page boundaries, and the
// failures every caller relies on (std::bad_alloc, after the new-handler had its chances). Builds with the
// address or thread sanitizer keep the sanitizer's operator new, and these tests are skipped there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnNew = false;
#else
constexpr bool kOwnNew = true;
#endif

TEST(OperatorNew, LargeBlocksStartOnHugePagesAndHoldTheirBytes) {
  if (!kOwnNew) GTEST_SKIP() << "the sanitizer's operator new";
  for (const size_t bytes : {size_t(1) << 21, (size_t(3) << 20) + 17, size_t(40) << 20}) {
    std::vector<unsigned char> v(bytes, 0xA5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % (uintptr_t(1) << 21), 0u) << bytes;
    EXPECT_EQ(v.front(), 0xA5);
    EXPECT_EQ(v.back(), 0xA5);
  }
  // Small blocks are ordinary ones, and a request for nothing still gets a block of its own.
  void* a = ::operator new(0);
  void* b = ::operator new(0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  ::operator delete(a);
  ::operator delete(b);
}

int handlerCalls = 0;
void giveUp() {
  ++handlerCalls;
  std::set_new_handler(nullptr);  // the next failure throws
}

TEST(OperatorNew, ImpossibleRequestsThrowAfterTheHandler) {
  if (!kOwnNew) GTEST_SKIP() << "the sanitizer's operator new";
  for (const size_t bytes : {SIZE_MAX / 2, SIZE_MAX - 4096}) {
    EXPECT_THROW((void)::operator new(bytes), std::bad_alloc) << bytes;
    handlerCalls = 0;
    std::set_new_handler(giveUp);
    EXPECT_THROW((void)::operator new(bytes), std::bad_alloc) << bytes;
    EXPECT_EQ(handlerCalls, 1) << bytes;
  }
}

}  // namespace
