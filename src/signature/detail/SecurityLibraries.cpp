#include "signature/detail/SecurityLibraries.h"

#include <mutex>

#include <libxml/parser.h>
#include <openssl/crypto.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/io.h>
#include <xmlsec/xmlsec.h>

#include "platform/Failure.h"

namespace plugwell::signature {
namespace {

void silentXmlError(void*, const char*, ...) {}

}  // namespace

void startSecurityLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        // OpenSSL's own clean-up at exit only frees memory the exit frees anyway, after the answer
        // is given; the first start of OpenSSL decides it.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_CONFIG, nullptr);
        xmlInitParser();
        // libxml2 keeps the error handler per thread: the default for threads started later too.
        xmlThrDefSetGenericErrorFunc(nullptr, silentXmlError);
        xmlSetGenericErrorFunc(nullptr, silentXmlError);
        xmlSecErrorsDefaultCallbackEnableOutput(0);
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 ||
            xmlSecCryptoInit() < 0)
            throw Failure(Cause::Internal, "The XML security library cannot be started.");
        // No URI is ever opened by the library: references to files are checked by us.
        xmlSecIOCleanupCallbacks();
    });
    thread_local bool silenced = false;
    if (!silenced) {
        xmlSetGenericErrorFunc(nullptr, silentXmlError);
        silenced = true;
    }
}

}  // namespace plugwell::signature
