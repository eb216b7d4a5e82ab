#include "install/PackageDigest.h"

#include <utility>

#include "install/InstallRecord.h"

namespace plugwell {

PackageDigest::PackageDigest(std::filesystem::path package)
    : m_thread([this, package = std::move(package)] {
          try {
              m_result = fileSha256(package, &m_stop);
          } catch (...) {
              // The record says so by an empty digest; the install does not depend on it.
              m_result.clear();
          }
      }) {}

PackageDigest::~PackageDigest() {
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::string PackageDigest::result() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_result;
}

}  // namespace plugwell
