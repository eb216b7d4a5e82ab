#include "signature/SignatureReport.h"

namespace plugwell {

std::string_view signatureStatusName(SignatureStatus status) {
    switch (status) {
        case SignatureStatus::Valid:
            return "valid";
        case SignatureStatus::Unsigned:
            return "unsigned";
        case SignatureStatus::Tampered:
            return "tampered";
        case SignatureStatus::Invalid:
            return "invalid";
        case SignatureStatus::Expired:
            return "expired";
    }
    return "invalid";
}

}  // namespace plugwell
