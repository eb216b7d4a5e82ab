#include <gtest/gtest.h>

#include <string>

#include "platform/Failure.h"
#include "platform/SharedModule.h"

namespace plugwell {
namespace {

// The signature module is built beside the test programs, as beside the real ones.
TEST(SharedModule, LoadsTheModuleBesideTheProgramAndFindsItsEntry) {
    const SharedModule module =
        SharedModule::besideProgram(PLUGWELL_SIGNATURE_MODULE, "The signature module");
    EXPECT_NE(module.symbol("plugwellSignatureModule"), nullptr);
}

TEST(SharedModule, MissingModuleOrSymbolIsAFailureThatSaysWhatCannotStart) {
    try {
        SharedModule::besideProgram("plugwell-no-such-module.so", "The test module");
        FAIL() << "a missing module loaded";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.cause(), Cause::Internal);
        EXPECT_EQ(failure.message(), "The test module cannot be started");
        EXPECT_NE(failure.details().find("plugwell-no-such-module.so"), std::string::npos)
            << failure.details();
    }
    const SharedModule module =
        SharedModule::besideProgram(PLUGWELL_SIGNATURE_MODULE, "The signature module");
    try {
        module.symbol("plugwellNoSuchEntry");
        FAIL() << "a missing symbol was found";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), "The signature module cannot be started");
    }
}

// Only the entry points leave the module: its own copies of our code cannot be bound to by name.
TEST(SharedModule, KeepsEverythingButItsEntriesToItself) {
    const SharedModule module =
        SharedModule::besideProgram(PLUGWELL_SIGNATURE_MODULE, "The signature module");
    EXPECT_THROW(module.symbol("_ZN8plugwell5PKZip6sha256ESt4spanIKhLm18446744073709551615EE"), Failure);
}

}  // namespace
}  // namespace plugwell
