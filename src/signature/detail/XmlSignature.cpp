#include "signature/detail/XmlSignature.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <libxml/parser.h>
#include <xmlsec/crypto.h>
#include <xmlsec/membuf.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/xmltree.h>

#include "signature/PackageFolder.h"
#include "signature/detail/Certificate.h"
#include "signature/detail/CertificateChain.h"
#include "signature/detail/DsigNodes.h"
#include "signature/detail/Encodings.h"
#include "signature/detail/SecurityLibraries.h"
#include "signature/detail/Timestamp.h"

namespace plugwell::signature {
namespace {

constexpr const char* kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
// Written by old versions of the vendor's signing tool; it can only mean RSA-SHA1.
constexpr const char* kOldRsaSha1 = "http://www.w3.org/TR/xmldsig-core#rsa-sha1";
// Real chains hold a handful; the bound keeps a crafted KeyInfo from costing much.
constexpr std::size_t kMostCertificates = 16;

const EVP_MD* digestFor(const std::string& uri) {
    static const std::map<std::string, const EVP_MD* (*)()> known = {
        {"http://www.w3.org/2000/09/xmldsig#sha1", EVP_sha1},
        {"http://www.w3.org/2001/04/xmldsig-more#sha224", EVP_sha224},
        {"http://www.w3.org/2001/04/xmlenc#sha256", EVP_sha256},
        {"http://www.w3.org/2001/04/xmldsig-more#sha384", EVP_sha384},
        {"http://www.w3.org/2001/04/xmlenc#sha512", EVP_sha512},
    };
    const auto it = known.find(uri);
    return it == known.end() ? nullptr : it->second();
}

void enableTransforms(xmlSecDSigCtx& context) {
    // Only what a package signature uses: no XSLT, no XPath, no URIs other than "#id".
    const xmlSecTransformId canonical[] = {xmlSecTransformInclC14NId, xmlSecTransformInclC14NWithCommentsId,
                                           xmlSecTransformExclC14NId, xmlSecTransformExclC14NWithCommentsId};
    const xmlSecTransformId digests[] = {xmlSecTransformSha1Id, xmlSecTransformSha224Id,
                                         xmlSecTransformSha256Id, xmlSecTransformSha384Id,
                                         xmlSecTransformSha512Id};
    const xmlSecTransformId methods[] = {xmlSecTransformRsaSha1Id,     xmlSecTransformRsaSha224Id,
                                         xmlSecTransformRsaSha256Id,   xmlSecTransformRsaSha384Id,
                                         xmlSecTransformRsaSha512Id,   xmlSecTransformEcdsaSha256Id,
                                         xmlSecTransformEcdsaSha384Id, xmlSecTransformEcdsaSha512Id};
    for (xmlSecTransformId id : canonical) {
        xmlSecDSigCtxEnableSignatureTransform(&context, id);
        xmlSecDSigCtxEnableReferenceTransform(&context, id);
    }
    xmlSecDSigCtxEnableReferenceTransform(&context, xmlSecTransformEnvelopedId);
    for (xmlSecTransformId id : digests)
        xmlSecDSigCtxEnableReferenceTransform(&context, id);
    for (xmlSecTransformId id : methods)
        xmlSecDSigCtxEnableSignatureTransform(&context, id);
    context.enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
}

// The signature value over SignedInfo, checked by xmlsec with the key of the embedded
// certificate: why it does not verify, empty when it does.
std::string signatureValueFault(xmlNodePtr signatureNode, xmlNodePtr methodNode, EVP_PKEY* publicKey,
                                const std::vector<unsigned char>& signatureValue) {
    constexpr const char* kMismatch = "the signature value does not match what it signs";
    const bool oldUri = attribute(methodNode, "Algorithm") == kOldRsaSha1;
    // xmlsec knows only the standard URI; the bytes signed keep the old one, restored below.
    if (oldUri)
        xmlSetProp(methodNode, xmlChars("Algorithm"), xmlChars(kRsaSha1));

    DsigCtx context(xmlSecDSigCtxCreate(nullptr));
    if (!context)
        return "the signature cannot be checked (out of memory)";
    EVP_PKEY_up_ref(publicKey);
    xmlSecKeyDataPtr data = xmlSecOpenSSLEvpKeyAdopt(publicKey);
    if (!data) {
        EVP_PKEY_free(publicKey);
        return "the certificate's key is of a kind that cannot check signatures";
    }
    context->signKey = xmlSecKeyCreate();
    if (!context->signKey || xmlSecKeySetValue(context->signKey, data) < 0) {
        xmlSecKeyDataDestroy(data);
        return "the signature cannot be checked (out of memory)";
    }
    context->flags = XMLSEC_DSIG_FLAGS_IGNORE_MANIFESTS;
    if (oldUri)
        context->flags |= XMLSEC_DSIG_FLAGS_STORE_SIGNATURE | XMLSEC_DSIG_FLAGS_STORE_SIGNEDINFO_REFERENCES;
    enableTransforms(*context);

    if (xmlSecDSigCtxVerify(context.get(), signatureNode) < 0)
        return "the signature uses a method or form that cannot be checked";
    if (!oldUri)
        return context->status == xmlSecDSigStatusSucceeded ? "" : kMismatch;
    const xmlSecSize count = xmlSecPtrListGetSize(&context->signedInfoReferences);
    for (xmlSecSize i = 0; i < count; ++i) {
        auto* reference =
            static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(&context->signedInfoReferences, i));
        if (!reference || reference->status != xmlSecDSigStatusSucceeded)
            return kMismatch;
    }
    xmlSecBufferPtr signedBytes =
        context->preSignMemBufMethod ? xmlSecTransformMemBufGetBuffer(context->preSignMemBufMethod) : nullptr;
    if (count == 0 || !signedBytes)
        return kMismatch;
    std::string canonical(reinterpret_cast<const char*>(xmlSecBufferGetData(signedBytes)),
                          xmlSecBufferGetSize(signedBytes));
    const std::string standard = std::string("Algorithm=\"") + kRsaSha1 + "\"";
    const std::size_t at = canonical.find(standard);
    if (at == std::string::npos)
        return kMismatch;
    canonical.replace(at, standard.size(), std::string("Algorithm=\"") + kOldRsaSha1 + "\"");

    MdCtx verify(EVP_MD_CTX_new());
    if (!verify || EVP_PKEY_get_base_id(publicKey) != EVP_PKEY_RSA ||
        EVP_DigestVerifyInit(verify.get(), nullptr, EVP_sha1(), nullptr, publicKey) != 1 ||
        EVP_DigestVerify(verify.get(), signatureValue.data(), signatureValue.size(),
                         reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size()) != 1)
        return kMismatch;
    return {};
}

// The manifest references in order, up to the first that cannot be checked at all; `unusable`
// then says why.
void readReferences(const std::vector<xmlNodePtr>& manifests, std::vector<Covered>& references,
                    std::string& unusable) {
    for (xmlNodePtr manifest : manifests) {
        for (xmlNodePtr reference : dsigChildren(manifest, "Reference")) {
            if (!unusable.empty())
                break;
            const std::string uri = attribute(reference, "URI");
            const ReferencePath path = referencePath(uri);
            if (!path.error.empty()) {
                unusable = path.error;
                break;
            }
            if (dsigChild(reference, "Transforms")) {
                unusable = "the reference \"" + uri + "\" asks for transforms a file does not take";
                break;
            }
            const EVP_MD* md = digestFor(attribute(dsigChild(reference, "DigestMethod"), "Algorithm"));
            if (!md) {
                unusable = "the reference \"" + uri + "\" uses an unknown digest method";
                break;
            }
            xmlNodePtr digestNode = dsigChild(reference, "DigestValue");
            std::optional<std::vector<unsigned char>> expected =
                decodeBase64(digestNode ? content(digestNode) : std::string());
            if (!expected) {
                unusable = "the digest of \"" + uri + "\" cannot be read";
                break;
            }
            references.push_back(Covered{uri, path.path, md, std::move(*expected)});
        }
    }
}

}  // namespace

void examine(const std::string& xml, PreparedSignature& prepared) {
    SignatureReport& report = prepared.report;
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    Doc doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, options));
    if (!doc)
        return prepared.decide("the signature file is not well-formed XML");
    bool oldTool = false;
    eachElement(xmlDocGetRootElement(doc.get()), [&](xmlNodePtr node) {
        if (isDsig(node, "SignatureMethod") && attribute(node, "Algorithm") == kOldRsaSha1)
            oldTool = true;
    });
    // The old tool signed its XML before indenting it: read it without the white space it added.
    if (oldTool)
        doc.reset(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                options | XML_PARSE_NOBLANKS));
    if (!doc)
        return prepared.decide("the signature file is not well-formed XML");
    // A signature file never needs a document type; refusing one rules out every entity trick.
    if (doc->intSubset || doc->extSubset)
        return prepared.decide("the signature file declares a document type");

    std::vector<xmlNodePtr> signatures;
    std::map<std::string, xmlNodePtr> ids;
    bool duplicateId = false;
    eachElement(xmlDocGetRootElement(doc.get()), [&](xmlNodePtr node) {
        if (isDsig(node, "Signature"))
            signatures.push_back(node);
        if (hasAttribute(node, "Id") && !ids.emplace(attribute(node, "Id"), node).second)
            duplicateId = true;
    });
    if (signatures.empty())
        return prepared.decide("the signature file holds no signature");
    if (signatures.size() > 1)
        return prepared.decide("the signature file holds more than one signature");
    if (duplicateId)
        return prepared.decide("the signature file gives two parts the same Id");
    xmlNodePtr signatureNode = signatures.front();
    xmlNodePtr signedInfo = dsigChild(signatureNode, "SignedInfo");
    xmlNodePtr methodNode = dsigChild(signedInfo, "SignatureMethod");
    xmlNodePtr valueNode = dsigChild(signatureNode, "SignatureValue");
    if (!signedInfo || !methodNode || !valueNode)
        return prepared.decide("the signature is incomplete");

    // The first certificate of KeyInfo signed; the others may be the chain that issued it.
    xmlNodePtr keyInfo = dsigChild(signatureNode, "KeyInfo");
    if (!dsigChild(dsigChild(keyInfo, "X509Data"), "X509Certificate"))
        return prepared.decide("the signature carries no certificate");
    std::vector<std::shared_ptr<const CertificateFacts>> carried;
    for (xmlNodePtr data : dsigChildren(keyInfo, "X509Data")) {
        for (xmlNodePtr certNode : dsigChildren(data, "X509Certificate")) {
            if (carried.size() == kMostCertificates)
                return prepared.decide("the signature carries more certificates than a chain needs");
            const std::optional<std::vector<unsigned char>> der = decodeBase64(content(certNode));
            carried.push_back(der ? certificateFacts(*der) : nullptr);
        }
    }
    const std::shared_ptr<const CertificateFacts>& cert = carried.front();
    if (!cert || !cert->publicKey || !cert->notBeforeTime || !cert->notAfterTime)
        return prepared.decide("the certificate cannot be read");
    // Nothing the certificate says counts before its own signature is verified: KeyInfo lies
    // outside what the signature covers, so its dates and names could have been changed.
    if (std::string fault = certificateChainFault(carried); !fault.empty())
        return prepared.decide(std::move(fault));
    report.signer = cert->signer;
    report.issuer = cert->issuer;
    report.selfSigned = cert->selfSigned;
    report.notBefore = cert->notBefore;
    report.notAfter = cert->notAfter;
    report.keyDigest = cert->keyDigest;
    EVP_PKEY* const publicKey = cert->publicKey.get();
    prepared.notBefore = *cert->notBeforeTime;
    prepared.notAfter = *cert->notAfterTime;

    const std::optional<std::vector<unsigned char>> signatureValue = decodeBase64(content(valueNode));
    if (!signatureValue)
        return prepared.decide("the signature value cannot be read");

    // The lists of files the signed part covers, found before xmlsec touches the document.
    std::vector<xmlNodePtr> manifests;
    for (xmlNodePtr reference : dsigChildren(signedInfo, "Reference")) {
        const std::string uri = attribute(reference, "URI");
        if (uri.size() < 2 || uri.front() != '#')
            continue;
        const auto it = ids.find(uri.substr(1));
        if (it != ids.end() && isDsig(it->second, "Manifest"))
            manifests.push_back(it->second);
    }
    if (manifests.empty())
        return prepared.decide("the signature covers no list of files");

    if (std::string fault = signatureValueFault(signatureNode, methodNode, publicKey, *signatureValue);
        !fault.empty())
        return prepared.decide(std::move(fault));

    // The files the references name are later hashed on both cores and the results read in order,
    // so the first reason given is the one a walk in order would give.
    readReferences(manifests, prepared.references, prepared.unusable);
    prepared.stamp = verifyTimestamp(signatureNode, valueNode, *signatureValue);
}

}  // namespace plugwell::signature
