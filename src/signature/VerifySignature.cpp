#include "signature/VerifySignature.h"

#include <algorithm>
#include <ctime>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/io.h>
#include <xmlsec/membuf.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include "platform/BothCores.h"
#include "signature/PackageFolder.h"
#include "zip/CentralDirectory.h"

namespace fs = std::filesystem;

namespace plugwell {
namespace {

using signature::PackageFolder;

constexpr const char* kDsigNs = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
// Written by old versions of the vendor's signing tool; it can only mean RSA-SHA1.
constexpr const char* kOldRsaSha1 = "http://www.w3.org/TR/xmldsig-core#rsa-sha1";

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Doc = std::unique_ptr<xmlDoc, Deleter<xmlDoc, xmlFreeDoc>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using DsigCtx = std::unique_ptr<xmlSecDSigCtx, Deleter<xmlSecDSigCtx, xmlSecDSigCtxDestroy>>;
using TsResp = std::unique_ptr<TS_RESP, Deleter<TS_RESP, TS_RESP_free>>;
using Pkcs7 = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;
using TstInfo = std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO, TS_TST_INFO_free>>;
using VerifyCtx = std::unique_ptr<TS_VERIFY_CTX, Deleter<TS_VERIFY_CTX, TS_VERIFY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

struct Unverifiable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void silentXmlError(void*, const char*, ...) {}

// Process-wide start of libxml2, xmlsec and OpenSSL, once, before any thread touches them; only
// needed when there is a signature to check.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // libxml2 keeps the error handler per thread: the default for threads started later too.
        xmlThrDefSetGenericErrorFunc(nullptr, silentXmlError);
        xmlSetGenericErrorFunc(nullptr, silentXmlError);
        xmlSecErrorsDefaultCallbackEnableOutput(0);
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 ||
            xmlSecCryptoInit() < 0)
            throw std::runtime_error("The XML security library cannot be started.");
        // No URI is ever opened by the library: references to files are checked by us.
        xmlSecIOCleanupCallbacks();
    });
    thread_local bool silenced = false;
    if (!silenced) {
        xmlSetGenericErrorFunc(nullptr, silentXmlError);
        silenced = true;
    }
}

std::string text(const xmlChar* value) {
    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
}

const xmlChar* x(const char* value) {
    return reinterpret_cast<const xmlChar*>(value);
}

std::string attribute(xmlNodePtr node, const char* name) {
    xmlChar* value = xmlGetProp(node, x(name));
    std::string result = text(value);
    xmlFree(value);
    return result;
}

bool hasAttribute(xmlNodePtr node, const char* name) {
    return xmlHasProp(node, x(name)) != nullptr;
}

std::string content(xmlNodePtr node) {
    xmlChar* value = xmlNodeGetContent(node);
    std::string result = text(value);
    xmlFree(value);
    return result;
}

bool isDsig(xmlNodePtr node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && node->ns && text(node->ns->href) == kDsigNs &&
           text(node->name) == name;
}

xmlNodePtr dsigChild(xmlNodePtr parent, const char* name) {
    for (xmlNodePtr child = parent ? parent->children : nullptr; child; child = child->next)
        if (isDsig(child, name))
            return child;
    return nullptr;
}

std::vector<xmlNodePtr> dsigChildren(xmlNodePtr parent, const char* name) {
    std::vector<xmlNodePtr> found;
    for (xmlNodePtr child = parent ? parent->children : nullptr; child; child = child->next)
        if (isDsig(child, name))
            found.push_back(child);
    return found;
}

template <typename Visit>
void eachElement(xmlNodePtr node, Visit&& visit) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        visit(node);
        eachElement(node->children, visit);
    }
}

std::vector<unsigned char> base64(std::string_view encoded) {
    std::string compact;
    for (char c : encoded)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            compact += c;
    if (compact.empty() || compact.size() % 4 != 0)
        throw Unverifiable("bad base64");
    std::vector<unsigned char> out(compact.size() / 4 * 3);
    const int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                                       static_cast<int>(compact.size()));
    if (length < 0)
        throw Unverifiable("bad base64");
    std::size_t padding = 0;
    while (padding < 2 && compact[compact.size() - 1 - padding] == '=')
        ++padding;
    out.resize(static_cast<std::size_t>(length) - padding);
    return out;
}

std::string base64Line(const std::vector<unsigned char>& data) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                       static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::optional<std::time_t> seconds(const ASN1_TIME* time) {
    std::tm parts{};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return std::nullopt;
    return timegm(&parts);
}

std::string isoTime(const ASN1_TIME* time) {
    std::tm parts{};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

// The common name when there is one, the whole name otherwise; control characters become '?'.
std::string nameText(const X509_NAME* name) {
    std::string result;
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index >= 0) {
        unsigned char* utf8 = nullptr;
        const int length =
            ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
        if (length >= 0)
            result.assign(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
        OPENSSL_free(utf8);
    }
    if (result.empty()) {
        std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> bio(BIO_new(BIO_s_mem()));
        X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio.get(), &data);
        result.assign(data, static_cast<std::size_t>(length));
    }
    for (char& c : result)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return result;
}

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

std::vector<unsigned char> hash(const EVP_MD* md, std::string_view data) {
    std::vector<unsigned char> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr);
    out.resize(length);
    return out;
}

// What the signature check needs of a certificate. Reading one (the key above all) is costly with
// OpenSSL 3, and the extensions of one publisher carry the same certificate: read once per run.
struct CertificateFacts {
    std::string signer;
    std::string issuer;
    bool selfSigned = false;
    std::string notBefore;
    std::string notAfter;
    std::optional<std::time_t> notBeforeTime;
    std::optional<std::time_t> notAfterTime;
    Key publicKey;
};

// Null when the bytes are no certificate.
std::shared_ptr<const CertificateFacts> certificateFacts(const std::vector<unsigned char>& der) {
    static std::mutex mutex;
    // Keyed by the bytes as text: GCC 12 warns falsely on ordering byte vectors.
    static std::map<std::string, std::shared_ptr<const CertificateFacts>> known;
    const std::string key(der.begin(), der.end());
    {
        const std::lock_guard lock(mutex);
        if (const auto it = known.find(key); it != known.end())
            return it->second;
    }
    const unsigned char* cursor = der.data();
    Cert cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (cursor != der.data() + der.size())
        cert.reset();
    std::shared_ptr<CertificateFacts> facts;
    if (cert) {
        facts = std::make_shared<CertificateFacts>();
        facts->signer = nameText(X509_get_subject_name(cert.get()));
        facts->issuer = nameText(X509_get_issuer_name(cert.get()));
        facts->selfSigned = X509_self_signed(cert.get(), 1) == 1;
        facts->notBefore = isoTime(X509_get0_notBefore(cert.get()));
        facts->notAfter = isoTime(X509_get0_notAfter(cert.get()));
        facts->notBeforeTime = seconds(X509_get0_notBefore(cert.get()));
        facts->notAfterTime = seconds(X509_get0_notAfter(cert.get()));
        facts->publicKey.reset(X509_get_pubkey(cert.get()));
    }
    const std::lock_guard lock(mutex);
    // A bound on what a folder of crafted certificates could make us keep.
    if (known.size() >= 256)
        known.clear();
    known.emplace(key, facts);
    return facts;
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

// The signature value over SignedInfo, checked by xmlsec with the key of the embedded certificate.
void verifyXmlSignature(xmlNodePtr signatureNode, xmlNodePtr methodNode, EVP_PKEY* publicKey,
                        const std::vector<unsigned char>& signatureValue) {
    const bool oldUri = attribute(methodNode, "Algorithm") == kOldRsaSha1;
    // xmlsec knows only the standard URI; the bytes signed keep the old one, restored below.
    if (oldUri)
        xmlSetProp(methodNode, x("Algorithm"), x(kRsaSha1));

    DsigCtx context(xmlSecDSigCtxCreate(nullptr));
    if (!context)
        throw Unverifiable("the signature cannot be checked (out of memory)");
    EVP_PKEY_up_ref(publicKey);
    xmlSecKeyDataPtr data = xmlSecOpenSSLEvpKeyAdopt(publicKey);
    if (!data) {
        EVP_PKEY_free(publicKey);
        throw Unverifiable("the certificate's key is of a kind that cannot check signatures");
    }
    context->signKey = xmlSecKeyCreate();
    if (!context->signKey || xmlSecKeySetValue(context->signKey, data) < 0) {
        xmlSecKeyDataDestroy(data);
        throw Unverifiable("the signature cannot be checked (out of memory)");
    }
    context->flags = XMLSEC_DSIG_FLAGS_IGNORE_MANIFESTS;
    if (oldUri)
        context->flags |= XMLSEC_DSIG_FLAGS_STORE_SIGNATURE | XMLSEC_DSIG_FLAGS_STORE_SIGNEDINFO_REFERENCES;
    enableTransforms(*context);

    if (xmlSecDSigCtxVerify(context.get(), signatureNode) < 0)
        throw Unverifiable("the signature uses a method or form that cannot be checked");
    if (!oldUri) {
        if (context->status != xmlSecDSigStatusSucceeded)
            throw Unverifiable("the signature value does not match what it signs");
        return;
    }
    const xmlSecSize count = xmlSecPtrListGetSize(&context->signedInfoReferences);
    for (xmlSecSize i = 0; i < count; ++i) {
        auto* reference =
            static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(&context->signedInfoReferences, i));
        if (!reference || reference->status != xmlSecDSigStatusSucceeded)
            throw Unverifiable("the signature value does not match what it signs");
    }
    xmlSecBufferPtr signedBytes =
        context->preSignMemBufMethod ? xmlSecTransformMemBufGetBuffer(context->preSignMemBufMethod) : nullptr;
    if (count == 0 || !signedBytes)
        throw Unverifiable("the signature value does not match what it signs");
    std::string canonical(reinterpret_cast<const char*>(xmlSecBufferGetData(signedBytes)),
                          xmlSecBufferGetSize(signedBytes));
    const std::string standard = std::string("Algorithm=\"") + kRsaSha1 + "\"";
    const std::size_t at = canonical.find(standard);
    if (at == std::string::npos)
        throw Unverifiable("the signature value does not match what it signs");
    canonical.replace(at, standard.size(), std::string("Algorithm=\"") + kOldRsaSha1 + "\"");

    MdCtx verify(EVP_MD_CTX_new());
    if (!verify || EVP_PKEY_get_base_id(publicKey) != EVP_PKEY_RSA ||
        EVP_DigestVerifyInit(verify.get(), nullptr, EVP_sha1(), nullptr, publicKey) != 1 ||
        EVP_DigestVerify(verify.get(), signatureValue.data(), signatureValue.size(),
                         reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size()) != 1)
        throw Unverifiable("the signature value does not match what it signs");
}

struct Timestamp {
    bool present = false;
    std::string time;
    std::optional<std::time_t> when;
};

std::string escapeText(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                out += "&#xD;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string escapeAttribute(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\t':
                out += "&#x9;";
                break;
            case '\n':
                out += "&#xA;";
                break;
            case '\r':
                out += "&#xD;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// What a timestamp over SignatureValue may have been taken of: the canonical element as it
// stands, the same with the value on one line (the vendor's tool stamps it before wrapping the
// lines), and the bare signature bytes.
std::vector<std::string> stampedForms(xmlNodePtr valueNode,
                                      const std::vector<unsigned char>& signatureValue) {
    const std::string prefix =
        valueNode->ns && valueNode->ns->prefix ? text(valueNode->ns->prefix) + ":" : "";
    const std::string nsName = prefix.empty() ? "xmlns" : "xmlns:" + prefix.substr(0, prefix.size() - 1);
    std::string open = "<" + prefix + "SignatureValue " + nsName + "=\"" + kDsigNs + "\"";
    std::map<std::string, std::string> attributes;
    for (xmlAttrPtr a = valueNode->properties; a; a = a->next)
        if (!a->ns)
            attributes[text(a->name)] = attribute(valueNode, text(a->name).c_str());
    for (const auto& [name, value] : attributes)
        open += " " + name + "=\"" + escapeAttribute(value) + "\"";
    open += ">";
    const std::string close = "</" + prefix + "SignatureValue>";
    return {open + escapeText(content(valueNode)) + close, open + base64Line(signatureValue) + close,
            std::string(signatureValue.begin(), signatureValue.end())};
}

// An RFC 3161 timestamp over the signature value, checked with OpenSSL's TS functions: its own
// signature with the certificates it carries (as for the package, a vendor's chain is not required
// to reach a root we trust), the time of each certificate taken at the stamped time, and the
// stamped digest against the signature value.
Timestamp verifyTimestamp(xmlNodePtr signatureNode, xmlNodePtr valueNode,
                          const std::vector<unsigned char>& signatureValue) {
    xmlNodePtr stampNode = nullptr;
    eachElement(signatureNode->children, [&](xmlNodePtr node) {
        if (!stampNode && text(node->name) == "EncapsulatedTimeStamp")
            stampNode = node;
    });
    Timestamp result;
    if (!stampNode)
        return result;
    result.present = true;

    std::vector<unsigned char> der;
    try {
        der = base64(content(stampNode));
    } catch (const Unverifiable&) {
        throw Unverifiable("the timestamp cannot be read");
    }
    const unsigned char* cursor = der.data();
    TsResp response(d2i_TS_RESP(nullptr, &cursor, static_cast<long>(der.size())));
    PKCS7* token = response ? TS_RESP_get_token(response.get()) : nullptr;
    Pkcs7 bareToken;
    if (!response) {
        cursor = der.data();
        bareToken.reset(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
        token = bareToken.get();
    }
    if (!token || !PKCS7_type_is_signed(token))
        throw Unverifiable("the timestamp cannot be read");
    TstInfo info(PKCS7_to_TS_TST_INFO(token));
    if (!info)
        throw Unverifiable("the timestamp cannot be read");

    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const EVP_MD* md = EVP_get_digestbyobj(TS_MSG_IMPRINT_get_algo(imprint)->algorithm);
    const ASN1_OCTET_STRING* stamped = TS_MSG_IMPRINT_get_msg(imprint);
    if (!md || !stamped)
        throw Unverifiable("the timestamp cannot be read");
    std::optional<std::string> data;
    for (std::string& form : stampedForms(valueNode, signatureValue)) {
        const std::vector<unsigned char> digest = hash(md, form);
        if (digest.size() == static_cast<std::size_t>(ASN1_STRING_length(stamped)) &&
            std::equal(digest.begin(), digest.end(), ASN1_STRING_get0_data(stamped))) {
            data = std::move(form);
            break;
        }
    }
    if (!data)
        throw Unverifiable("the timestamp was taken of something other than this signature");

    const ASN1_GENERALIZEDTIME* genTime = TS_TST_INFO_get_time(info.get());
    result.when = seconds(genTime);
    if (!result.when)
        throw Unverifiable("the timestamp cannot be read");

    X509_STORE* store = X509_STORE_new();
    if (STACK_OF(X509)* carried = token->d.sign->cert) {
        for (int i = 0; i < sk_X509_num(carried); ++i)
            X509_STORE_add_cert(store, sk_X509_value(carried, i));
    }
    X509_VERIFY_PARAM* param = X509_STORE_get0_param(store);
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    X509_VERIFY_PARAM_set_time(param, *result.when);

    VerifyCtx verify(TS_VERIFY_CTX_new());
    TS_VERIFY_CTX_set_flags(verify.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
    TS_VERIFY_CTX_set_store(verify.get(), store);
    TS_VERIFY_CTX_set_data(verify.get(), BIO_new_mem_buf(data->data(), static_cast<int>(data->size())));
    const int verified = response ? TS_RESP_verify_response(verify.get(), response.get())
                                  : TS_RESP_verify_token(verify.get(), token);
    if (verified != 1)
        throw Unverifiable("the timestamp does not verify");
    result.time = isoTime(genTime);
    return result;
}

SignatureReport invalid(SignatureReport report, std::string reason) {
    report.status = SignatureStatus::Invalid;
    report.reason = std::move(reason);
    report.mismatched.clear();
    report.unlisted.clear();
    return report;
}

// A manifest reference: the file it names and the digest that file must have.
struct Covered {
    std::string uri;
    std::string path;
    const EVP_MD* md = nullptr;
    std::vector<unsigned char> expected;
};

}  // namespace

struct PreparedSignature {
    std::string xml;         // the signature file examined
    SignatureReport report;  // the certificate's facts; the result itself when `decided`
    bool decided = false;
    std::vector<Covered> references;  // in order, up to the first that cannot be checked at all
    std::string unusable;             // why the reference after the last one listed cannot be checked
    Timestamp stamp;
    std::string timestampFailure;  // a timestamp is present but does not verify
    std::time_t notBefore = 0;
    std::time_t notAfter = 0;
};

namespace {

SignatureReport decided(PreparedSignature& prepared, const SignatureReport& report, std::string reason) {
    prepared.decided = true;
    prepared.report = invalid(report, std::move(reason));
    return prepared.report;
}

// The signature file checked on its own, with nothing of the package's files: it either decides
// the result alone (`decided`), or says which files must hold which digests.
SignatureReport examine(const std::string& xml, PreparedSignature& prepared) {
    SignatureReport report;
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    Doc doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, options));
    if (!doc)
        return decided(prepared, report, "the signature file is not well-formed XML");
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
        return decided(prepared, report, "the signature file is not well-formed XML");
    // A signature file never needs a document type; refusing one rules out every entity trick.
    if (doc->intSubset || doc->extSubset)
        return decided(prepared, report, "the signature file declares a document type");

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
        return decided(prepared, report, "the signature file holds no signature");
    if (signatures.size() > 1)
        return decided(prepared, report, "the signature file holds more than one signature");
    if (duplicateId)
        return decided(prepared, report, "the signature file gives two parts the same Id");
    xmlNodePtr signatureNode = signatures.front();
    xmlNodePtr signedInfo = dsigChild(signatureNode, "SignedInfo");
    xmlNodePtr methodNode = dsigChild(signedInfo, "SignatureMethod");
    xmlNodePtr valueNode = dsigChild(signatureNode, "SignatureValue");
    if (!signedInfo || !methodNode || !valueNode)
        return decided(prepared, report, "the signature is incomplete");

    xmlNodePtr certNode =
        dsigChild(dsigChild(dsigChild(signatureNode, "KeyInfo"), "X509Data"), "X509Certificate");
    if (!certNode)
        return decided(prepared, report, "the signature carries no certificate");
    std::shared_ptr<const CertificateFacts> cert;
    try {
        cert = certificateFacts(base64(content(certNode)));
    } catch (const Unverifiable&) {
    }
    if (!cert)
        return decided(prepared, report, "the certificate cannot be read");
    report.signer = cert->signer;
    report.issuer = cert->issuer;
    report.selfSigned = cert->selfSigned;
    report.notBefore = cert->notBefore;
    report.notAfter = cert->notAfter;
    EVP_PKEY* const publicKey = cert->publicKey.get();
    if (!publicKey || !cert->notBeforeTime || !cert->notAfterTime)
        return decided(prepared, report, "the certificate cannot be read");
    prepared.notBefore = *cert->notBeforeTime;
    prepared.notAfter = *cert->notAfterTime;

    std::vector<unsigned char> signatureValue;
    try {
        signatureValue = base64(content(valueNode));
    } catch (const Unverifiable&) {
        return decided(prepared, report, "the signature value cannot be read");
    }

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
        return decided(prepared, report, "the signature covers no list of files");

    try {
        verifyXmlSignature(signatureNode, methodNode, publicKey, signatureValue);
    } catch (const Unverifiable& failure) {
        return decided(prepared, report, failure.what());
    }

    // The references in order, up to the first that cannot be checked at all; the files they
    // name are then hashed on both cores, and the results read in order, so the first reason
    // given is the one a walk in order would give.
    std::vector<Covered>& references = prepared.references;
    std::string& unusable = prepared.unusable;
    for (xmlNodePtr manifest : manifests) {
        for (xmlNodePtr reference : dsigChildren(manifest, "Reference")) {
            if (!unusable.empty())
                break;
            const std::string uri = attribute(reference, "URI");
            const signature::ReferencePath path = signature::referencePath(uri);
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
            Covered item{uri, path.path, md, {}};
            try {
                item.expected = base64(digestNode ? content(digestNode) : std::string());
            } catch (const Unverifiable&) {
                unusable = "the digest of \"" + uri + "\" cannot be read";
                break;
            }
            references.push_back(std::move(item));
        }
    }
    try {
        prepared.stamp = verifyTimestamp(signatureNode, valueNode, signatureValue);
    } catch (const Unverifiable& failure) {
        prepared.timestampFailure = failure.what();
    }
    return report;
}

// Checks the files the examined signature covers, and the files it does not.
SignatureReport checkFiles(const PackageFolder& folder, const PKZip::ExtractedDigests* known,
                           const PreparedSignature& prepared,
                           std::future<std::vector<PackageFolder::Item>>& listing) {
    SignatureReport report = prepared.report;
    struct Checked {
        std::vector<unsigned char> actual;
        PackageFolder::Found found = PackageFolder::Found::Missing;
    };
    const std::vector<Covered>& references = prepared.references;
    std::vector<Checked> checked(references.size());
    std::vector<PackageFolder::Item> present;
    bool listedInFull = true;
    try {
        present = listing.get();
    } catch (const fs::filesystem_error&) {
        listedInFull = false;
    }
    std::unordered_map<std::string_view, const FileInfo*> listedFiles;
    if (known != nullptr) {
        for (const PackageFolder::Item& item : present)
            listedFiles.emplace(item.path, &item.status);
    }
    onBothCores(references.size(), [&](std::size_t i) {
        const Covered& item = references[i];
        Checked& result = checked[i];
        const auto listed = listedFiles.find(item.path);
        if (listed != listedFiles.end() && listed->second->isFile() &&
            PackageFolder::knownDigest(known, item.md, *listed->second, result.actual)) {
            result.found = PackageFolder::Found::File;
            return;
        }
        thread_local std::vector<unsigned char> buffer;
        result.found = folder.digest(item.path, item.md, known, result.actual, buffer);
    });
    std::set<std::string> covered;
    for (std::size_t i = 0; i < references.size(); ++i) {
        const Covered& item = references[i];
        covered.insert(item.path);
        switch (checked[i].found) {
            case PackageFolder::Found::File:
                if (checked[i].actual != item.expected)
                    report.mismatched.push_back(item.path);
                break;
            case PackageFolder::Found::Missing:
            case PackageFolder::Found::NotAFile:
                report.mismatched.push_back(item.path);
                break;
            case PackageFolder::Found::ThroughLink:
                return invalid(report, "the reference \"" + item.uri + "\" reaches through a link");
            case PackageFolder::Found::TooLarge:
            case PackageFolder::Found::Unreadable:
                return invalid(report, "the file \"" + item.path + "\" cannot be read");
        }
    }
    if (!prepared.unusable.empty())
        return invalid(report, prepared.unusable);
    if (!listedInFull)
        return invalid(report, "the folder cannot be listed in full");
    for (const PackageFolder::Item& item : present) {
        const std::string& file = item.path;
        // Finder litter: the vendor's tool leaves it out of the manifest but in the package, and
        // Finder adds it to any installed folder a user opens.
        const bool finderLitter = file == ".DS_Store" || file.ends_with("/.DS_Store");
        if (file != kSignatureFile && !finderLitter && !covered.count(file))
            report.unlisted.push_back(file);
    }
    std::sort(report.mismatched.begin(), report.mismatched.end());
    report.mismatched.erase(std::unique(report.mismatched.begin(), report.mismatched.end()),
                            report.mismatched.end());
    std::sort(report.unlisted.begin(), report.unlisted.end());

    if (!prepared.timestampFailure.empty())
        return invalid(report, prepared.timestampFailure);
    report.timestamp = prepared.stamp.time;

    const std::time_t now = std::time(nullptr);
    const std::optional<std::time_t>& when = prepared.stamp.when;
    const std::time_t notBefore = prepared.notBefore;
    const std::time_t notAfter = prepared.notAfter;
    const bool stampedInTime = when && *when >= notBefore && *when <= notAfter;
    if (!report.mismatched.empty() || !report.unlisted.empty())
        report.status = SignatureStatus::Tampered;
    else if (now < notBefore && !stampedInTime)
        return invalid(report, "the certificate is not valid before " + report.notBefore);
    else if (now > notAfter && !stampedInTime)
        report.status = SignatureStatus::Expired;
    else
        report.status = SignatureStatus::Valid;
    return report;
}

}  // namespace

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

std::shared_ptr<const PreparedSignature> prepareSignature(std::string document) {
    auto prepared = std::make_shared<PreparedSignature>();
    prepared->xml = std::move(document);
    if (prepared->xml.size() > kSignatureFileLimit) {
        decided(*prepared, {}, "the signature file is larger than 1 MiB");
        return prepared;
    }
    initialiseOnce();
    const SignatureReport report = examine(prepared->xml, *prepared);
    if (!prepared->decided)
        prepared->report = report;
    return prepared;
}

std::shared_ptr<const PreparedSignature> prepareSignatureOf(const fs::path& package) {
    std::optional<std::string> document = PKZip::readEntry(package, kSignatureFile, kSignatureFileLimit);
    return document ? prepareSignature(std::move(*document)) : nullptr;
}

SignatureReport verifySignature(const fs::path& extensionFolder, const PKZip::ExtractedDigests* known,
                                const PreparedSignature* prepared) {
    const PackageFolder folder(extensionFolder);
    SignatureReport report;
    std::string xml;
    switch (folder.read(kSignatureFile, kSignatureFileLimit, xml)) {
        case PackageFolder::Found::File: {
            initialiseOnce();
            // The folder is listed on another core while the signature itself is checked; with
            // digests known from the extraction, the listing's file status is all the file check needs.
            std::future<std::vector<PackageFolder::Item>> listing =
                std::async(std::launch::async | std::launch::deferred,
                           [&folder, withStatus = known != nullptr] { return folder.files(withStatus); });
            // Work done ahead counts only for the very bytes the folder holds now.
            PreparedSignature own;
            if (prepared == nullptr || prepared->xml != xml) {
                const SignatureReport examined = examine(xml, own);
                if (!own.decided)
                    own.report = examined;
                prepared = &own;
            }
            if (prepared->decided)
                return prepared->report;
            return checkFiles(folder, known, *prepared, listing);
        }
        case PackageFolder::Found::Missing:
            report.status = SignatureStatus::Unsigned;
            return report;
        case PackageFolder::Found::ThroughLink:
            return invalid(report, "the signature file is reached through a link");
        case PackageFolder::Found::NotAFile:
            return invalid(report, "the signature file is not a file");
        case PackageFolder::Found::TooLarge:
            return invalid(report, "the signature file is larger than 1 MiB");
        case PackageFolder::Found::Unreadable:
            break;
    }
    return invalid(report, "the signature file cannot be read");
}

}  // namespace plugwell
