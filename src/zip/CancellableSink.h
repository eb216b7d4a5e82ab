#pragma once

#include <span>

#include "zip/ByteStream.h"
#include "zip/ExtractionProgress.h"

namespace plugwell::PKZip {

// Hands data on, asking before each chunk whether the walk was cancelled.
class CancellableSink : public ByteSink {
public:
    CancellableSink(ByteSink& sink, const ExtractionProgress& progress)
        : m_sink(sink), m_progress(progress) {}
    void write(std::span<const std::uint8_t> data) override {
        if (m_progress.cancelled()) {
            throw operationCancelled();
        }
        m_sink.write(data);
    }

private:
    ByteSink& m_sink;
    const ExtractionProgress& m_progress;
};

}  // namespace plugwell::PKZip
