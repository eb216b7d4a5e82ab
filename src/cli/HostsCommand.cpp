#include <ostream>

#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/Table.h"

namespace plugwell::cli {

int hostsCommand(Context& context) {
    const std::vector<AdobeApp> hosts = context.engine.hosts(context.options.product.value_or(""));
    const auto installDir = [](const AdobeApp& host) {
        return host.installDir ? host.installDir->string() : "";
    };

    if (context.options.json) {
        context.out << '[';
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            const AdobeApp& host = hosts[i];
            context.out << (i ? ",\n " : "\n ") << "{\"code\": " << json::quote(host.signature)
                        << ", \"name\": " << json::quote(host.name)
                        << ", \"version\": " << json::quote(host.version)
                        << ", \"product\": " << json::quote(host.product)
                        << ", \"installDir\": " << (host.installDir ? json::quote(installDir(host)) : "null")
                        << '}';
        }
        context.out << (hosts.empty() ? "]\n" : "\n]\n");
        return kDone;
    }
    if (hosts.empty()) {
        context.out << "No supported host applications found.\n";
        return kDone;
    }
    std::vector<std::vector<std::string>> rows;
    rows.reserve(hosts.size());
    for (const AdobeApp& host : hosts) {
        rows.push_back({host.signature, host.name, host.version, host.product, installDir(host)});
    }
    printTable(context.out, {"CODE", "NAME", "VERSION", "PRODUCT", "INSTALL FOLDER"}, rows);
    return kDone;
}

}  // namespace plugwell::cli
