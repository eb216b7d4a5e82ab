#include "signature/detail/CertificateChain.h"

#include <algorithm>

#include <openssl/err.h>

#include "signature/detail/TrustStore.h"

namespace plugwell::signature {
namespace {

bool namesAsIssuer(X509* certificate, X509* candidate) {
    return X509_NAME_cmp(X509_get_subject_name(candidate), X509_get_issuer_name(certificate)) == 0;
}

// The carried certificate under the name of `certificate`'s issuer whose key verifies its
// signature; `named` tells whether any carried certificate bears that name.
const CertificateFacts* carriedIssuer(const CertificateFacts& certificate,
                                      const std::vector<std::shared_ptr<const CertificateFacts>>& carried,
                                      const std::vector<const CertificateFacts*>& below, bool& named) {
    for (const std::shared_ptr<const CertificateFacts>& candidate : carried) {
        // A certificate already on the chain cannot issue one above it: chains never loop.
        if (!candidate || std::find(below.begin(), below.end(), candidate.get()) != below.end() ||
            !namesAsIssuer(certificate.certificate.get(), candidate->certificate.get()))
            continue;
        named = true;
        if (candidate->publicKey &&
            X509_verify(certificate.certificate.get(), candidate->publicKey.get()) == 1)
            return candidate.get();
    }
    return nullptr;
}

}  // namespace

std::string certificateChainFault(const std::vector<std::shared_ptr<const CertificateFacts>>& carried) {
    std::vector<const CertificateFacts*> chain{carried.front().get()};
    std::string fault;
    while (fault.empty()) {
        const CertificateFacts& current = *chain.back();
        if (current.signedByItself)
            break;
        X509* certificate = current.certificate.get();
        bool named = namesAsIssuer(certificate, certificate);
        if (const CertificateFacts* issuer = carriedIssuer(current, carried, chain, named)) {
            chain.push_back(issuer);
            continue;
        }
        if (!named) {
            const SystemIssuer system = systemIssuerOf(certificate);
            if (system == SystemIssuer::Signed)
                break;
            named = system == SystemIssuer::NotSigned;
        }
        fault = chain.size() == 1
                    ? "the certificate's own signature"
                    : "the own signature of \"" + current.signer + "\", up the certificate's chain,";
        fault += named ? " does not verify" : " cannot be checked: its issuer's certificate is not carried";
    }
    ERR_clear_error();
    return fault;
}

}  // namespace plugwell::signature
