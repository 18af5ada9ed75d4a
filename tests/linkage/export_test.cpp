// SPDX-License-Identifier: MIT
// export_test.cpp: the shared library built from the unit's objects exports
// none of the library-internal names, yet works from inside.

#include <gtest/gtest.h>

#include <dlfcn.h> // dlopen, dlsym, dlclose

#include <array>

namespace {

// Each test gets a fixture of its own, so the library is opened and closed around every test.
class SharedLibrary : public testing::Test {
  protected:
    void SetUp() override
    {
        // RTLD_NOW makes an unresolved function fail here, not at its first call.
        handle = dlopen(INDIRECT_PROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void TearDown() override
    {
        // TearDown runs even when the assertion in SetUp fails, so handle may be null.
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    void *handle = nullptr;
};

TEST_F(SharedLibrary, ExportsNoIndirectName)
{
    for (const char *name :
         {"__indirect_glLoadTransposeMatrixfARB", "__indirect_glLoadTransposeMatrixdARB",
          "__indirect_glMultTransposeMatrixfARB", "__indirect_glMultTransposeMatrixdARB",
          "__indirect_glLoadMatrixf", "__indirect_glLoadMatrixd", "__indirect_glMultMatrixf",
          "__indirect_glMultMatrixd"}) {
        // dlsym sees only dynamic symbols, so a hidden function gives null though the library
        // contains it.
        EXPECT_EQ(dlsym(handle, name), nullptr) << name << " is exported";
    }
}

TEST_F(SharedLibrary, ReachesAnEntryPointFromInside)
{
    using Probe = void (*)(const double *, double *);
    // The probe has C linkage, so its plain name finds it; Probe must match its signature.
    auto probe = reinterpret_cast<Probe>(dlsym(handle, "indirect_probe_load_transpose"));
    ASSERT_NE(probe, nullptr) << dlerror();
    const std::array<double, 16> row_major = {1, 0, 0, 7, 0, 1, 0, 8, 0, 0, 1, 9, 0, 0, 0, 1};
    std::array<double, 16> current{};
    probe(row_major.data(), current.data());
    // Offsets 7, 8, 9 move from 3, 7, 11 to 12, 13, 14.
    EXPECT_EQ(current, (std::array<double, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1}));
}

} // namespace
