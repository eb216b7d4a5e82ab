#pragma once

#include "install/InstallPlan.h"
#include "platform/TemporaryFolder.h"

namespace plugwell {

// Unpacks the packages `plan` was worked out from (read in place by the check) into `workspace`,
// unless the check's walk unpacked them already, moves the plan's sources there, and confirms that
// every file unpacked is the one the check read: the same package file, unchanged since, and the
// same files with the same sizes and, where the check hashed them (a signed package), the same
// SHA-256, recorded in the plan's digests. Throws a Failure with the cause NotFound when the
// package changed since, and what extraction raises.
void unpackPlan(InstallPlan& plan, const TemporaryFolder& workspace);

}  // namespace plugwell
