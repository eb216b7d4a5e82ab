#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

#include "platform/Failure.h"
#include "platform/SystemError.h"

namespace plugwell {
namespace {

struct ErrnoCase {
    int error;
    Cause cause;
};

class CauseOfErrno : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(CauseOfErrno, NamesWhatTheUserCanDoSomethingAbout) {
    EXPECT_EQ(causeOfErrno(GetParam().error), GetParam().cause) << GetParam().error;
}

INSTANTIATE_TEST_SUITE_P(
    Failure, CauseOfErrno,
    ::testing::Values(ErrnoCase{ENOSPC, Cause::NoSpace}, ErrnoCase{EDQUOT, Cause::NoSpace},
                      ErrnoCase{EACCES, Cause::PermissionDenied}, ErrnoCase{EPERM, Cause::PermissionDenied},
                      ErrnoCase{EROFS, Cause::PermissionDenied}, ErrnoCase{ENOENT, Cause::NotFound},
                      ErrnoCase{ENOTDIR, Cause::NotFound}, ErrnoCase{EIO, Cause::FileSystem},
                      ErrnoCase{ELOOP, Cause::FileSystem}));

TEST(Failure, SystemErrorsKeepTheirTextApartFromTheWordsThatNameTheItem) {
    try {
        throwSystemError("cannot open the archive", std::filesystem::path("/x/Tone.zxp"), ENOSPC);
        FAIL() << "nothing thrown";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.cause(), Cause::NoSpace);
        EXPECT_EQ(failure.details(), std::generic_category().message(ENOSPC));
        EXPECT_NE(failure.message().find("\"/x/Tone.zxp\""), std::string::npos) << failure.message();
    }
}

TEST(Failure, AnyExceptionBecomesAFailureAndAFaultOfOursIsNeverAVerdict) {
    const Failure typed(Cause::OutsideConfinement, "leaves its folder", "details");
    EXPECT_EQ(failureOf(typed).cause(), Cause::OutsideConfinement);
    EXPECT_EQ(failureOf(typed).details(), "details");

    const std::filesystem::filesystem_error full("cannot create", std::filesystem::path("/x"),
                                                 std::error_code(ENOSPC, std::generic_category()));
    EXPECT_EQ(failureOf(full).cause(), Cause::NoSpace);

    const std::logic_error bug("index out of range");
    const Failure internal = failureOf(bug);
    EXPECT_EQ(internal.cause(), Cause::Internal);
    EXPECT_EQ(internal.details(), "index out of range");
}

TEST(Failure, EveryCauseHasItsOwnStableName) {
    constexpr Cause kAll[] = {
        Cause::DamagedArchive,   Cause::NotAnExtension,     Cause::BadPackage, Cause::OutsideConfinement,
        Cause::NothingToInstall, Cause::NoExtensionsFolder, Cause::NotFound,   Cause::NoSpace,
        Cause::PermissionDenied, Cause::CommandFailed,      Cause::Unverified, Cause::Refused,
        Cause::Declined,         Cause::Cancelled,          Cause::FileSystem, Cause::Internal};
    std::set<std::string_view> names;
    for (const Cause cause : kAll) {
        EXPECT_TRUE(names.insert(causeName(cause)).second) << causeName(cause);
    }
    EXPECT_EQ(causeName(Cause::DamagedArchive), "damaged-archive");
}

}  // namespace
}  // namespace plugwell
