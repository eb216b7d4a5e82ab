#include "HostFixture.h"

namespace plugwell::test {

void addHosts(const Sandbox& sandbox, std::initializer_list<TestHost> hosts) {
    for (const TestHost& host : hosts) {
        sandbox.addHost(host.file, host.code, host.name, host.version, host.specifier);
    }
}

}  // namespace plugwell::test
