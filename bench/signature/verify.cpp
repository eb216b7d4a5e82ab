#include <cstdio>
#include <exception>

#include "signature/VerifySignature.h"

// Usage: signature_verify_bench FOLDER; prints the status and exits 0 when it is valid.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: signature_verify_bench FOLDER\n");
        return 2;
    }
    try {
        const plugwell::SignatureReport report = plugwell::verifySignature(argv[1]);
        std::printf("%s %s\n", plugwell::signatureStatusName(report.status).data(), report.reason.c_str());
        return report.status == plugwell::SignatureStatus::Valid ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "signature_verify_bench: %s\n", error.what());
        return 1;
    }
}
