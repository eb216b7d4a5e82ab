#pragma once

#include <cstdint>

#include "platform/Failure.h"

namespace plugwell {

// Watches an extraction from the thread that runs it: told after each entry, asked between
// entries and between the chunks of a long entry whether to stop.
class ExtractionProgress {
public:
    virtual ~ExtractionProgress() = default;
    // Bytes are the sizes the entries declare, uncompressed. A package that carries packages adds
    // theirs to the total when it reaches them, so the total may grow; the last call has
    // bytesDone == bytesTotal.
    virtual void entryDone(std::uint64_t bytesDone, std::uint64_t bytesTotal) = 0;
    // May be called from any thread's point of view at any time; true stops the extraction.
    virtual bool cancelled() const = 0;
};

// Raised where an extraction stops because its ExtractionProgress was cancelled.
inline Failure operationCancelled() {
    return Failure(Cause::Cancelled, "The operation was cancelled.");
}

}  // namespace plugwell
