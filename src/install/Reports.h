#pragma once

// What the layers below the engine report, as the front ends see it: the signature of a package or
// of an installed folder (SignatureReport, SignatureStatus), and the progress of an unpacking,
// which can also stop it (ExtractionProgress). Front ends take these types from here, never from
// zip/ or signature/ themselves.
#include "signature/SignatureReport.h"
#include "zip/ExtractionProgress.h"
