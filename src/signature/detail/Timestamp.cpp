#include "signature/detail/Timestamp.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "signature/detail/DsigNodes.h"
#include "signature/detail/Encodings.h"
#include "signature/detail/SecurityLibraries.h"
#include "signature/detail/TrustStore.h"

namespace plugwell::signature {
namespace {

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
        valueNode->ns && valueNode->ns->prefix ? textOf(valueNode->ns->prefix) + ":" : "";
    const std::string nsName = prefix.empty() ? "xmlns" : "xmlns:" + prefix.substr(0, prefix.size() - 1);
    std::string open = "<" + prefix + "SignatureValue " + nsName + "=\"" + kDsigNs + "\"";
    std::map<std::string, std::string> attributes;
    for (xmlAttrPtr a = valueNode->properties; a; a = a->next)
        if (!a->ns)
            attributes[textOf(a->name)] = attribute(valueNode, textOf(a->name).c_str());
    for (const auto& [name, value] : attributes)
        open += " " + name + "=\"" + escapeAttribute(value) + "\"";
    open += ">";
    const std::string close = "</" + prefix + "SignatureValue>";
    return {open + escapeText(content(valueNode)) + close, open + encodeBase64Line(signatureValue) + close,
            std::string(signatureValue.begin(), signatureValue.end())};
}

std::vector<unsigned char> hash(const EVP_MD* md, std::string_view data) {
    std::vector<unsigned char> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr);
    out.resize(length);
    return out;
}

Timestamp failed(std::string why) {
    Timestamp result;
    result.failure = std::move(why);
    return result;
}

// Whether the token's signer chains, through the certificates it carries, to a root of the trust
// store, judged at the stamped time.
bool reachesTrustedRoot(PKCS7* token, std::time_t when) {
    VerifyCtx verify(TS_VERIFY_CTX_new());
    X509_STORE* store = verify ? newTimestampTrustStore() : nullptr;
    if (!store)
        return false;
    X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store), when);
    TS_VERIFY_CTX_set_flags(verify.get(), TS_VFY_SIGNATURE);
    TS_VERIFY_CTX_set_store(verify.get(), store);  // the context owns the store from here
    return TS_RESP_verify_token(verify.get(), token) == 1;
}

}  // namespace

Timestamp verifyTimestamp(xmlNodePtr signatureNode, xmlNodePtr valueNode,
                          const std::vector<unsigned char>& signatureValue) {
    xmlNodePtr stampNode = nullptr;
    eachElement(signatureNode->children, [&](xmlNodePtr node) {
        if (!stampNode && textOf(node->name) == "EncapsulatedTimeStamp")
            stampNode = node;
    });
    if (!stampNode)
        return {};

    const std::optional<std::vector<unsigned char>> der = decodeBase64(content(stampNode));
    if (!der)
        return failed("the timestamp cannot be read");
    const unsigned char* cursor = der->data();
    TsResp response(d2i_TS_RESP(nullptr, &cursor, static_cast<long>(der->size())));
    PKCS7* token = response ? TS_RESP_get_token(response.get()) : nullptr;
    Pkcs7 bareToken;
    if (!response) {
        cursor = der->data();
        bareToken.reset(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der->size())));
        token = bareToken.get();
    }
    if (!token || !PKCS7_type_is_signed(token))
        return failed("the timestamp cannot be read");
    TstInfo info(PKCS7_to_TS_TST_INFO(token));
    if (!info)
        return failed("the timestamp cannot be read");

    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const EVP_MD* md = EVP_get_digestbyobj(TS_MSG_IMPRINT_get_algo(imprint)->algorithm);
    const ASN1_OCTET_STRING* stamped = TS_MSG_IMPRINT_get_msg(imprint);
    if (!md || !stamped)
        return failed("the timestamp cannot be read");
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
        return failed("the timestamp was taken of something other than this signature");

    const ASN1_GENERALIZEDTIME* genTime = TS_TST_INFO_get_time(info.get());
    const std::optional<std::time_t> when = epochSeconds(genTime);
    if (!when)
        return failed("the timestamp cannot be read");

    X509_STORE* store = X509_STORE_new();
    if (STACK_OF(X509)* carried = token->d.sign->cert) {
        for (int i = 0; i < sk_X509_num(carried); ++i)
            X509_STORE_add_cert(store, sk_X509_value(carried, i));
    }
    X509_VERIFY_PARAM* param = X509_STORE_get0_param(store);
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    X509_VERIFY_PARAM_set_time(param, *when);

    VerifyCtx verify(TS_VERIFY_CTX_new());
    TS_VERIFY_CTX_set_flags(verify.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
    TS_VERIFY_CTX_set_store(verify.get(), store);
    TS_VERIFY_CTX_set_data(verify.get(), BIO_new_mem_buf(data->data(), static_cast<int>(data->size())));
    const int verified = response ? TS_RESP_verify_response(verify.get(), response.get())
                                  : TS_RESP_verify_token(verify.get(), token);
    if (verified != 1)
        return failed("the timestamp does not verify");
    Timestamp result;
    if (!reachesTrustedRoot(token, *when)) {
        result.untrusted = true;
        return result;
    }
    result.time = isoTime(genTime);
    result.when = when;
    return result;
}

}  // namespace plugwell::signature
