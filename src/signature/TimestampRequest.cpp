#include "signature/TimestampRequest.h"

#include <ctime>
#include <memory>

#include <openssl/err.h>
#include <openssl/http.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include "platform/Failure.h"
#include "signature/detail/SecurityLibraries.h"
#include "signature/detail/TrustStore.h"

namespace plugwell {

using signature::Bio;
using signature::Deleter;
using signature::TsResp;
using signature::VerifyCtx;

namespace {

using TsReq = std::unique_ptr<TS_REQ, Deleter<TS_REQ, TS_REQ_free>>;
using SslContext = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using Integer = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER, ASN1_INTEGER_free>>;

constexpr std::size_t kAnswerLimit = 1u << 20;

std::string openSslText() {
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty())
            text += "; ";
        text += line;
    }
    return text;
}

[[noreturn]] void fail(const std::string& url, const std::string& what, std::string details = openSslText()) {
    throw Failure(Cause::CommandFailed, "The time-stamp authority " + url + " " + what, std::move(details));
}

// Puts TLS over the connection OpenSSL's HTTP client made, and takes it off again.
BIO* tlsOver(BIO* connection, void* argument, int connect, int detail) {
    auto* context = static_cast<SSL_CTX*>(argument);
    if (connect && detail) {
        SSL* ssl = SSL_new(context);
        BIO* tls = BIO_new(BIO_f_ssl());
        if (!ssl || !tls) {
            SSL_free(ssl);
            BIO_free(tls);
            return nullptr;
        }
        const char* host = X509_VERIFY_PARAM_get0_host(SSL_CTX_get0_param(context), 0);
        if (host)
            SSL_set_tlsext_host_name(ssl, host);
        SSL_set_connect_state(ssl);
        BIO_set_ssl(tls, ssl, BIO_CLOSE);
        return BIO_push(tls, connection);
    }
    if (!connect && BIO_method_type(connection) == BIO_TYPE_SSL) {
        ERR_set_mark();
        BIO_ssl_shutdown(connection);
        BIO* below = BIO_pop(connection);
        BIO_free(connection);
        ERR_pop_to_mark();
        return below;
    }
    return connection;
}

// Whether a connection to the authority can be made within the timeout, tried once: OpenSSL's
// HTTP client tries a refused connection again until its timeout, which makes an authority that
// is not there cost the whole timeout to find out.
bool answersAt(const std::string& host, const std::string& port, int timeoutSeconds) {
    Bio probe(BIO_new_connect(host.c_str()));
    if (!probe)
        return false;
    BIO_set_conn_port(probe.get(), port.c_str());
    BIO_set_nbio(probe.get(), 1);
    const std::time_t deadline = std::time(nullptr) + timeoutSeconds;
    while (true) {
        if (BIO_do_connect(probe.get()) > 0)
            return true;
        if (!BIO_should_retry(probe.get()) || BIO_wait(probe.get(), deadline, 100) <= 0)
            return false;
    }
}

bool isIpAddress(const std::string& host) {
    return host.find_first_not_of("0123456789.") == std::string::npos || host.find(':') != std::string::npos;
}

}  // namespace

TimestampAnswer requestTimestamp(const std::string& url, const std::string& data, int timeoutSeconds) {
    signature::startSecurityLibraries();
    ERR_clear_error();
    char* hostPart = nullptr;
    char* portPart = nullptr;
    char* pathPart = nullptr;
    int useTls = 0;
    if (OSSL_HTTP_parse_url(url.c_str(), &useTls, nullptr, &hostPart, &portPart, nullptr, &pathPart, nullptr,
                            nullptr) != 1)
        fail(url, "is not an http or https URL");
    const std::string host(hostPart);
    const std::string port(portPart);
    const std::string path(pathPart);
    OPENSSL_free(hostPart);
    OPENSSL_free(portPart);
    OPENSSL_free(pathPart);

    // The request: SHA-256 of the data, a nonce, and the authority's certificate in the answer.
    unsigned char digest[32];
    unsigned int digestLength = 0;
    EVP_Digest(data.data(), data.size(), digest, &digestLength, EVP_sha256(), nullptr);
    TsReq request(TS_REQ_new());
    TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
    X509_ALGOR* algorithm = X509_ALGOR_new();
    X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
    TS_MSG_IMPRINT_set_algo(imprint, algorithm);
    TS_MSG_IMPRINT_set_msg(imprint, digest, static_cast<int>(digestLength));
    TS_REQ_set_version(request.get(), 1);
    TS_REQ_set_msg_imprint(request.get(), imprint);
    TS_MSG_IMPRINT_free(imprint);
    X509_ALGOR_free(algorithm);
    unsigned char nonceBytes[8];
    RAND_bytes(nonceBytes, sizeof nonceBytes);
    nonceBytes[0] &= 0x7F;
    BIGNUM* nonceNumber = BN_bin2bn(nonceBytes, sizeof nonceBytes, nullptr);
    Integer nonce(BN_to_ASN1_INTEGER(nonceNumber, nullptr));
    BN_free(nonceNumber);
    TS_REQ_set_nonce(request.get(), nonce.get());
    TS_REQ_set_cert_req(request.get(), 1);
    Bio requestBody(BIO_new(BIO_s_mem()));
    i2d_TS_REQ_bio(requestBody.get(), request.get());

    if (!answersAt(host, port, timeoutSeconds))
        fail(url, "cannot be reached");

    SslContext tls;
    if (useTls) {
        tls.reset(SSL_CTX_new(TLS_client_method()));
        if (!tls || SSL_CTX_set_default_verify_paths(tls.get()) != 1)
            fail(url, "cannot be reached: TLS cannot be started");
        SSL_CTX_set_verify(tls.get(), SSL_VERIFY_PEER, nullptr);
        X509_VERIFY_PARAM* param = SSL_CTX_get0_param(tls.get());
        if (isIpAddress(host))
            X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
        else
            X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    }
    Bio answer(OSSL_HTTP_transfer(nullptr, host.c_str(), port.c_str(), path.c_str(), useTls, nullptr, nullptr,
                                  nullptr, nullptr, useTls ? tlsOver : nullptr, tls.get(), 0, nullptr,
                                  "application/timestamp-query", requestBody.get(), nullptr, 0, kAnswerLimit,
                                  timeoutSeconds, 0));
    if (!answer)
        fail(url, "did not answer with a time-stamp");
    TsResp response(d2i_TS_RESP_bio(answer.get(), nullptr));
    if (!response)
        fail(url, "answered something that is not a time-stamp response");
    TS_STATUS_INFO* status = TS_RESP_get_status_info(response.get());
    const long granted = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status));
    if (granted != 0 && granted != 1) {
        std::string why;
        if (const STACK_OF(ASN1_UTF8STRING)* texts = TS_STATUS_INFO_get0_text(status)) {
            for (int i = 0; i < sk_ASN1_UTF8STRING_num(texts); ++i) {
                const ASN1_UTF8STRING* text = sk_ASN1_UTF8STRING_value(texts, i);
                why += std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                   static_cast<std::size_t>(ASN1_STRING_length(text)));
            }
        }
        fail(url, "refused the time-stamp (status " + std::to_string(granted) + ")", why);
    }
    PKCS7* token = TS_RESP_get_token(response.get());
    if (!token || !PKCS7_type_is_signed(token))
        fail(url, "answered without a time-stamp token");

    // The token must be over this digest and nonce and signed by the certificate it carries.
    X509_STORE* carried = X509_STORE_new();
    if (STACK_OF(X509)* certificates = token->d.sign->cert) {
        for (int i = 0; i < sk_X509_num(certificates); ++i)
            X509_STORE_add_cert(carried, sk_X509_value(certificates, i));
    }
    X509_VERIFY_PARAM_set_flags(X509_STORE_get0_param(carried), X509_V_FLAG_PARTIAL_CHAIN);
    VerifyCtx verify(TS_REQ_to_TS_VERIFY_CTX(request.get(), nullptr));
    TS_VERIFY_CTX_add_flags(verify.get(), TS_VFY_SIGNATURE);
    TS_VERIFY_CTX_set_store(verify.get(), carried);
    if (TS_RESP_verify_response(verify.get(), response.get()) != 1)
        fail(url, "answered a time-stamp that does not verify");

    TimestampAnswer result;
    VerifyCtx trust(TS_VERIFY_CTX_new());
    if (X509_STORE* store = signature::newTimestampTrustStore()) {
        TS_VERIFY_CTX_set_flags(trust.get(), TS_VFY_SIGNATURE);
        TS_VERIFY_CTX_set_store(trust.get(), store);
        result.trusted = TS_RESP_verify_token(trust.get(), token) == 1;
    }
    ERR_clear_error();
    const int length = i2d_TS_RESP(response.get(), nullptr);
    result.response.resize(static_cast<std::size_t>(length));
    unsigned char* out = result.response.data();
    i2d_TS_RESP(response.get(), &out);
    return result;
}

}  // namespace plugwell
