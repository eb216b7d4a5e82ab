#pragma once

#include "install/InstallPlan.h"
#include "platform/TemporaryFolder.h"

namespace plugwell {

// Unpacks the packages `plan` was worked out from (read in place by the check) into `workspace`,
// moves the plan's sources there, and confirms that every file unpacked is the one the check read:
// the same package file, unchanged since, and the same files with the same sizes and, where the
// check took them, the same SHA-256. Every file's SHA-256 is recorded in the plan's digests. Throws a Failure
// with the cause NotFound when the package changed since, and what extraction raises.
void unpackPlan(InstallPlan& plan, const TemporaryFolder& workspace);

}  // namespace plugwell
